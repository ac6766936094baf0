// Keyframe actions and the key clipboard.
#include "engine/core/actions/keyframes.h"

#include "engine/core/commands/define.h"

namespace qm::core {

namespace {

namespace k = keyframes;

// The result type shared by the commands that answer key references, built once from the type text
// kept beside the key actions.
const std::string kRefs = std::string(k::kKeyRefTs) + "[]";

// The actions receive the one-letter name itself, so these letters must stay the ones they accept.
FieldSpec transformKey() {
  return field::enumeration("Transform property: position, anchor, scale, rotation, opacity.",
                            {"p", "a", "s", "r", "o"});
}

// Keys given in the input, else the key selection.
std::vector<KeyRef> keysOrSelection(const Instance& in, const Value& input) {
  // Presence decides, not length: an empty `keys` list means no keys and doesn't fall back to the
  // selection.
  return input.contains("keys") ? keyRefsOf(input["keys"]) : in.state.selectedKeys;
}

}  // namespace

// The handlers here only unpack input and fill in defaults; the edits are made by the functions in
// `keyframes`. A default that depends on the instance, such as the current frame or the selection,
// is read when the command runs.
void registerKeyframeCommands(CommandRegistry& r) {
  action(r, "toggleKey",
         "Adds or removes the primary layer's transform key at the current frame; a new key "
         "becomes the key selection.",
         field::object({{"key", transformKey()}}), "{ enabled: boolean }",
         [](Instance& in, const Value& input) {
           return k::toggleKey(in, std::string(input["key"].as_string()));
         });
  // States the wanted result instead of flipping it, so sending the same request twice asks for
  // the same state. The frame is given by the caller and may differ from the playhead.
  action(r, "setTimelineTransformKeys",
         "Makes each listed unlocked layer have (or not have) a transform key at the frame, in one "
         "step; added keys become the key selection.",
         field::object({{"key", transformKey()},
                        {"ids", field::layerIds()},
                        {"frame", field::frame("Absolute frame.")},
                        {"enabled", field::boolean("Keys wanted at the frame.")}}),
         "{ added: " + kRefs + "; removed: " + kRefs + " }", [](Instance& in, const Value& input) {
           return k::setTimelineTransformKeys(in, std::string(input["key"].as_string()),
                                              idsOf(input["ids"]), input["frame"].as_number(),
                                              input["enabled"].as_bool());
         });
  // Takes no ids and no frame, unlike setTimelineTransformKeys: the layers come from the selection
  // and the frame from the playhead.
  action(r, "toggleTimelineTransformKeys",
         "Toggles the transform key at the current frame on the selected layers: added where "
         "missing, removed when every one has it.",
         field::object({{"key", transformKey()}}),
         "{ added: " + kRefs + "; removed: " + kRefs + " }", [](Instance& in, const Value& input) {
           return k::toggleTimelineTransformKeys(in, std::string(input["key"].as_string()));
         });
  action(r, "moveKey",
         "Moves one key to a frame between its neighbours (rounded and clamped); the playhead "
         "follows.",
         field::object({{"prop", field::string("Property path of the track.", 256)},
                        {"from", field::frame("Absolute time of the key.")},
                        {"to", field::frame("Absolute target frame.")},
                        {"layerId", field::optional(field::layerId("Layer; the primary one when "
                                                                   "absent."))}}),
         "{ time: number }", [](Instance& in, const Value& input) {
           // The 0 is only a starting value: each branch below either replaces it or returns, so
           // moveKey doesn't receive it as a default.
           LayerId id = 0;
           // A given layer wins over the primary one. With neither, the command is refused with a
           // notice, which the caller sees as an ok outcome holding `refused`.
           if (input.contains("layerId"))
             id = idOf(input["layerId"]);
           else if (auto p = in.primary())
             id = *p;
           else
             return refuse(in, "请先选择一个图层");
           return k::moveKey(in, id, std::string(input["prop"].as_string()),
                             input["from"].as_number(), input["to"].as_number());
         });
  // Made for dragging: the caller chooses the merge key, so it decides which moves belong to one
  // step. Keep the answered references for the next call, since a reference holds the key's time
  // and the old one no longer fits after a move.
  action(r, "moveTimelineKeys",
         "Moves keys together by a number of frames, clamped so no block passes an unselected key "
         "or leaves the composition; answers their new references.",
         field::object({{"keys", keyRefsSpec()},
                        {"delta", field::frame("Frames to move by (rounded).")},
                        {"mergeKey", field::mergeKey()}}),
         "{ keys: " + kRefs + " }", [](Instance& in, const Value& input) {
           return k::moveTimelineKeys(in, keyRefsOf(input["keys"]), input["delta"].as_number(),
                                      mergeKeyOf(input));
         });
  // The keyboard counterpart of moveTimelineKeys: it takes no keys and no merge key from the
  // caller.
  action(r, "moveSelectedKeys",
         "Nudges the selected keys; nudges of the same keys less than a second apart are one step.",
         field::object({{"delta", field::frame("Frames to move by (rounded).")}}),
         "{ keys: " + kRefs + " }", [](Instance& in, const Value& input) {
           return k::moveSelectedKeys(in, input["delta"].as_number());
         });
  action(r, "removeTimelineKeys", "Removes keys (text document keys included) in one step.",
         field::object({{"keys", keyRefsSpec()}}), "{}", [](Instance& in, const Value& input) {
           return k::removeTimelineKeys(in, keyRefsOf(input["keys"]));
         });
  // The same removal as removeTimelineKeys, fed from the key selection, so both commands follow
  // the same rules.
  action(
      r, "deleteKey", "Removes the selected keys.", field::object({}), "{}",
      [](Instance& in, const Value&) { return k::removeTimelineKeys(in, in.state.selectedKeys); });
  // A key's easing shapes the stretch up to the next key. With keys at 0, 10 and 20, the key at 10
  // controls 10 to 20, and the key at 20 has no stretch to shape.
  action(
      r, "applyEasingPreset",
      "Sets the easing of the segment each selected key starts; a track's last key takes only "
      "hold.",
      field::object({{"preset", field::enumeration("Easing preset.", {"linear", "easeIn", "easeOut",
                                                                      "easeInOut", "hold"})}}),
      "{}", [](Instance& in, const Value& input) {
        return k::applyEasingPreset(in, std::string(input["preset"].as_string()));
      });
  action(r, "easeTimelineKeys",
         "Eases into and/or out of each key (the selection when no keys are given), in one step.",
         field::object({{"side", field::optional(field::enumeration("Side; both when absent.",
                                                                    {"in", "out", "both"}))},
                        {"keys", field::optional(keyRefsSpec())}}),
         "{}", [](Instance& in, const Value& input) {
           // The default is filled in here, so easeTimelineKeys gets one of the three words in
           // every case.
           std::string side =
               input.contains("side") ? std::string(input["side"].as_string()) : "both";
           return k::easeTimelineKeys(in, side, keysOrSelection(in, input));
         });
  // Copying only fills the clipboard. The copied times are kept as offsets, as keyClipboard's
  // entries show, so a paste can place the group at another frame.
  action(r, "copyKeys",
         "Copies keys (the selection when none are given) to the key clipboard of this "
         "composition; locked layers may be copied from.",
         field::object({{"keys", field::optional(keyRefsSpec())}}),
         "{ count: number; firstFrame: number | null }", [](Instance& in, const Value& input) {
           return k::copyKeys(in, keysOrSelection(in, input));
         });
  action(r, "pasteKeys",
         "Pastes the keys copied in this composition at the frame (the current one when absent); "
         "they become the key selection.",
         field::object({{"frame", field::optional(field::frame("Absolute frame."))}}),
         "{ keys: " + kRefs + " }", [](Instance& in, const Value& input) {
           // The playhead is used only when no frame is given; frame 0 counts as given, because
           // the test is on presence.
           double frame = input.contains("frame") ? input["frame"].as_number() : in.frame();
           return k::pasteKeys(in, frame);
         });
  // Lets the page see whether a paste of keys would have anything to work with before it offers
  // one. Null covers both an empty clipboard and one filled in another composition.
  query(r, "keyClipboard", "The key clipboard when it was copied in this composition, else null.",
        field::object({}),
        "{ compPath: string[]; entries: { layerId: number; prop: string; offset: number; key: "
        "unknown }[] } | null",
        [](Instance& in, const Value&) { return Outcome::ok(k::keyClipboardJson(in)); });
  // Needs no input, because the path is found from what is being edited at the moment;
  // toggleMaskPathKey names its mask by index instead.
  action(r, "togglePathKey",
         "Keys or unkeys the path being edited (path item, mask, or the layer's only path) at the "
         "current frame.",
         field::object({}), "{ enabled: boolean }",
         [](Instance& in, const Value&) { return k::togglePathKey(in); });
  action(r, "toggleMaskPathKey", "Keys or unkeys a mask path of the primary layer.",
         field::object({{"index", field::integer("Mask index, from 0.", 0, 100000)}}),
         "{ enabled: boolean }", [](Instance& in, const Value& input) {
           // The spec allows whole numbers from 0 up, so the cast to an unsigned size can't wrap.
           // It doesn't know how many masks the layer has, so an index may still lie past the last
           // one.
           return k::toggleMaskPathKey(in, static_cast<std::size_t>(input["index"].as_number()));
         });
  // Text keys hold the whole text document, so this command takes no property name, unlike the
  // transform key commands.
  action(r, "toggleTextKey", "Keys or unkeys the primary text layer's document.", field::object({}),
         "{ enabled: boolean }", [](Instance& in, const Value&) { return k::toggleTextKey(in); });
}

}  // namespace qm::core
