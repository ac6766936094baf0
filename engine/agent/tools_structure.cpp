// Layer structure: delete, duplicate, clipboard, order, split, groups,
// parents, precompositions, alignment and distribution.
#include "engine/agent/family.h"

namespace qm::agent {

using namespace family;

void registerStructureTools(ToolSet& tools) {
  auto ids = [] { return Fields{{"layerIds", kind::layerIdList()}}; };
  auto one = [] { return Fields{{"layerId", kind::layerId()}}; };
  tools.push_back(notBuiltTool(
      "delete_layers",
      "Delete layers and their descendants in one undoable edit. Locked layers must be unlocked "
      "first.",
      scoped(ids())));
  tools.push_back(notBuiltTool("duplicate_layer",
                               "Create a copy of a layer and its descendants in the current "
                               "composition. Returns the new root layerId.",
                               scoped(one())));
  tools.push_back(notBuiltTool("copy_layers",
                               "Copy layers and descendants to the editor clipboard. Paste with "
                               "paste_layers in the same animation.",
                               scoped(ids())));
  tools.push_back(notBuiltTool("cut_layers",
                               "Copy layers and their descendants to the editor clipboard and "
                               "delete the originals in one undoable edit.",
                               scoped(ids())));
  tools.push_back(notBuiltTool("paste_layers",
                               "Paste the editor layer clipboard in the current composition of the "
                               "same animation. Returns the pasted layer IDs.",
                               scoped({})));
  tools.push_back(notBuiltTool(
      "reorder_layer",
      "Move a layer and its descendants before or after a reference layer, or into a group. "
      "Before/after adopts the reference layer\u2019s parent.",
      scoped({{"layerId", kind::layerId()},
              {"targetLayerId", kind::layerId()},
              {"placement", oneOf("Placement relative to the reference layer.",
                                  {"before", "after", "into"})}})));
  tools.push_back(
      notBuiltTool("split_layer",
                   "Split a layer at an absolute frame within its visible range. "
                   "Defaults to the playhead. Returns the new later layer ID.",
                   scoped({{"layerId", kind::layerId()}, {"frame", opt(kind::frame())}})));
  tools.push_back(notBuiltTool(
      "group_layers",
      "Group the specified layers under a null using the same bounds and parenting rules as the "
      "editor. Returns the group layerId.",
      scoped({{"layerIds", kind::layerIdList()},
              {"name", opt(kind::displayName())},
              {"frame", opt(kind::frame())}})));
  tools.push_back(notBuiltTool("ungroup_layer",
                               "Dissolve a group or null and bake its supported static transform "
                               "into the immediate children.",
                               scoped(one())));
  tools.push_back(notBuiltTool(
      "set_layer_parent",
      "Set or clear the parent transform of a layer. Omitting "
      "parentLayerId clears the existing parent.",
      scoped({{"layerId", kind::layerId()}, {"parentLayerId", opt(kind::layerId())}})));
  tools.push_back(notBuiltTool(
      "precompose_layers",
      "Move the layers and their descendants into a new editable precomposition. Include both "
      "ends of any track matte relationship. Returns the instance layerId and assetId.",
      scoped({{"layerIds", kind::layerIdList()}, {"name", opt(kind::displayName())}})));
  tools.push_back(notBuiltTool("enter_precomp",
                               "Enter a precomposition instance and make its layers editable. Use "
                               "the returned compPath and read get_editor_state again.",
                               scoped(one())));
  tools.push_back(notBuiltTool(
      "exit_precomp",
      "Navigate back to the parent composition, or choose a breadcrumb depth. Depth 0 opens the "
      "root.",
      scoped({{"depth", opt(whole("Breadcrumb depth from the root.", 0, 64))}})));
  tools.push_back(notBuiltTool("expand_precomp",
                               "Dissolve a precomposition instance into editable layers in the "
                               "current composition when its transforms can be baked.",
                               scoped(one())));
  tools.push_back(notBuiltTool(
      "align_layers",
      "Align layers to their combined bounds. A single layer aligns to the canvas. Uses the "
      "editor\u2019s geometry and alignment rules.",
      scoped({{"layerIds", kind::layerIdList()},
              {"frame", opt(kind::frame())},
              {"mode", oneOf("Edge or axis to align.",
                             {"left", "centerX", "right", "top", "centerY", "bottom"})}})));
  tools.push_back(notBuiltTool(
      "distribute_layers",
      "Set equal gaps between the bounds of at least three layers, keeping the outer layers in "
      "place.",
      scoped({{"layerIds", kind::layerIdList()},
              {"frame", opt(kind::frame())},
              {"mode", oneOf("Distribution axis.", {"horizontal", "vertical"})}})));
}

}  // namespace qm::agent
