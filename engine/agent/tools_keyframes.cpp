// Keyframe tools: transform and size keys by property name and frame, and
// any timeline key by its reference (layer, track, exact time).
#include <algorithm>

#include "engine/agent/family.h"
#include "engine/agent/key_references.h"
#include "engine/agent/keyframe_edits.h"
#include "engine/agent/keyframe_values.h"
#include "engine/agent/layer_detail.h"
#include "engine/core/actions/keyframes.h"
#include "engine/core/commands/define.h"
#include "engine/core/instance.h"
#include "engine/model/keyframes.h"
#include "engine/model/property_path.h"
#include "engine/model/text_keys.h"

namespace qm::agent {

using namespace family;
namespace keys = core::keyframes;

namespace {

using Members = std::vector<json::Member>;
using model::KeyRef;

// Both converters keep the code and message as they came, so the caller sees the wording of
// whichever check refused the input.
ToolOutcome failed(const Error& e) { return toolError(e.code, e.message); }
// Reads o.error without testing it, so call this only after failed() has returned true.
ToolOutcome passOn(const core::Outcome& o) { return failed(*o.error); }
json::Member put(std::string_view key, Value v) { return {Value(key), std::move(v)}; }
// Every successful reply in this file leaves through here, so that withScope can add the scope to
// the tool's own members.
ToolOutcome done(const Instance& in, Members members) {
  return ToolOutcome::ok(withScope(in, std::move(members)));
}

// Gives the one-letter key under which a transform property is passed to the timeline toggle. A
// name outside the table, such as "size", gives an empty string, so callers have to restrict the
// names beforehand.
const char* transformKey(std::string_view property) {
  static const std::pair<std::string_view, const char*> codes[] = {
      {"position", "p"}, {"anchor", "a"}, {"scale", "s"}, {"rotation", "r"}, {"opacity", "o"}};
  for (const auto& [name, key] : codes)
    if (name == property) return key;
  return "";
}

// Every tool here edits: the editor must show the agent's scope and be idle.
std::optional<Error> ready(const Instance& in, const Value& input) {
  return resolveEditor(in, &input, true);
}

// ---- property keys

ToolOutcome addKeyframes(Instance& in, const Value& input) {
  // All frames and values are checked and worked out before the single changeLayer call below, so
  // one bad key rejects the whole batch and leaves the layer as it was.
  if (auto e = ready(in, input)) return failed(*e);
  double id = input["layerId"].as_number();
  LayerLookup l = lookupLayer(in, id, true);
  if (l.error) return failed(*l.error);
  std::string name(input["property"].as_string());
  keyvalues::Found found = keyvalues::findProperty(*l.layer, name);
  if (found.error) return failed(*found.error);

  // Holds pointers into input, not copies, so input must stay unchanged while they are in use.
  std::vector<const Value*> given;
  for (const Value& k : input["keys"].items()) given.push_back(&k);
  // Sorting puts equal frames next to each other, so the check below needs to compare only with
  // the last frame. Frames 30, 10, 30 become 10, 30, 30, and the third is refused.
  std::stable_sort(given.begin(), given.end(), [](const Value* a, const Value* b) {
    return (*a)["frame"].as_number() < (*b)["frame"].as_number();
  });
  std::vector<keyedits::NewKey> batch;
  std::vector<double> frames;
  for (const Value* k : given) {
    double f = (*k)["frame"].as_number();
    if (auto e = checkFrame(in, f)) return failed(*e);
    if (!frames.empty() && frames.back() == f)
      return invalidInput("Each keyframe must have a different frame.");
    frames.push_back(f);
  }
  // A second pass, so that frame errors are reported before any value is sampled. Each value is
  // completed against the property as it was before the edit, not against other keys of this
  // batch.
  for (const Value* k : given) {
    // The easing starts out unset and stays so when the input names none, which lets addKeys tell
    // an omitted easing from an explicit "linear".
    keyedits::NewKey key{(*k)["frame"].as_number(), {}, std::nullopt};
    // The value the property already has at this frame goes to completeValue together with the raw
    // input, and the finished components come back in key.value.
    std::vector<double> sampled = model::valueAtFrame(*found.property->property, key.frame);
    if (auto e = keyvalues::completeValue(name, sampled, (*k)["value"], key.value))
      return failed(*e);
    if (const Value* easing = k->find("easing"))
      key.easing = model::easingPresetFromId(easing->as_string());
    batch.push_back(std::move(key));
  }
  TransformProperty target = *found.property;
  // The whole batch goes through one changeLayer call, which is what makes it a single undo step.
  in.changeLayer(static_cast<model::LayerId>(id), [&](const Value& layer) -> std::optional<Value> {
    return keyedits::addKeys(layer, target, batch);
  });

  json::ArrayBuilder summaries;
  // Looked up again because l.layer and found describe the layer before the edit.
  const Value* layer = in.findLayer(static_cast<model::LayerId>(id));
  // The reply lists only keys whose time is among the requested frames, in track order. Other keys
  // of the property are left out, and the values shown are the stored ones.
  keyvalues::Found after = keyvalues::findProperty(*layer, name);
  if (after.property)
    for (const Value& key : model::keysOf(*after.property->property).items())
      if (std::find(frames.begin(), frames.end(), model::keyTime(key)) != frames.end())
        summaries.push(keySummary(key));
  return done(in, {put("layerId", id), put("property", name), put("keys", summaries.build())});
}

// Frames that hold no key are not an error. They are dropped from the list, and the reply names
// only the frames where a key was taken away.
ToolOutcome removeKeyframes(Instance& in, const Value& input) {
  if (auto e = ready(in, input)) return failed(*e);
  double id = input["layerId"].as_number();
  LayerLookup l = lookupLayer(in, id, true);
  if (l.error) return failed(*l.error);
  std::string name(input["property"].as_string());
  keyvalues::Found found = keyvalues::findProperty(*l.layer, name);
  if (found.error) return failed(*found.error);
  std::vector<double> frames;
  for (const Value& f : input["frames"].items()) frames.push_back(f.as_number());
  // Narrows the request to times where the property has a key. With keys at 0, 10 and 20, a
  // request for 10 and 15 leaves just 10, which is also what removedFrames reports.
  std::vector<double> times = keyedits::keyTimesAmong(*found.property->property, frames);
  TransformProperty target = *found.property;
  // Without a match the layer is not touched, so no edit is made, and the reply is a success with
  // an empty removedFrames.
  if (!times.empty())
    in.changeLayer(static_cast<model::LayerId>(id),
                   [&](const Value& layer) -> std::optional<Value> {
                     return keyedits::removeKeysAt(layer, target, times);
                   });
  json::ArrayBuilder removed(times.size());
  for (double t : times) removed.push(Value(t));
  return done(in,
              {put("layerId", id), put("property", name), put("removedFrames", removed.build())});
}

// Checks every layer first and edits them together afterwards, so a single unusable layer refuses
// the call before any key is set. The enabled flag is the wanted state, not a flip.
ToolOutcome setTransformKeyframe(Instance& in, const Value& input) {
  if (auto e = ready(in, input)) return failed(*e);
  // The playhead is checked too: a key must land where it can be shown.
  double frame = input.contains("frame") ? input["frame"].as_number() : in.frame();
  if (auto e = checkFrame(in, frame)) return failed(*e);
  std::string name(input["property"].as_string());
  std::vector<model::LayerId> ids;
  for (const Value& v : input["layerIds"].items()) {
    LayerLookup l = lookupLayer(in, v.as_number(), true);
    if (l.error) return failed(*l.error);
    model::LayerId id = static_cast<model::LayerId>(v.as_number());
    // A layer named twice is handled once, and the ids keep the order in which they first
    // appeared.
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
    keyvalues::Found found = keyvalues::findProperty(*l.layer, name);
    if (found.error) return failed(*found.error);
    // A property can be found and still not be one the toggle can handle, so this is a separate
    // check with its own error that points to the other tools.
    if (!model::isEditableProperty(found.property->property))
      return toolError("UNSUPPORTED_PROPERTY",
                       "This transform cannot be keyed by the timeline toggle. Use add_keyframes "
                       "or remove_keyframes.");
    ids.push_back(id);
  }
  bool enabled = input["enabled"].as_bool();
  // The name always has a code here, because this tool's schema leaves out "size", the one entry
  // of kProperties that transformKey does not know.
  core::Outcome r = keys::setTimelineTransformKeys(in, transformKey(name), ids, frame, enabled);
  if (r.failed()) return passOn(r);
  // If neither list has an entry, the keys were already in the wanted state, and the call succeeds
  // with changed set to false.
  bool changed = !r.value["added"].empty() || !r.value["removed"].empty();
  return done(in, {put("layerIds", core::idList(ids)), put("property", name), put("frame", frame),
                   put("enabled", enabled), put("changed", changed)});
}

// ---- timeline keys

ToolOutcome moveKeyframes(Instance& in, const Value& input) {
  if (auto e = ready(in, input)) return failed(*e);
  KeyRefCheck c = checkKeyReferences(in, input["keys"]);
  if (c.error) return failed(*c.error);
  // Starts as the given references, which remain right when the offset is 0 and no edit is made.
  std::vector<KeyRef> moved = c.refs;
  double offset = input["offset"].as_number();
  if (offset != 0) {
    core::Outcome r = keys::moveTimelineKeys(in, c.refs, offset, std::nullopt);
    if (r.failed()) return passOn(r);
    // A reference contains the key's exact time, so after a move the old ones no longer match. The
    // new ones are taken from the outcome for the caller to use next.
    moved = core::keyRefsOf(r.value["keys"]);
  }
  // Neighbouring keys or the composition's ends can cut a move short, so the real shift is
  // measured on the first key. If 10 frames were asked for and that key went from 20 to 26, this
  // reports 6. It needs at least one reference with a time, and the same order in both lists.
  double applied = *moved.front().time - *c.refs.front().time;
  return done(in, {put("appliedOffset", applied), put("keys", keyReferencesJson(moved))});
}

// The outcome of the action is used only for its error. Whether anything changed is found by
// comparing the project before and after.
ToolOutcome easeKeyframes(Instance& in, const Value& input) {
  if (auto e = ready(in, input)) return failed(*e);
  KeyRefCheck c = checkKeyReferences(in, input["keys"]);
  if (c.error) return failed(*c.error);
  // A missing direction is read as "both", which is also what the tool's schema text promises.
  // Change the two together.
  std::string direction(input["direction"].as_string("both"));
  // Must be taken before the action runs, or the comparison below would have nothing to differ
  // from.
  Value before = in.documentProject();
  core::Outcome r = keys::easeTimelineKeys(in, direction, c.refs);
  if (r.failed()) return passOn(r);
  bool changed = !in.documentProject().identical(before);
  return done(in, {put("direction", direction), put("changed", changed)});
}

// Works on any key that can be referenced, unlike remove_keyframes, which goes by property name
// and whole frames. A reference that does not check out stops the call before anything is removed.
ToolOutcome removeTimelineKeyframes(Instance& in, const Value& input) {
  if (auto e = ready(in, input)) return failed(*e);
  KeyRefCheck c = checkKeyReferences(in, input["keys"]);
  if (c.error) return failed(*c.error);
  core::Outcome r = keys::removeTimelineKeys(in, c.refs);
  if (r.failed()) return passOn(r);
  // The reply repeats the caller's references as they came in. They name keys that are now gone
  // and cannot be used again.
  return done(in, {put("removedKeys", input["keys"])});
}

// Fills the key clipboard that pasteKeyframes reads later. The two tools share no other state, so
// a paste depends on a copy made earlier.
ToolOutcome copyKeyframes(Instance& in, const Value& input) {
  if (auto e = ready(in, input)) return failed(*e);
  // Copying reads the keys only, so locked layers may be copied from.
  KeyRefCheck c = checkKeyReferences(in, input["keys"], true);
  if (c.error) return failed(*c.error);
  core::Outcome r = keys::copyKeys(in, c.refs);
  if (r.failed()) return passOn(r);
  // firstFrame is the origin for a later paste: the copied key at that frame lands on the paste
  // frame, and the others keep their distance from it.
  return done(in, {put("copied", r.value["count"]), put("firstFrame", r.value["firstFrame"])});
}

// Takes no references, since the keys and their tracks come from the clipboard. Keys copied at 10
// and 25 and pasted at 40 land at 40 and 55.
ToolOutcome pasteKeyframes(Instance& in, const Value& input) {
  if (auto e = ready(in, input)) return failed(*e);
  double frame = input.contains("frame") ? input["frame"].as_number() : in.frame();
  // Keys name their layers by id, so they only land in the document and
  // composition they were copied in: after another project is opened, the
  // same ids there are other layers.
  const core::KeyClipboard* clip = keys::keyClipboardHere(in);
  if (!clip) return toolError("CLIPBOARD_EMPTY", "Copy keyframes in this composition first.");
  // Checks the clipboard entries against this frame before pasteKeys runs, so a refused paste
  // changes nothing.
  if (auto e = keyedits::checkPaste(in, clip->entries, frame)) return failed(*e);
  // Has to use the same frame that checkPaste was given, or the check would cover a different
  // destination.
  core::Outcome r = keys::pasteKeys(in, frame);
  if (r.failed()) return passOn(r);
  return done(
      in, {put("frame", frame), put("keys", keyReferencesJson(core::keyRefsOf(r.value["keys"])))});
}

// Sets the segment that leaves each referenced key, either from two control points or from a named
// preset. All references get the same curve.
ToolOutcome setKeyframeCurve(Instance& in, const Value& input) {
  if (auto e = ready(in, input)) return failed(*e);
  const Value* handles = input.find("handles");
  const Value* preset = input.find("preset");
  // Negating the pointers makes them comparable as booleans. They are equal when both were given
  // or both are missing, so each of these cases is refused.
  if (!handles == !preset) return invalidInput("Provide one of handles or preset.");
  // Any x1 and x2 in [0, 1] keep the time curve monotonic, so the two
  // control points may come in either order.
  KeyRefCheck c = checkKeyReferences(in, input["keys"]);
  if (c.error) return failed(*c.error);
  // Just one of its two members is filled below, in keeping with the check above.
  keyedits::Curve curve;
  if (handles)
    curve.handles = model::EasingCurve{(*handles)["x1"].as_number(), (*handles)["y1"].as_number(),
                                       (*handles)["x2"].as_number(), (*handles)["y2"].as_number()};
  else
    curve.preset = model::easingPresetFromId(preset->as_string());
  // A hold needs no segment: it keeps the last key's value however long it lasts.
  if (curve.preset != model::EasingPreset::Hold && !keyedits::haveFollowingKeys(in, c.refs))
    return toolError("SEGMENT_NOT_FOUND",
                     "Choose a keyframe with a following key on the same track.");
  // The references may belong to several layers. They go into one call, so the curves are set
  // together instead of layer by layer.
  in.changeKeyLayers(c.refs, [&](const Value& view) -> std::optional<Value> {
    return keyedits::setCurves(in, view, c.refs, curve);
  });
  // Read back from the document after the edit, so the reply shows the curves as stored.
  return done(in, {put("keys", keyedits::curveRecords(in, c.refs))});
}

// Adds or removes a text document key so that the frame ends up in the wanted state. Asking for a
// state that already holds is a success without an edit.
ToolOutcome setTextKeyframe(Instance& in, const Value& input) {
  if (auto e = ready(in, input)) return failed(*e);
  double id = input["layerId"].as_number();
  LayerLookup l = lookupLayer(in, id, true);
  if (l.error) return failed(*l.error);
  double frame = 0;
  if (auto e = frameOf(in, input, frame)) return failed(*e);
  const Value& layer = *l.layer;
  // Only valid documents are sampled: a size of 0 or less has no line height
  // to scale and no glyphs to draw, so such a layer is refused here.
  bool readable = model::layerKind(layer) == model::kText && layer["t"]["d"]["k"].is_array() &&
                  model::textDocAtFrame(layer, frame, true).has_value();
  if (!readable)
    return toolError("UNSUPPORTED_PROPERTY", "Choose a text layer with an editable text document.");
  // True only for animated text with a key exactly on this frame. The animation test comes first
  // because unanimated text keeps its document in the same k list, and that entry must not count
  // as a key.
  bool keyed = false;
  if (model::isTextAnimated(layer))
    for (const Value& key : layer["t"]["d"]["k"].items())
      keyed = keyed || model::keyTime(key) == frame;
  bool enabled = input["enabled"].as_bool();
  Members out{put("layerId", id), put("frame", frame)};
  // This early return matters for more than speed: the toggle below only flips the key, so running
  // it in the wanted state would undo that state.
  if (keyed == enabled) {
    out.push_back(put("changed", false));
    return done(in, std::move(out));
  }
  // Flips the key at this frame, which is right only because keyed is known to differ from enabled
  // here.
  std::optional<Value> toggled = model::toggleTextKeyAt(layer, frame);
  // With no toggled layer, the && skips the edit altogether. The callback ignores its argument
  // because toggled was built from the same layer, with no edit in between.
  bool changed = toggled && in.changeLayer(static_cast<model::LayerId>(id),
                                           [&](const Value&) { return toggled; });
  out.push_back(put("changed", changed));
  // Reported only after a real change, so a reply without this member does not claim that the
  // state was reached.
  if (changed) out.push_back(put("enabled", enabled));
  return done(in, std::move(out));
}

// The names accepted by add_keyframes and remove_keyframes. set_transform_keyframe has its own,
// shorter list.
const std::vector<std::string> kProperties = {"position", "anchor",  "scale",
                                              "rotation", "opacity", "size"};
// Shared by add_keyframes and set_keyframe_curve. Each name is handed to easingPresetFromId, so a
// new entry needs a matching preset there.
const std::vector<std::string> kEasings = {"linear", "easeIn", "easeOut", "easeInOut", "hold"};

// A key value: one number, or a list of one to three. A list is read with the
// array rule, anything else with the number rule.
FieldSpec keyValue() {
  FieldSpec single = kind::transformNumber();
  FieldSpec list =
      field::array("One, two or three numeric components.", kind::transformNumber(), 1, 3);
  // What the caller is told to send. The reader below must accept the same two forms, so change
  // both together.
  Value schema = Value::object(
      {{"description",
        "Position and anchor use [x,y], size uses [width,height] in pixels, scale uses "
        "[xPercent,yPercent], rotation uses degrees, opacity uses 0\u2013100."},
       {"anyOf", Value::array({single.schema(), list.schema()})}});
  // The form is chosen by the input's type, not by trying both, so a faulty list gets the list's
  // error. 50 goes to single and [50] to list. Both specs are captured by value because the reader
  // outlives this function.
  return FieldSpec(schema, [single, list](const Value& raw, const std::string& path, Value& out) {
    return raw.is_array() ? list.read(raw, path, out) : single.read(raw, path, out);
  });
}

}  // namespace

// Joins each handler above with its name, description and input schema. The handlers read required
// fields without testing for them, so a field made optional here needs a check or default there.
void registerKeyframeTools(ToolSet& tools) {
  // Frame and value are required for each key. Only the easing may be left out, which addKeyframes
  // passes on as unset.
  FieldSpec key =
      field::object({{"frame", kind::frame()},
                     {"value", keyValue()},
                     {"easing", opt(oneOf("Easing from this keyframe to the next.", kEasings))}});
  FieldSpec property = oneOf("Layer transform or native rectangle/ellipse size.", kProperties);
  // The lower limit of one key rules out an empty batch. That each frame occurs only once cannot
  // be read from the schema limits, so the handler checks it.
  tools.push_back(documentTool(
      "add_keyframes",
      "Set or replace a batch of transform or rectangle/ellipse size keyframes as a single "
      "undoable edit. Easing applies from each key towards the next. Use absolute frames and the "
      "layerId obtained from the editor.",
      scoped({{"layerId", kind::layerId()},
              {"property", property},
              {"keys", field::array("Keyframes to set. Each frame may occur once.", key, 1, 200)}}),
      addKeyframes));

  tools.push_back(documentTool(
      "remove_keyframes",
      "Remove absolute keyframes for a layer transform or native rectangle/ellipse size as a "
      "single undoable edit.",
      scoped({{"layerId", kind::layerId()},
              {"property", property},
              {"frames", field::array("Absolute frames to remove.", kind::frame(), 1, 200)}}),
      removeKeyframes));

  // Lists its properties itself to keep "size" out, for which transformKey has no code.
  tools.push_back(documentTool(
      "set_transform_keyframe",
      "Add a key at the sampled transform value or remove the key at that time. Uses an absolute "
      "frame or the current playhead. Accepts multiple layers as one undoable edit.",
      scoped({{"layerIds", kind::layerIdList()},
              {"property", oneOf("Transform property.",
                                 {"position", "anchor", "scale", "rotation", "opacity"})},
              {"enabled", flag("True to keep or create a key. False to remove an existing key.")},
              {"frame", opt(kind::frame())}}),
      setTransformKeyframe));

  // An offset of 0 lies within the limits, and the handler answers it without making an edit.
  tools.push_back(documentTool(
      "move_keyframes",
      "Shift explicit timeline keyframes together, preserving spacing. Movement is limited by "
      "adjacent unselected keys and composition bounds. Read track identifiers from "
      "get_layer_detail.",
      scoped({{"keys", kind::keyReferences()},
              {"offset", whole("Signed frame offset. A positive value moves later in time.",
                               -1000000, 1000000)}}),
      moveKeyframes));

  tools.push_back(documentTool(
      "ease_keyframes",
      "Apply Easy Ease to explicit timeline keys. Both eases the two adjacent segments when "
      "present. In eases the segment into a key and out eases the segment leaving it.",
      scoped({{"keys", kind::keyReferences()},
              {"direction", opt(oneOf("Which side of each key to ease. Defaults to both.",
                                      {"both", "in", "out"}))}}),
      easeKeyframes));

  tools.push_back(documentTool(
      "remove_timeline_keyframes",
      "Remove explicit keyframes from editable timeline tracks, including effect parameters and "
      "shape or mask paths. Uses track identifiers from get_layer_detail.",
      scoped({{"keys", kind::keyReferences()}}), removeTimelineKeyframes));

  tools.push_back(documentTool(
      "copy_keyframes",
      "Copy explicit timeline keys to the editor clipboard, preserving their relative spacing. The "
      "earliest key defines the paste origin.",
      scoped({{"keys", kind::keyReferences()}}), copyKeyframes));

  // The frame is the only input apart from the scope, and without it the keys land at the
  // playhead.
  tools.push_back(documentTool(
      "paste_keyframes",
      "Paste copied keys onto the original tracks in the same composition. The earliest copied key "
      "lands exactly at frame. Existing keys at the destination are replaced.",
      scoped({{"frame", opt(kind::frame())}}), pasteKeyframes));

  // Used for all four coordinates. The limits on x are what the monotonic time curve in
  // setKeyframeCurve rests on, and those on y keep the curve from overshooting the two key values.
  FieldSpec coordinate = num("Normalized control coordinate between 0 and 1.", 0, 1);
  // Handles and preset are both optional here, and the handler enforces that exactly one is
  // present.
  tools.push_back(documentTool(
      "set_keyframe_curve",
      "Edit the outgoing segment of timeline keys with a cubic B\u00e9zier curve or an easing "
      "preset. Use existing track keys from get_layer_detail.",
      scoped(
          {{"keys", kind::keyReferences()},
           {"handles",
            opt(field::object(
                {{"x1", coordinate}, {"y1", coordinate}, {"x2", coordinate}, {"y2", coordinate}}))},
           {"preset", opt(oneOf("Easing preset. Use in place of handles.", kEasings))}}),
      setKeyframeCurve));

  tools.push_back(documentTool(
      "set_text_keyframe",
      "Add a text document key at its sampled value or remove the key at that absolute frame.",
      scoped({{"layerId", kind::layerId()},
              {"frame", opt(kind::frame())},
              {"enabled", flag("Whether the frame should contain a text document key.")}}),
      setTextKeyframe));
}

}  // namespace qm::agent
