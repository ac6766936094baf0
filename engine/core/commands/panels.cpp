// The property panel's commands: what it shows for the primary layer (or the
// project settings without one), the number fields' rules, and the project
// and layer timing fields. Each edit carries the panel's merge key, so one
// typing session is one undo step.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/core/actions/layer_switches.h"
#include "engine/core/commands/define.h"
#include "engine/model/colors.h"
#include "engine/model/keyframes.h"
#include "engine/model/mattes.h"
#include "engine/model/number_field.h"
#include "engine/model/property_path.h"
#include "engine/model/text_keys.h"
#include "engine/model/time_remap.h"

namespace qm::core {

// In panels_geometry.cpp.
Value geometryPanel(const Value& layer, double frame);
Value textFontControls(const Value& project, const Value& doc);
// Used by layerPanel for precomposition layers. It takes the instance beside the layer, where the
// panel functions below it work from the layer alone.
Value assetPaintControls(const Instance& in, const Value& layer, double frame);
// In panels_paint.cpp.
Value appearancePanel(const Value& layer, double frame);
// In panels_shape_effects.cpp.
Value shapeEffectsPanel(const Value& layer, double frame);
// In panels_masks.cpp.
Value masksPanel(const Value& layer, double frame);
// In panels_effects.cpp.
Value effectsPanel(const Value& layer);

namespace {

// Keeps "no number stored" apart from a stored 0, so that a field can be shown empty.
Value numberOrNull(const Value& v) { return v.is_number() ? v : Value(); }

// Whether the text document has a key at exactly the frame.
bool textKeyedAt(const Value& layer, double frame) {
  // The frame is rounded before the comparison, so 12.4 matches a key at 12 and 12.5 one at 13.
  // keyedAt below does not round. Keys without a numeric "t" are passed over.
  if (!model::isTextAnimated(layer)) return false;
  for (const Value& k : layer["t"]["d"]["k"].items())
    if (k["t"].is_number() && k["t"].as_number() == std::round(frame)) return true;
  return false;
}

// The text's stroke colour and width, or null without a stroke.
Value strokeOf(const Value& doc) {
  // The colour decides whether there is a stroke: without an "sc" array the result is null even if
  // a width is stored. With a colour but no width, the width is 0.
  if (!doc["sc"].is_array()) return Value();
  std::vector<double> sc;
  for (const Value& c : doc["sc"].items()) sc.push_back(c.as_number());
  double sw = model::numberOr(doc["sw"], 0);
  return Value::object({{"color", model::colorToHex(sc)},
                        {"width", Value::object({{"value", sw}, {"text", model::fieldText(sw)}})}});
}

// Compares times exactly, so at frame 12.4 a key at 12 does not count. A property that is not
// animated has no keys to be on and gives false at once.
bool keyedAt(const Value& prop, double frame) {
  if (!model::isAnimated(prop)) return false;
  for (const Value& k : model::keysOf(prop).items())
    if (model::keyTime(k) == frame) return true;
  return false;
}

// Returns exactly `count` entries, whatever was stored. A single value is spread, so {50} with
// count 2 gives 50 and 50; no values give zeros; surplus values are dropped, so {10, 20, 0} gives
// 10 and 20.
Value components(const std::vector<double>& values, std::size_t count) {
  json::ArrayBuilder b(count);
  for (std::size_t i = 0; i < count; ++i) {
    double v = i < values.size() ? values[i] : (values.empty() ? 0 : values.front());
    b.push(Value::object({{"value", v}, {"text", model::fieldText(v)}}));
  }
  return b.build();
}

// One transform control: its values at the frame, shown to three decimals,
// and whether it is animated and keyed there.
Value transformField(const Value& ks, const std::string& key, double frame) {
  // Rotation and opacity are single numbers. The rest show two components, so a stored third
  // dimension does not appear.
  const std::size_t count = key == "r" || key == "o" ? 1 : 2;
  const Value& prop = ks[key];
  std::vector<double> values;
  bool animated = false, keyed = false;
  // Must be tested before the general object case: a split position is an object too, but its
  // values and keys sit in "x" and "y" and not in the property itself. Each axis adds one value
  // even when it has none stored, so x stays first. The control counts as animated or keyed as
  // soon as one axis is.
  if (key == "p" && model::truthy(prop["s"])) {  // x and y stored apart
    for (const char* axis : {"x", "y"}) {
      std::vector<double> v = model::valueAtFrame(prop[axis], frame);
      values.push_back(v.empty() ? 0 : v.front());
      animated = animated || model::isAnimated(prop[axis]);
      keyed = keyed || keyedAt(prop[axis], frame);
    }
  } else if (prop.is_object()) {
    values = model::valueAtFrame(prop, frame);
    animated = model::isAnimated(prop);
    keyed = keyedAt(prop, frame);
  } else {
    // Values for a property that is not stored: 100 percent for scale and opacity, 0 for the
    // others. Rotation gets two zeros here, but its count of 1 keeps only the first.
    values = key == "s"   ? std::vector<double>{100, 100}
             : key == "o" ? std::vector<double>{100}
                          : std::vector<double>{0, 0};
  }
  return Value::object({{"key", key},
                        {"components", components(values, count)},
                        {"animated", animated},
                        {"keyed", keyed}});
}

// Reads the composition being edited through in.view(), except for the stage background, which
// comes from the editor state.
Value projectPanel(const Instance& in) {
  const Value& view = in.view();
  // A setting that is not a number gives a null value and an empty text.
  auto field = [&](const char* k) {
    return Value::object(
        {{"value", numberOrNull(view[k])},
         {"text", view[k].is_number() ? model::fieldText(view[k].as_number()) : std::string()}});
  };
  return Value::object({{"name", view["nm"].is_string() ? view["nm"] : Value("")},
                        {"w", field("w")},
                        {"h", field("h")},
                        {"fr", field("fr")},
                        {"op", field("op")},
                        {"stageBg", in.state.stageBg}});
}

// Each layer the primary layer may take as its matte source, in stacking order.
template <typename Each>
void forEachMatteCandidate(const Instance& in, Each each) {
  // Without a primary layer, or with one that is not in the current list, `index` is empty and the
  // loop condition ends the loop before its first step, so callers get no candidates and need no
  // check of their own.
  auto id = in.primary();
  auto index = id ? in.layerIndex(*id) : std::nullopt;
  const Value& layers = in.layers();
  for (std::size_t i = 0; index && i < layers.size(); ++i)
    if (i != *index && model::canBeMatteSource(layers, *index, i)) each(layers[i]);
}

// A layer without an id is reported as 0; the number is a double because that is how values hold
// numbers.
double candidateId(const Value& layer) {
  return static_cast<double>(model::layerIdOf(layer).value_or(0));
}

// The candidates' ids and names folded into a short text (FNV-1a): the panel asks for the
// list itself, which grows with the composition, only when this changes.
std::string matteCandidatesKey(const Instance& in) {
  // Starts from the 64-bit FNV offset basis and multiplies by the FNV prime. The arithmetic is
  // unsigned, so its overflow wraps modulo 2^64, as the hash requires.
  std::uint64_t hash = 14695981039346656037ull;
  // The extra round after each piece makes its end part of the hash, so "ab" followed by "c" folds
  // differently from "a" followed by "bc".
  auto fold = [&](std::string_view bytes) {
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    hash = (hash ^ 0xff) * 1099511628211ull;  // a separator no text byte equals
  };
  std::size_t count = 0;
  // Folding follows stacking order, so a reordering changes the key just as a rename does.
  forEachMatteCandidate(in, [&](const Value& layer) {
    double id = candidateId(layer);
    // Hashes the raw bytes of the double, so the key depends on the machine's byte order; it is
    // meant for comparing with an earlier key, not for storing.
    fold(std::string_view(reinterpret_cast<const char*>(&id), sizeof id));
    fold(layer["nm"].as_string());
    ++count;
  });
  // Long enough for the longest result: 20 digits of a 64-bit count, the colon, 16 hex digits and
  // the terminating zero make 38.
  char text[40];
  std::snprintf(text, sizeof text, "%zu:%016llx", count, static_cast<unsigned long long>(hash));
  return text;
}

// The track matte controls: the mode, the source (a `tp` naming no layer is reported as
// missing) and the key of the candidate list.
Value matteOf(const Instance& in, const Value& layer, LayerId id) {
  // `id` must name a layer of in.layers(), since the index found for it is dereferenced once the
  // layer has a matte mode.
  const Value& layers = in.layers();
  auto index = in.layerIndex(id);
  int mode = model::matteModeOf(layer);
  // At most one of the two is set. Both stay null without a matte mode, and also when no source is
  // found and "tp" holds no number.
  Value source, missing;
  if (mode) {
    if (auto s = model::matteSourceIndex(layers, *index))
      source = Value(candidateId(layers[*s]));
    else if (layer["tp"].is_number())
      missing = layer["tp"];
  }
  return Value::object({{"mode", static_cast<double>(mode)},
                        {"source", source},
                        {"missing", missing},
                        {"candidatesKey", matteCandidatesKey(in)}});
}

// Walks the same candidates in the same order as matteCandidatesKey, so an unchanged key stands
// for an unchanged list. A field shown here but not folded there would go stale in the panel.
Value matteCandidates(const Instance& in) {
  json::ArrayBuilder candidates;
  forEachMatteCandidate(in, [&](const Value& layer) {
    candidates.push(Value::object(
        {{"id", candidateId(layer)}, {"name", layer["nm"].is_string() ? layer["nm"] : Value("")}}));
  });
  return candidates.build();
}

// Collects all controls of one layer at a single frame, read once at the top so that each value
// and its keyed flag refer to the same moment.
Value layerPanel(const Instance& in, const Value& layer, LayerId id) {
  double frame = in.frame();
  const Value& ks = layer["ks"];
  json::ArrayBuilder transform;
  // The order of the keys is the order of the controls in the answer; each entry also carries its
  // key.
  for (const char* key : {"p", "a", "s", "r", "o"}) transform.push(transformField(ks, key, frame));
  auto timing = [&](const char* k) {
    return Value::object(
        {{"value", numberOrNull(layer[k])},
         {"text", layer[k].is_number() ? model::fieldText(layer[k].as_number()) : std::string()}});
  };
  auto number = [](double v) {
    return Value::object({{"value", v}, {"text", model::fieldText(v)}});
  };
  // Both stay null unless the layer is of that kind, and `text` also when no text document is
  // found for the frame.
  Value text, precomp;
  if (model::layerKind(layer) == model::kText) {
    if (auto doc = model::textDocAtFrame(layer, frame, true)) {
      double size = model::numberOr((*doc)["s"], 0);
      // Without a stored line height, 1.2 times the size is shown: size 50 gives 60.
      double lh = (*doc)["lh"].is_number() ? (*doc)["lh"].as_number() : 1.2 * size;
      // A stored "ls" wins. Otherwise tracking "tr", counted in thousandths of the size, is
      // converted: 100 at size 50 gives 100 * 50 / 1000 = 5.
      double spacing = (*doc)["ls"].is_number() ? (*doc)["ls"].as_number()
                                                : model::numberOr((*doc)["tr"], 0) * size / 1000;
      // Up to four components: the fourth, if there, is the alpha and is clamped to 0..1. With
      // three or fewer the alpha is 1, and with none the default text colour is shown.
      std::vector<double> fc;
      for (const Value& c : (*doc)["fc"].items()) fc.push_back(c.as_number());
      text =
          Value::object({{"content", (*doc)["t"].is_string() ? (*doc)["t"] : Value("")},
                         {"letterSpacing", number(spacing)},
                         {"align", model::numberOr((*doc)["j"], 0)},
                         {"color", model::colorToHex(fc.empty() ? model::defaultTextColor() : fc)},
                         {"alpha", fc.size() > 3 ? std::clamp(fc[3], 0.0, 1.0) : 1.0},
                         {"size", number(size)},
                         {"lineHeight", number(lh)},
                         {"animated", model::isTextAnimated(layer)},
                         {"keyed", textKeyedAt(layer, frame)},
                         {"font", textFontControls(in.documentProject(), *doc)},
                         {"stroke", strokeOf(*doc)}});
    }
  }
  if (model::layerKind(layer) == model::kPrecomp) {
    // Guards all the remap fields: when the remap is not editable, "tm" is not evaluated, seconds
    // is 0, and animated and keyed are false even if "tm" holds something.
    bool remap = model::hasEditableTimeRemap(layer);
    std::vector<double> v = remap ? model::valueAtFrame(layer["tm"], frame) : std::vector<double>{};
    precomp = Value::object({{"remap", remap},
                             {"seconds", number(v.empty() ? 0 : v.front())},
                             {"animated", remap && model::isAnimated(layer["tm"])},
                             {"keyed", remap && keyedAt(layer["tm"], frame)},
                             {"assetPaints", assetPaintControls(in, layer, frame)}});
  }
  // Most entries are read from the layer; the matte also needs its neighbours in the stack, and
  // the scale link is asked from the instance by id.
  return Value::object({{"id", static_cast<double>(id)},
                        {"name", layer["nm"].is_string() ? layer["nm"] : Value("")},
                        {"type", static_cast<double>(model::layerKind(layer))},
                        {"text", text},
                        {"precomp", precomp},
                        {"matte", matteOf(in, layer, id)},
                        {"geometry", geometryPanel(layer, frame)},
                        {"appearance", appearancePanel(layer, frame)},
                        {"shapeEffects", shapeEffectsPanel(layer, frame)},
                        {"masks", masksPanel(layer, frame)},
                        {"effects", effectsPanel(layer)},
                        {"locked", layer["locked"].as_bool(false)},
                        {"scaleLinked", in.scaleLinked(id)},
                        {"ip", timing("ip")},
                        {"op", timing("op")},
                        {"transform", transform.build()}});
}

// The composition's frame count changed from `oldOp` to `op`: layers that
// ended with it follow; a layer starting at or after the new end keeps one
// frame, so that no layer is left with op <= ip.
Value withCompositionEnd(const Value& view, double oldOp, double op) {
  // With an old end of 100 and a new one of 60, a layer from 20 to 100 becomes 20 to 60, one from
  // 80 to 100 becomes 80 to 81, and one from 0 to 90 is left alone because it did not end with the
  // composition. With a new end of 150 the first becomes 20 to 150.
  Value layers = view["layers"];
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const Value& layer = layers[i];
    // Only an exact match counts as having ended with the composition; a layer whose "op" is
    // missing or differs even slightly keeps its range.
    if (!(layer["op"] == Value(oldOp))) continue;
    double ip = model::numberOr(layer["ip"], 0);
    layers = layers.set(i, layer.set("op", std::max(op, ip + 1)));
  }
  // The end and the adjusted layers go into one value, so that a single change carries both.
  return view.set("op", op).set("layers", layers);
}

}  // namespace

void registerPanelCommands(CommandRegistry& r) {
  query(r, "propertyPanel",
        "What the property panel shows: the primary layer's controls at the current frame, or "
        "the project settings without a selection.",
        field::object({}), "PropertyPanelView", [](Instance& in, const Value&) {
          // Checked first, because everything below reads the active document's composition.
          if (!in.activeDocument()) return noDocument();
          auto id = in.primary();
          const Value* layer = in.primaryLayer();
          // `id` is dereferenced only when a primary layer was found; without one, "layer" is null
          // and the panel falls back on "project", which is sent in both cases.
          return Outcome::ok(
              Value::object({{"project", projectPanel(in)},
                             {"layer", layer ? layerPanel(in, *layer, *id) : Value()}}));
        });

  query(r, "matteCandidates",
        "The layers the primary layer may choose as its track matte source, in stacking order.",
        field::object({}), "Array<{ id: number; name: string }>", [](Instance& in, const Value&) {
          if (!in.activeDocument()) return noDocument();
          return Outcome::ok(matteCandidates(in));
        });

  query(r, "numberField",
        "A number field's rule on leaving it: commit the typed text when it is a finite number "
        "that differs from the value when editing began.",
        field::object({{"typed", field::text("The text in the field.", 4096)},
                       {"startText", field::text("The text when editing began.", 4096)},
                       {"start", field::number("The value when editing began.", -1e300, 1e300)}}),
        "{ commit: boolean; value: number | null }", [](Instance&, const Value& input) {
          // Only decides and changes nothing; the caller sends the edit itself. An empty result
          // becomes commit = false with a null value.
          auto v = model::fieldCommit(input["typed"].as_string(), input["startText"].as_string(),
                                      input["start"].as_number());
          return Outcome::ok(
              Value::object({{"commit", v.has_value()}, {"value", v ? Value(*v) : Value()}}));
        });

  action(r, "setProjectName", "Renames the composition being edited.",
         field::object({{"name", field::text("The name.", 4096)}}), "{}",
         [](Instance& in, const Value& input) {
           if (!in.activeDocument()) return noDocument();
           Value name = input["name"];
           CommitOptions options;
           // A fixed key, so that successive names typed into the field belong together for undo.
           // The two flags after it declare that the edit leaves layer order and images alone;
           // they hold as long as the function below writes nothing but the name.
           options.mergeKey = "proj:nm";
           options.sameLayerOrder = true;
           options.imagesUntouched = true;
           in.change(
               [&](const Value& view) -> std::optional<Value> {
                 // Returning nullopt means no change, so confirming the same name does not produce
                 // a new version of the composition.
                 if (view["nm"] == name) return std::nullopt;
                 return view.set("nm", name);
               },
               options);
           return Outcome::ok();
         });

  action(r, "setProjectSetting",
         "Sets the composition's width, height, frame rate or total frames (values <= 0 are "
         "ignored); layers that ended with the composition follow a new frame count.",
         field::object({{"field", field::enumeration("Setting.", {"w", "h", "fr", "op"})},
                        {"value", field::number("New value.", -1e12, 1e12)}}),
         "{ ignored: boolean }", [](Instance& in, const Value& input) {
           if (!in.activeDocument()) return noDocument();
           std::string key(input["field"].as_string());
           double value = input["value"].as_number();
           // The negated comparison catches zero, negatives and NaN alike. They are answered as
           // ignored and not as a failure.
           if (!(value > 0)) return Outcome::ok(Value::object({{"ignored", true}}));
           CommitOptions options;
           // Each setting has its own key, such as "proj:w" or "proj:h", so typing a width and
           // then a height does not merge into one step.
           options.mergeKey = "proj:" + key;
           // Also true for a new frame count: it moves the out points of layers but neither
           // reorders them nor touches images.
           options.sameLayerOrder = true;
           options.imagesUntouched = true;
           bool committed = in.change(
               [&](const Value& view) -> std::optional<Value> {
                 if (view[key] == Value(value)) return std::nullopt;
                 if (key != "op") return view.set(key, value);
                 // The new end must lie beyond the composition's start: with a start of 10, the
                 // value 8 passes the check for being positive but is ignored here.
                 double ip = model::numberOr(view["ip"], 0);
                 if (!(value > ip)) return std::nullopt;  // an empty composition
                 // Should the composition have no "op", the new value also stands in as the old
                 // end, so only layers already ending there match and they keep their range.
                 return withCompositionEnd(view, model::numberOr(view["op"], value), value);
               },
               options);
           // Runs after the change because duration() has to reflect the new end. Frames count
           // from 0, so a duration of 60 has 59 as its last frame and a playhead at 80 moves to
           // 59. The maximum with 0 covers a duration of 0.
           if (committed && key == "op") {
             int last = std::max(0, in.duration() - 1);
             if (in.state.playheadFrame > last) {
               in.state.playheadFrame = last;
               // The playhead is set outside in.change(), so this step has to report itself.
               in.touch();
             }
           }
           return Outcome::ok(Value::object({{"ignored", !committed}}));
         });

  action(r, "setLayerTiming",
         "Sets a layer's start or end frame from the panel (rounded; ignored outside the "
         "composition or when the range would be empty); keys stay where they are.",
         field::object({{"id", field::layerId()},
                        {"field", field::enumeration("Which end.", {"ip", "op"})},
                        {"value", field::number("Frame.", -1e12, 1e12)}}),
         "{ ignored: boolean }", [](Instance& in, const Value& input) {
           LayerId id = idOf(input["id"]);
           const Value* layer = in.findLayer(id);
           if (!layer) return layerNotFound(id);
           std::string key(input["field"].as_string());
           // Rounded before the limits are tested, so with an end of 100 a typed 100.4 counts as
           // 100 and is accepted, while 100.6 becomes 101 and is ignored.
           double v = std::round(input["value"].as_number());
           // The allowed range includes both limits: a composition starting at 0 with 100 frames
           // accepts 0 to 100.
           double cip = model::numberOr(in.view()["ip"], 0), cop = cip + in.duration();
           // A missing end of the layer is taken from the composition. The chosen one is then
           // overwritten with the new value, so the pair holds the range as it would be after the
           // edit.
           double ip = model::numberOr((*layer)["ip"], cip),
                  op = model::numberOr((*layer)["op"], cop);
           (key == "ip" ? ip : op) = v;
           Value ignored = Value::object({{"ignored", true}});
           // Tests the resulting range as a whole: for a layer from 20 to 50, a new start of 50
           // would leave no frame and is ignored.
           if (v < cip || v > cop || !(ip < op)) return Outcome::ok(ignored);
           // The false asks for a trim, which is what leaves the keys in place. The merge key
           // holds the layer and the end, for example "timing:7:ip", so start and end edits stay
           // separate undo steps.
           Outcome done =
               setLayerTimeRanges(in, {{id, ip, op, false}}, "timing:" + idString(id) + ":" + key);
           // A failure is passed on before the answer is read, since "ids" is expected only in a
           // success.
           if (done.failed()) return done;
           // No ids back means that the layer was skipped, as happens to a locked one, and the
           // panel learns that its value was not taken.
           return Outcome::ok(Value::object({{"ignored", done.value["ids"].empty()}}));
         });
}

}  // namespace qm::core
