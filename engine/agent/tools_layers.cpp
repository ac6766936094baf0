// Layer creation and a layer's own properties: null, shape and text layers,
// name, transform, size, fill and text, switches, timing and anchor.
#include "engine/agent/family.h"

namespace qm::agent {

using namespace family;

void registerLayerTools(ToolSet& tools) {
  Fields null{{"name", opt(kind::displayName())}};
  add(null, placement());
  add(null, timing());
  tools.push_back(notBuiltTool(
      "add_null_layer",
      "Add an empty object layer for parenting or animating other layers. Returns the new layerId.",
      scoped(null)));

  Fields shape{
      {"shape", oneOf("Shape geometry. Star and polygon use the smaller dimension as the diameter.",
                      {"rect", "ellipse", "star", "polygon"})},
      {"name", opt(kind::displayName())}};
  add(shape, placement());
  add(shape, timing());
  add(shape, {{"width", opt(num("Shape width in pixels. Default 120.", 3, 16384))},
              {"height", opt(num("Shape height in pixels. Default 120.", 3, 16384))}});
  add(shape, fill());
  add(shape, stroke());
  add(shape, {{"cornerRadius", opt(num("Corner radius in pixels for rectangles.", 0, 8192))},
              {"points", opt(whole("Point count for stars or polygons.", 3, 64))}});
  tools.push_back(notBuiltTool(
      "add_shape_layer",
      "Add a rectangle, ellipse, star, or polygon above the current layers. Positions are centers "
      "in canvas pixels. Returns the new layerId for animation.",
      scoped(shape)));

  Fields text{{"text", str("Visible text. Line breaks are allowed.", 2000)},
              {"name", opt(kind::displayName())}};
  add(text, placement());
  add(text, timing());
  add(text, {{"fontSize", opt(num("Font size in canvas pixels.", 1, 1024))},
             {"color", opt(kind::colour())},
             {"fontFamily", opt(str("Font family available on the user\u2019s system.", 120))}});
  tools.push_back(notBuiltTool(
      "add_text_layer",
      "Add editable text with an optional color, size, and font family. Position uses the Lottie "
      "text origin in canvas pixels. Returns a layerId that can be animated.",
      scoped(text)));

  FieldSpec components =
      field::array("Two or three numeric components.", kind::transformNumber(), 2, 3);
  tools.push_back(notBuiltTool(
      "update_layer",
      "Rename or revise a layer\u2019s transform, native rectangle or ellipse width and height, "
      "solid fill, or text. Supply an absolute frame to write transform and size keys or edit text "
      "at that frame.",
      scoped({{"layerId", kind::layerId()},
              {"name", opt(kind::displayName())},
              {"frame", opt(kind::frame())},
              {"position", opt(components)},
              {"anchor", opt(components)},
              {"scale", opt(components)},
              {"rotation", opt(kind::transformNumber())},
              {"opacity", opt(kind::opacity())},
              {"color", opt(kind::colour())},
              {"text", opt(str("Visible text. Line breaks are allowed.", 2000))},
              {"fontSize", opt(num("Font size in canvas pixels.", 1, 1024))},
              {"width", opt(num("Native shape width in pixels.", 1, 16384))},
              {"height", opt(num("Native shape height in pixels.", 1, 16384))}})));

  tools.push_back(notBuiltTool(
      "set_layer_switches",
      "Show or hide a layer or set its edit lock. Supply explicit booleans. A group\u2019s "
      "visibility follows the editor\u2019s group rules. An active track-matte source is required "
      "to stay visible.",
      scoped({{"layerId", kind::layerId()},
              {"visible", opt(flag("Whether the layer is shown."))},
              {"locked", opt(flag("Whether the layer is locked for editing."))}})));

  tools.push_back(notBuiltTool(
      "set_layer_timing",
      "Move or trim one or more layers on the timeline. Move preserves duration and shifts "
      "keyframes. Trim changes the visible range. All affected layers are edited in a single undo "
      "step.",
      scoped(
          {{"layerIds", kind::layerIdList()},
           {"mode", oneOf("Move the layer in time or trim its visible range.", {"move", "trim"})},
           {"inFrame", opt(kind::frame())},
           {"outFrame", opt(kind::frame())},
           {"offset", opt(whole("Signed frame offset. A positive value moves later in time.",
                                -1000000, 1000000))}})));

  tools.push_back(notBuiltTool(
      "set_layer_anchor",
      "Move a 2D layer\u2019s anchor and compensate its position so the artwork stays in place. "
      "Supply a local anchor [x,y] or a bounds preset. An absolute frame writes matching anchor "
      "and "
      "position keys and preserves the artwork at that frame.",
      scoped({{"layerId", kind::layerId()},
              {"frame", opt(kind::frame())},
              {"anchor", opt(kind::transformPair("New anchor [x,y] in layer-local pixels."))},
              {"preset", opt(oneOf("Bounds preset: compass directions nw, n, ne, w, e, sw, s, se, "
                                   "or c for center.",
                                   {"nw", "n", "ne", "w", "c", "e", "sw", "s", "se"}))}})));
}

}  // namespace qm::agent
