// Shape appearance: geometry, group transforms, paints, gradients, text
// style, precomposition time and shape effects.
#include "engine/agent/appearance_tools.h"
#include "engine/agent/family.h"

namespace qm::agent {

using namespace family;

namespace {

// Builds the one spec that update_shape_effect and remove_shape_effect both use, so the two tools
// take the same form of path. The pattern is anchored at both ends: "shapes.0" and "shapes.2.it.1"
// pass, while "shapes", "shapes.0.it" and "shapes.0.it.1.ks" do not. Every ".it" step must be
// followed by an index.
FieldSpec effectPath() {
  return str("Shape effect path from get_layer_detail.shapeEffects.", 512,
             "^shapes\\.\\d+(?:\\.it\\.\\d+)*$");
}

// One settings object serves both effect kinds, for adding and for editing. Every member is
// optional, so an edit can name just the values it changes. The schema does not tie a member to a
// kind: "mode" is described for trim paths and "copies" for the repeater, yet both are listed for
// either.
FieldSpec shapeEffectSettings() {
  // Position and scale share this spec, so its text leaves the unit to the property: pixels for
  // one, percentages for the other.
  FieldSpec pair = kind::transformPair(
      "Two values in local pixels or percentages as specified by the property.");
  return field::object({{"start", opt(kind::opacity())},
                        {"end", opt(kind::opacity())},
                        {"offset", opt(kind::transformNumber())},
                        {"mode", opt(oneOf("Trim paths mode.", {"simultaneous", "individual"}))},
                        {"copies", opt(whole("Number of repeater copies.", 1, 100))},
                        {"position", opt(pair)},
                        {"scale", opt(pair)},
                        {"rotation", opt(kind::transformNumber())},
                        {"startOpacity", opt(kind::opacity())},
                        {"endOpacity", opt(kind::opacity())},
                        {"stacking", opt(oneOf("Repeater stacking order.", {"above", "below"}))}});
}

}  // namespace

// Appends the appearance tools to the caller's list in the order written. Each entry joins a name,
// the text an agent reads, an input schema and a handler. The handler receives a plain Value, so
// the compiler does not link its lookups to the member names used here; rename a member in both
// places.
void registerAppearanceTools(ToolSet& tools) {
  // Only layerId is required, since which of the other members apply depends on the shape found on
  // the layer. The point count starts at 3, the fewest that enclose an area. The outer radius
  // starts at 1 while the inner one may be 0.
  tools.push_back(documentTool(
      "set_shape_geometry",
      "Edit an existing rectangle\u2019s roundness or a star/polygon\u2019s point count and radii. "
      "Supply an absolute frame to write geometry keys.",
      scoped({{"layerId", kind::layerId()},
              {"frame", opt(kind::frame())},
              {"cornerRadius", opt(num("Radius in shape-local pixels.", 0, 16384))},
              {"points", opt(whole("Point count for stars or polygons.", 3, 100))},
              {"innerRadius", opt(num("Radius in shape-local pixels.", 0, 16384))},
              {"outerRadius", opt(num("Outer radius in local pixels.", 1, 16384))}}),
      setShapeGeometry));

  // Shared by the position and scale members of the group transform below, in the same way as the
  // pair in shapeEffectSettings.
  FieldSpec pair = kind::transformPair(
      "Two values in local pixels or percentages as specified by the property.");
  // groupPath is a list of indices, not a dotted string like effectPath. It must hold from 1 to 64
  // of them, so a call cannot leave the group unnamed. The transform members are all optional and
  // can be combined in one call.
  tools.push_back(documentTool(
      "set_shape_group_transform",
      "Edit a nested shape group\u2019s local position, scale, rotation or opacity. Use its "
      "groupPath from get_layer_detail.",
      scoped({{"layerId", kind::layerId()},
              {"groupPath", field::array("Zero-based group path from get_layer_detail.shapeGroups.",
                                         whole("Shape group index.", 0, kMaxSafe), 1, 64)},
              {"frame", opt(kind::frame())},
              {"position", opt(pair)},
              {"scale", opt(pair)},
              {"rotation", opt(kind::transformNumber())},
              {"opacity", opt(kind::opacity())}}),
      setShapeGroupTransform));

  // target is required even when paintKey is given, and action may be left out to mean "set".
  // Width, cap and join describe strokes, but the schema lists them for either target because it
  // cannot make one member depend on another.
  tools.push_back(documentTool(
      "set_shape_paint",
      "Add, edit or remove a fill or stroke. To edit an existing paint in a multi-group layer, use "
      "its paintKey from get_layer_detail. Gradient stops use set_layer_gradient.",
      scoped({{"layerId", kind::layerId()},
              {"target", oneOf("Paint slot.", {"fill", "stroke"})},
              {"paintKey", opt(str("Paint key from get_layer_detail.paints.", 512))},
              {"frame", opt(kind::frame())},
              {"action", opt(oneOf("Paint edit. Defaults to set.", {"set", "add", "remove"}))},
              {"color", opt(kind::colour())},
              {"visible", opt(flag("Show or hide the paint."))},
              {"opacity", opt(kind::opacity())},
              {"width", opt(num("Stroke width in pixels.", 0, 1024))},
              {"lineCap", opt(oneOf("Stroke cap.", {"butt", "round", "square"}))},
              {"lineJoin", opt(oneOf("Stroke join.", {"miter", "round", "bevel"}))}}),
      setShapePaint));

  // A stop needs an offset and a colour; opacity may be left out. Offsets are fractions, so the
  // middle of the gradient is 0.5, and 50 would be out of range.
  FieldSpec stop =
      field::object({{"offset", num("Stop position from 0 at the start to 1 at the end.", 0, 1)},
                     {"color", kind::colour()},
                     {"opacity", opt(kind::opacity())}});
  // Start and end use the same spec, which keeps both handles described in the same coordinate
  // space.
  FieldSpec handle =
      kind::transformPair("A gradient handle [x,y] in the shape group\u2019s local pixels.");
  // At least two stops are needed, as a single one has nothing to blend with. The list is replaced
  // whole, so changing one stop means sending them all. Stops stay optional in the schema because
  // an edit to an existing gradient may leave them out. There is no frame member, as the tool
  // writes static gradients.
  tools.push_back(documentTool(
      "set_layer_gradient",
      "Add or edit a static linear or radial fill or stroke on a single editable shape group. "
      "Works on primitives, pen paths, and pencil strokes. A new gradient needs stops. Omitted "
      "fields keep their current values. Handles use shape-group local pixels. The edit can be "
      "undone in QuillMote.",
      scoped({{"layerId", kind::layerId()},
              {"target", oneOf("The paint to edit.", {"fill", "stroke"})},
              {"kind", opt(oneOf("A linear gradient or a radial gradient.", {"linear", "radial"}))},
              {"stops", opt(field::array("Gradient stops. Replaces the full list when supplied.",
                                         stop, 2, 16))},
              {"start", opt(handle)},
              {"end", opt(handle)},
              {"strokeWidth", opt(num("Stroke width in composition pixels.", 0.1, 1024))}}),
      setLayerGradient));

  // Letter spacing may be negative to tighten the text, whereas line height stops at 0.1 and so
  // cannot reach zero. A stroke width of 0 is within range.
  tools.push_back(documentTool(
      "set_text_style",
      "Edit text font family, weight, italic, spacing, alignment or stroke. On animated text, "
      "edits the document at the requested absolute frame.",
      scoped({{"layerId", kind::layerId()},
              {"frame", opt(kind::frame())},
              {"fontFamily", opt(str("Font family installed on the user\u2019s system.", 120))},
              {"fontWeight", opt(whole("Font weight.", 1, 1000))},
              {"italic", opt(flag("Italic style."))},
              {"lineHeight", opt(num("Line height in pixels.", 0.1, 2000))},
              {"letterSpacing", opt(num("Letter spacing in pixels.", -2000, 2000))},
              {"align", opt(oneOf("Text paragraph alignment.", {"left", "right", "center"}))},
              {"strokeColor", opt(kind::colour())},
              {"strokeWidth", opt(num("Text stroke width in pixels.", 0, 1024))}}),
      setTextStyle));

  // Two units of time meet here: frame is a frame number that places the key, and remapSeconds is
  // the source time stored in it. The lower bound of 0.01 keeps zero and negative stretch out.
  tools.push_back(documentTool(
      "set_precomp_time",
      "Set a precomposition instance\u2019s time stretch and enable, edit or disable time "
      "remapping. remapSeconds is source time. Supply frame to write a remap key.",
      scoped({{"layerId", kind::layerId()},
              {"frame", opt(kind::frame())},
              {"stretch", opt(num("Playback stretch multiplier.", 0.01, 100))},
              {"remapEnabled", opt(flag("Enable or disable time remapping."))},
              {"remapSeconds",
               opt(num("Time within the source animation, in seconds.", 0, 1000000))}}),
      setPrecompTime));

  // Takes no effectPath, because the new effect has no place in the shape list until it is added.
  // Settings may be left out altogether.
  tools.push_back(documentTool(
      "add_shape_effect",
      "Add Trim Paths or Repeater to the first editable shape group. Optionally set initial effect "
      "parameters.",
      scoped({{"layerId", kind::layerId()},
              {"kind", oneOf("Shape modifier.", {"trimPaths", "repeater"})},
              {"settings", opt(shapeEffectSettings())}}),
      addShapeEffect));

  // Unlike in add_shape_effect, settings is required here, since an edit without it would carry
  // nothing to change.
  tools.push_back(documentTool(
      "update_shape_effect",
      "Edit Trim Paths or Repeater. Read effectPath from get_layer_detail.shapeEffects. Supply an "
      "absolute frame to write parameter keys.",
      scoped({{"layerId", kind::layerId()},
              {"effectPath", effectPath()},
              {"frame", opt(kind::frame())},
              {"settings", shapeEffectSettings()}}),
      updateShapeEffect));

  // An effectPath is made of list positions, so a path read before items were added or removed may
  // point at a different item afterwards. That is why the description asks for the current one.
  tools.push_back(documentTool("remove_shape_effect",
                               "Remove Trim Paths or Repeater using the current effectPath from "
                               "get_layer_detail.shapeEffects.",
                               scoped({{"layerId", kind::layerId()}, {"effectPath", effectPath()}}),
                               removeShapeEffect));
}

}  // namespace qm::agent
