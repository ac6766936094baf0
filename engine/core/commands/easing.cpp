// The timeline's easing panel: the curve of the selected key's segment, writing
// a curve from the editor's handles, and where the panel opens beside its button.
#include <cmath>

#include "engine/core/commands/define.h"
#include "engine/model/keyframes.h"
#include "engine/model/property_path.h"

namespace qm::core {

namespace {

// The panel's size and its offsets from the easing button.
constexpr double kPanelLeftOfButton = 236, kPanelAboveButton = 272;
// kPanelWidthReserve is the room kept between the panel's left edge and the window's right edge;
// kWindowMargin is the least distance from the left and top edges.
constexpr double kWindowMargin = 8, kPanelWidthReserve = 252;

// A key located in its track. `prop` is borrowed from the layer that was looked up and isn't
// owned, so use it only before the document changes; `ref` is a copy and stays valid. `index`
// counts from 0, and `hasNext` is false on the track's last key, which has no segment after it.
struct Segment {
  KeyRef ref;
  const Value* prop = nullptr;
  std::size_t index = 0;
  bool hasNext = false;
};

// The selected key (the last of the key selection) and its track.
std::optional<Segment> selectedSegment(const Instance& in) {
  // Each missing piece ends the search with nullopt: no selection, a layer that is gone, a
  // reference without a time, a property that is absent or not animated, or no key at that time.
  // Callers can therefore read `ref.time` without testing it again.
  if (in.state.selectedKeys.empty()) return std::nullopt;
  const KeyRef& ref = in.state.selectedKeys.back();
  const Value* layer = in.findLayer(ref.layerId);
  if (!layer || !ref.time) return std::nullopt;
  const Value* prop = model::propertyAt(*layer, ref.prop);
  if (!prop || !model::isAnimated(*prop)) return std::nullopt;
  const Value& keys = model::keysOf(*prop);
  // Times are compared exactly, without a tolerance, and the first match wins. With keys at 0, 10
  // and 20, a reference to 20 gives index 2 and hasNext false, since 3 < 3 fails.
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (model::keyTime(keys[i]) == *ref.time) return Segment{ref, prop, i, i + 1 < keys.size()};
  return std::nullopt;
}

// Both commands answer curves through this, so the handles read and the handles written have the
// same shape.
Value curveJson(const model::EasingCurve& c) {
  return Value::object({{"x1", c.x1}, {"y1", c.y1}, {"x2", c.x2}, {"y2", c.y2}});
}

}  // namespace

// The three commands share no state of their own: reading and writing both start from
// selectedSegment, so they agree on which key is meant, while placing the panel uses nothing but
// its input.
void registerEasingCommands(CommandRegistry& r) {
  query(r, "keyEasing",
        "The easing of the selected key's segment: whether it can be eased (a following key), "
        "its curve handles and its class.",
        field::object({}),
        "{ canEase: boolean; key: KeyRef | null; curve: { x1: number; y1: number; x2: number; y2: "
        "number } | null; easing: string | null }",
        [](Instance& in, const Value&) {
          auto seg = selectedSegment(in);
          // Having no usable key is a normal answer here, not an error: the fields are all
          // present, with null in place of the data.
          if (!seg)
            return Outcome::ok(Value::object(
                {{"canEase", false}, {"key", Value()}, {"curve", Value()}, {"easing", Value()}}));
          // A last key still reports its curve and class; only canEase tells the caller that there
          // is no segment to edit.
          const Value& key = model::keysOf(*seg->prop)[seg->index];
          return Outcome::ok(Value::object(
              {{"canEase", seg->hasNext},
               {"key", keyRefsJson({seg->ref})[0]},
               {"curve", curveJson(model::readEasing(key))},
               {"easing", std::string(model::easingClassName(model::classifyEasing(key)))}}));
        });

  action(r, "writeKeyEasing",
         "Writes the curve of the selected key's segment (x handles clamped to 0..1; y may "
         "overshoot); edits of one key's curve less than a second apart are one step.",
         field::object({{"x1", field::number("Out handle x.", -1e6, 1e6)},
                        {"y1", field::number("Out handle y.", -1e6, 1e6)},
                        {"x2", field::number("In handle x.", -1e6, 1e6)},
                        {"y2", field::number("In handle y.", -1e6, 1e6)}}),
         "{ curve: { x1: number; y1: number; x2: number; y2: number } | null }",
         [](Instance& in, const Value& input) {
           auto seg = selectedSegment(in);
           // The last key has no segment to shape, so nothing is written and the null curve tells
           // the caller so.
           if (!seg || !seg->hasNext) return Outcome::ok(Value::object({{"curve", Value()}}));
           // Only x is limited: x1 = 1.4 becomes 1, while y1 = 1.4 stays 1.4 and makes the value
           // overshoot.
           model::EasingCurve c{
               std::clamp(input["x1"].as_number(), 0.0, 1.0), input["y1"].as_number(),
               std::clamp(input["x2"].as_number(), 0.0, 1.0), input["y2"].as_number()};
           const KeyRef ref = seg->ref;
           const std::size_t index = seg->index;
           CommitOptions options;
           // The merge key names the layer, the property and the key's time, so dragging a handle
           // of one key keeps the same merge key, and edits to another key or track get a
           // different one.
           options.mergeKey = "curve:" + idString(ref.layerId) + ":" + ref.prop + ":" +
                              model::numberText(*ref.time);
           in.changeKeyLayers(
               {ref},
               [&](const Value& view) -> std::optional<Value> {
                 // The layer and property are looked up again in the view the callback is given,
                 // instead of through `seg->prop`, so the edit builds on that view. `index` still
                 // comes from selectedSegment, so the track must hold its keys in the same order
                 // as then.
                 const Value* layer = model::findLayer(model::layersOf(view), ref.layerId);
                 if (!layer) return std::nullopt;
                 const Value* prop = model::propertyAt(*layer, ref.prop);
                 if (!prop) return std::nullopt;
                 Value keys = (*prop)["k"];
                 const Value& key = keys[index];
                 // The dimension count is raised to at least 1, so a key that reports none is
                 // still written with one curve.
                 Value eased = model::writeEasing(
                     key, c, std::max<std::size_t>(1, model::keyDimensions(key)));
                 // An unchanged key returns nullopt, as the failed lookups do, so no new view is
                 // built when the handles haven't moved.
                 if (eased == key) return std::nullopt;
                 // `key` refers into `keys`, which is replaced here, so `key` must not be read
                 // after this line.
                 keys = model::normalizeKeyframes(keys.set(index, eased));
                 auto next = model::setPropertyAt(*layer, ref.prop, prop->set("k", keys));
                 if (!next) return std::nullopt;
                 // Values are rebuilt from the inside out: keys into the property, the property
                 // into the layer, the layer into the view.
                 return view.set("layers",
                                 model::replaceLayer(model::layersOf(view), ref.layerId, *next));
               },
               options);
           // Answers the clamped curve, so the editor can show the handles as applied. The same
           // answer is given when the callback found nothing to change.
           return Outcome::ok(Value::object({{"curve", curveJson(c)}}));
         });

  query(r, "easingPanelPlace",
        "Where the easing panel opens: left of and above its button, kept inside the window.",
        field::object({{"buttonRight", field::number("The button's right edge.", -1e6, 1e6)},
                       {"buttonTop", field::number("The button's top edge.", -1e6, 1e6)},
                       {"windowWidth", field::number("The window's width.", 0, 1e6)},
                       {"windowHeight", field::number("The window's height.", 0, 1e6)}}),
        "{ left: number; top: number }", [](Instance&, const Value& input) {
          double w = input["windowWidth"].as_number(), h = input["windowHeight"].as_number();
          double left = input["buttonRight"].as_number() - kPanelLeftOfButton;
          double top = input["buttonTop"].as_number() - kPanelAboveButton;
          // The maximum is taken last, so the margin wins in a narrow window. With a width of 1000
          // and a button right edge of 1000, left is 764, limited to 748; with a width of 200 the
          // limit is -52 and left becomes 8.
          left = std::max(kWindowMargin, std::min(left, w - kPanelWidthReserve));
          // Only the panel's top edge is held inside the window; its height isn't subtracted. A
          // button at 100 gives -172, raised to 8.
          top = std::max(kWindowMargin, std::min(top, h - kWindowMargin));
          return Outcome::ok(Value::object({{"left", left}, {"top", top}}));
        });
}

}  // namespace qm::core
