// Keyframe tools: transform and size keys by property name and frame, and
// any timeline key by its reference (layer, track, exact time).
#include "engine/agent/family.h"

namespace qm::agent {

using namespace family;

namespace {

const std::vector<std::string> kProperties = {"position", "anchor",  "scale",
                                              "rotation", "opacity", "size"};
const std::vector<std::string> kEasings = {"linear", "easeIn", "easeOut", "easeInOut", "hold"};

// A key value: one number, or a list of one to three. A list is read with the
// array rule, anything else with the number rule.
FieldSpec keyValue() {
  FieldSpec single = kind::transformNumber();
  FieldSpec list =
      field::array("One, two or three numeric components.", kind::transformNumber(), 1, 3);
  Value schema = Value::object(
      {{"description",
        "Position and anchor use [x,y], size uses [width,height] in pixels, scale uses "
        "[xPercent,yPercent], rotation uses degrees, opacity uses 0\u2013100."},
       {"anyOf", Value::array({single.schema(), list.schema()})}});
  return FieldSpec(schema, [single, list](const Value& raw, const std::string& path, Value& out) {
    return raw.is_array() ? list.read(raw, path, out) : single.read(raw, path, out);
  });
}

}  // namespace

void registerKeyframeTools(ToolSet& tools) {
  FieldSpec key =
      field::object({{"frame", kind::frame()},
                     {"value", keyValue()},
                     {"easing", opt(oneOf("Easing from this keyframe to the next.", kEasings))}});
  FieldSpec property = oneOf("Layer transform or native rectangle/ellipse size.", kProperties);
  tools.push_back(notBuiltTool(
      "add_keyframes",
      "Set or replace a batch of transform or rectangle/ellipse size keyframes as a single "
      "undoable edit. Easing applies from each key towards the next. Use absolute frames and the "
      "layerId obtained from the editor.",
      scoped(
          {{"layerId", kind::layerId()},
           {"property", property},
           {"keys", field::array("Keyframes to set. Each frame may occur once.", key, 1, 200)}})));

  tools.push_back(notBuiltTool(
      "remove_keyframes",
      "Remove absolute keyframes for a layer transform or native rectangle/ellipse size as a "
      "single undoable edit.",
      scoped({{"layerId", kind::layerId()},
              {"property", property},
              {"frames", field::array("Absolute frames to remove.", kind::frame(), 1, 200)}})));

  tools.push_back(notBuiltTool(
      "set_transform_keyframe",
      "Add a key at the sampled transform value or remove the key at that time. Uses an absolute "
      "frame or the current playhead. Accepts multiple layers as one undoable edit.",
      scoped({{"layerIds", kind::layerIdList()},
              {"property", oneOf("Transform property.",
                                 {"position", "anchor", "scale", "rotation", "opacity"})},
              {"enabled", flag("True to keep or create a key. False to remove an existing key.")},
              {"frame", opt(kind::frame())}})));

  tools.push_back(notBuiltTool(
      "move_keyframes",
      "Shift explicit timeline keyframes together, preserving spacing. Movement is limited by "
      "adjacent unselected keys and composition bounds. Read track identifiers from "
      "get_layer_detail.",
      scoped({{"keys", kind::keyReferences()},
              {"offset", whole("Signed frame offset. A positive value moves later in time.",
                               -1000000, 1000000)}})));

  tools.push_back(notBuiltTool(
      "ease_keyframes",
      "Apply Easy Ease to explicit timeline keys. Both eases the two adjacent segments when "
      "present. In eases the segment into a key and out eases the segment leaving it.",
      scoped({{"keys", kind::keyReferences()},
              {"direction", opt(oneOf("Which side of each key to ease. Defaults to both.",
                                      {"both", "in", "out"}))}})));

  tools.push_back(notBuiltTool(
      "remove_timeline_keyframes",
      "Remove explicit keyframes from editable timeline tracks, including effect parameters and "
      "shape or mask paths. Uses track identifiers from get_layer_detail.",
      scoped({{"keys", kind::keyReferences()}})));

  tools.push_back(notBuiltTool(
      "copy_keyframes",
      "Copy explicit timeline keys to the editor clipboard, preserving their relative spacing. The "
      "earliest key defines the paste origin.",
      scoped({{"keys", kind::keyReferences()}})));

  tools.push_back(notBuiltTool(
      "paste_keyframes",
      "Paste copied keys onto the original tracks in the same composition. The earliest copied key "
      "lands exactly at frame. Existing keys at the destination are replaced.",
      scoped({{"frame", opt(kind::frame())}})));

  FieldSpec coordinate = num("Normalized control coordinate between 0 and 1.", 0, 1);
  tools.push_back(notBuiltTool(
      "set_keyframe_curve",
      "Edit the outgoing segment of timeline keys with a cubic B\u00e9zier curve or an easing "
      "preset. Use existing track keys from get_layer_detail.",
      scoped(
          {{"keys", kind::keyReferences()},
           {"handles",
            opt(field::object(
                {{"x1", coordinate}, {"y1", coordinate}, {"x2", coordinate}, {"y2", coordinate}}))},
           {"preset", opt(oneOf("Easing preset. Use in place of handles.", kEasings))}})));

  tools.push_back(notBuiltTool(
      "set_text_keyframe",
      "Add a text document key at its sampled value or remove the key at that absolute frame.",
      scoped({{"layerId", kind::layerId()},
              {"frame", opt(kind::frame())},
              {"enabled", flag("Whether the frame should contain a text document key.")}})));
}

}  // namespace qm::agent
