/*
 * Turns one stored layer into the JSON object an agent reads, and gives other tools single entries
 * of it through the same helpers, so both answers have the same form. layerDetail starts from the
 * layer's summary members and passes one growing member list through the section helpers; sections
 * such as text, image and path add nothing when the layer has no such content. Current values are
 * sampled at the requested frame, while key lists go through keyPage, which cuts them to a page.
 * Effects, tracks and masks each have their own offset, and the key offset is shared by all key
 * lists. Shape layers are also walked recursively, filling three lists in an Appearance that share
 * one window.
 */
#include "engine/agent/layer_detail.h"

#include <cmath>

#include "engine/agent/kinds.h"
#include "engine/agent/properties.h"
#include "engine/core/instance.h"
#include "engine/model/colors.h"
#include "engine/model/effects.h"
#include "engine/model/gradients.h"
#include "engine/model/json_access.h"
#include "engine/model/keyframes.h"
#include "engine/model/layers.h"
#include "engine/model/masks.h"
#include "engine/model/mattes.h"
#include "engine/model/path_property.h"
#include "engine/model/property_path.h"
#include "engine/model/shape_items.h"
#include "engine/model/text_keys.h"
#include "engine/model/tracks.h"

namespace qm::agent {

namespace {

using Members = std::vector<json::Member>;

// Appends without looking for an existing key, so each section must use names no other section
// writes; the order of calls is the order of the members.
void put(Members& m, std::string_view key, Value v) { m.push_back({Value(key), std::move(v)}); }

// Takes a pointer so that the result of a lookup can be passed straight in: a property that was
// not found counts as not keyed.
bool keyed(const Value* prop) { return prop && model::truthy((*prop)["a"]); }

// Unwraps a list holding a single number, so [50] becomes 50, while [50, 60], an empty list and
// non-list values come back unchanged.
Value numberOrList(const Value& v) {
  if (v.is_array() && v.size() == 1 && v[0].is_number()) return v[0];
  return v;
}

// A sampled value: one number for a one-component property, else the list.
Value sampled(const Value& prop, double frame) {
  return numberOrList(model::valueAtFrameJson(prop, frame));
}

// Reduces a key's two handles to four numbers. A handle component may be stored as a number or as
// a list with one entry per dimension; of a list only the first entry is read. Absent handles fall
// back to (0, 0) and (1, 1), which describe a straight line, that is, linear easing.
Value keyEasing(const Value& key) {
  if (model::isHoldKey(key)) return Value("hold");
  auto first = [](const Value& v, double fallback) {
    if (v.is_number()) return v.as_number();
    if (v.is_array() && !v.empty() && v[0].is_number()) return v[0].as_number();
    return fallback;
  };
  const Value& o = key["o"];
  const Value& i = key["i"];
  return Value::object({{"x1", first(o["x"], 0)},
                        {"y1", first(o["y"], 0)},
                        {"x2", first(i["x"], 1)},
                        {"y2", first(i["y"], 1)}});
}

// {keyframeCount, keys} of a property, the keys paged; `convert` maps a key's value.
template <typename Convert>
void keyPage(Members& m, const Value& prop, double offset, Convert convert) {
  // An unanimated property has no key list to index, so null stands in for it and the count below
  // is forced to 0; the reply then still has both members, with an empty list.
  const Value& keys = model::isAnimated(prop) ? model::keysOf(prop) : Value::null_value();
  std::size_t count = model::isAnimated(prop) ? keys.size() : 0;
  Page p = page(count, offset);
  json::ArrayBuilder list(p.end - p.begin);
  for (std::size_t k = p.begin; k < p.end; ++k)
    list.push(Value::object({{"frame", model::keyTime(keys[k])},
                             {"value", convert(numberOrList(keys[k]["s"]))},
                             {"easing", keyEasing(keys[k])}}));
  // Counts all keys of the property, not just those on this page, so that a reader can tell
  // whether to ask again with a higher offset.
  put(m, "keyframeCount", static_cast<double>(count));
  put(m, "keys", list.build());
}

// The converter for properties whose key values are shown as stored; effect parameters pass
// effectValue to keyPage instead.
Value identity(const Value& v) { return v; }

// The same key offset applies to every transform property, so one request moves all their key
// lists forward together, whatever their lengths.
Value properties(const Value& layer, double frame, double keyOffset) {
  Members out;
  for (const TransformProperty& p : transformProperties(layer)) {
    Members entry;
    put(entry, "value", sampled(*p.property, frame));
    keyPage(entry, *p.property, keyOffset, identity);
    put(out, p.name, Value::object(std::move(entry)));
  }
  return Value::object(std::move(out));
}

// Gives null for anything with fewer than three components, so an absent or malformed colour does
// not turn into a made-up one.
Value hex(const Value& colour) {
  std::vector<double> c = model::numbersOf(colour);
  if (c.size() < 3) return Value();
  return Value(model::colorToHex(c));
}

// Trims the noise that dividing by a stored scale leaves in the last binary digits; eight decimals
// are kept, so 1/3 reads 0.33333333.
double round8(double v) { return std::round(v * 1e8) / 1e8; }

// An effect parameter's value as the agent reads it.
Value effectValue(const model::EffectParameter& def, const Value& stored) {
  // This test comes first because a colour is a list of components, and the code below would keep
  // only its first number.
  if (def.type == 2) return hex(stored);
  // Both forms occur: keyPage has already unwrapped one-number lists, while a value sampled at a
  // frame can still arrive as a list.
  double n = stored.is_array() && !stored.empty() ? stored[0].as_number() : stored.as_number();
  if (!def.options.empty()) {
    // Only the whole numbers 1 to 3 have a name. Anything else, such as 4 or 2.5, is returned as
    // the plain number instead of being forced onto an option.
    if (n >= 1 && n <= 3 && n == std::floor(n)) return Value(model::blurDirectionName(n));
    return Value(n);
  }
  // Converts from the stored unit to the one the agent sees: with a storedScale of 100, a stored
  // 50 reads 0.5. The result is a single number even if a list was stored.
  if (def.storedScale != 1) return Value(round8(n / def.storedScale));
  return numberOrList(stored);
}

// Pairs the effect's definition with its stored record. effect.index is the position in the
// layer's `ef` list, and definition parameter i describes entry i of the record's own `ef` list,
// so the two must stay in the same order.
Value effectRecordDetail(const Value& layer, const model::LayerEffect& effect, double frame,
                         double keyOffset) {
  const Value& record = layer["ef"][effect.index];
  Members params;
  const auto& defs = effect.definition->parameters;
  for (std::size_t i = 0; i < defs.size(); ++i) {
    // A parameter without a key has no name to be listed under. It is skipped here and not removed
    // from the definitions, because i must keep matching the stored position.
    if (defs[i].key.empty()) continue;
    const Value& v = record["ef"][i]["v"];
    Members entry;
    // A value that is not an editable property is still listed by name, but without value or keys,
    // so the agent learns that it exists and cannot be set.
    if (!model::isEditableProperty(v)) {
      put(entry, "editable", false);
    } else {
      const model::EffectParameter& def = defs[i];
      put(entry, "value", effectValue(def, model::valueAtFrameJson(v, frame)));
      // An option parameter that has keys is reported as not editable, although its current value
      // and its keys are still shown.
      put(entry, "editable", def.options.empty() || !keyed(&v));
      keyPage(entry, v, keyOffset, [&](const Value& s) { return effectValue(def, s); });
    }
    put(params, defs[i].key, Value::object(std::move(entry)));
  }
  return Value::object({{"effectIndex", static_cast<double>(effect.index)},
                        {"kind", effect.definition->kind},
                        {"enabled", record["en"].as_number(1) != 0},
                        {"parameters", Value::object(std::move(params))}});
}

// Returns the offset of the next page instead of adding it as tracks and masks do; layerDetail
// writes it as nextEffectOffset. Two offsets are at work: o.effect picks the effects, and
// o.keyframe picks the keys inside each parameter.
Value effects(const Value& layer, double frame, const DetailOffsets& o, Members& out) {
  std::vector<model::LayerEffect> list = model::listLayerEffects(layer);
  Page p = page(list.size(), o.effect);
  json::ArrayBuilder b;
  for (std::size_t e = p.begin; e < p.end; ++e)
    b.push(effectRecordDetail(layer, list[e], frame, o.keyframe));
  put(out, "effects", b.build());
  put(out, "effectCount", static_cast<double>(list.size()));
  return p.next;
}

void tracks(const Instance& in, const Value& layer, const DetailOffsets& o, Members& out) {
  std::vector<model::Track> list = model::trackList(layer);
  Page p = page(list.size(), o.track);
  json::ArrayBuilder b;
  for (std::size_t t = p.begin; t < p.end; ++t) {
    const Value* prop = model::propertyAt(layer, list[t].key);
    // A track whose path finds no property, or one without keys, gets a count of 0. The loop over
    // frames relies on this, since it dereferences prop without checking it again.
    std::size_t count = prop && model::isAnimated(*prop) ? model::keysOf(*prop).size() : 0;
    Page kp = page(count, o.keyframe);
    json::ArrayBuilder frames;
    for (std::size_t k = kp.begin; k < kp.end; ++k)
      frames.push(Value(model::keyTime(model::keysOf(*prop)[k])));
    b.push(Value::object({{"track", list[t].key},
                          {"label", list[t].label},
                          {"visible", trackVisible(in, layer, list[t].key)},
                          {"keyframeCount", static_cast<double>(count)},
                          {"frames", frames.build()}}));
  }
  put(out, "timelineTracks", b.build());
  put(out, "nextTrackOffset", p.next);
}

// The name alone is not enough: a mask of the same name on any layer that is not of type 2, the
// image type, is an ordinary mask. The fallback of -1 keeps a layer without a type from matching.
bool isCropMask(const Value& layer, const Value& mask) {
  return model::numberOr(layer["ty"], -1) == 2 && mask["nm"].as_string() == model::kCropMaskName;
}

// A mask without a mode letter reads as "add", whereas a letter outside the table reads as
// "unknown", so an unfamiliar mode is not mistaken for the default.
const char* maskModeName(const Value& mode) {
  if (!mode.is_string()) return "add";
  static const std::pair<std::string_view, const char*> names[] = {
      {"a", "add"},    {"s", "subtract"},   {"i", "intersect"}, {"l", "lighten"},
      {"d", "darken"}, {"f", "difference"}, {"n", "none"}};
  for (const auto& [letter, name] : names)
    if (mode.as_string() == letter) return name;
  return "unknown";
}

// The first stored path value of a mask (static, or the first key's start).
const Value& firstPathValue(const Value& pt) {
  const Value& k = pt["k"];
  // When the path has keys, `k` is the key list and not a shape, so the shape is taken from the
  // first key's start value, which may be wrapped in a list or stored bare.
  if (model::truthy(pt["a"]) && k.is_array() && !k.empty()) {
    const Value& s = k[0]["s"];
    return s.is_array() ? s[0] : s;
  }
  return k;
}

// index is the position in masksProperties with crop masks counted in, and it is reported
// unchanged as maskIndex, so it can be handed back to maskSummary.
Value maskRecordSummary(const Value& layer, std::size_t index, double frame) {
  const Value& mask = layer["masksProperties"][index];
  Members m;
  put(m, "maskIndex", static_cast<double>(index));
  if (mask["nm"].is_string()) put(m, "name", firstCharacters(mask["nm"].as_string(), 140));
  put(m, "mode", maskModeName(mask["mode"]));
  put(m, "inverted", model::truthy(mask["inv"]));
  // Missing properties read as their neutral values: full opacity (100) and no expansion (0).
  put(m, "opacity", mask.contains("o") ? sampled(mask["o"], frame) : Value(100));
  put(m, "expansion", mask.contains("x") ? sampled(mask["x"], frame) : Value(0));
  // The outline describes the first stored shape and not the shape at `frame`, unlike the opacity
  // and expansion above.
  const Value& first = firstPathValue(mask["pt"]);
  // Without a vertex list the outline is left out. Otherwise `closed` is false only when the
  // stored flag is an explicit boolean false; a missing or non-boolean flag counts as closed.
  if (first["v"].is_array())
    put(m, "outline",
        Value::object({{"vertexCount", static_cast<double>(first["v"].size())},
                       {"closed", first["c"].as_bool(true) || !first["c"].is_bool()}}));
  // Names the parts that have keys, since the values above show one moment only and the keys
  // themselves are not listed here.
  json::ArrayBuilder animated;
  if (keyed(mask.find("pt"))) animated.push(Value("outline"));
  if (keyed(mask.find("o"))) animated.push(Value("opacity"));
  if (keyed(mask.find("x"))) animated.push(Value("expansion"));
  put(m, "animated", animated.build());
  return Value::object(std::move(m));
}

void masks(const Value& layer, double frame, const DetailOffsets& o, Members& out) {
  const Value& all = layer["masksProperties"];
  // Holds original positions, so hiding the crop mask does not renumber the others: with a crop
  // mask at 0 and ordinary masks at 1 and 2, maskCount is 2 and the maskIndex values are 1 and 2.
  // The page offset counts entries of this filtered list.
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (!isCropMask(layer, all[i])) shown.push_back(i);
  Page p = page(shown.size(), o.mask);
  json::ArrayBuilder b;
  for (std::size_t s = p.begin; s < p.end; ++s) b.push(maskRecordSummary(layer, shown[s], frame));
  put(out, "masks", b.build());
  put(out, "maskCount", static_cast<double>(shown.size()));
  put(out, "nextMaskOffset", p.next);
}

Value trackMatte(const Instance& in, const Value& layer) {
  int tt = model::matteModeOf(layer);
  if (tt <= 0) return Value();
  static const char* modes[] = {"", "alpha", "alphaInverted", "luma", "lumaInverted"};
  const Value* source = model::matteSourceOf(in.view(), model::layerIdOf(layer).value_or(0));
  // Prefers the id of the layer actually found as the source. If none is found, the number stored
  // in `tp` is reported as it stands, and null if there is none.
  Value sourceId = source ? (*source)["ind"] : layer["tp"].is_number() ? layer["tp"] : Value();
  return Value::object({{"mode", tt <= 4 ? modes[tt] : "unknown"}, {"sourceLayerId", sourceId}});
}

Value gradientSummary(const Value& item) {
  const char* kind = model::numberOr(item["t"], 1) == 2 ? "radial" : "linear";
  auto g = model::readGradient(item);
  // A gradient that readGradient cannot interpret still reports its kind, taken from the raw item,
  // and is marked not editable; its stops and end points are left out.
  if (!g) return Value::object({{"kind", kind}, {"editable", false}});
  json::ArrayBuilder stops;
  // Stop opacity is turned into a percentage, so an alpha of 0.25 reads 25, while the offset is
  // passed on as readGradient gives it.
  for (const model::GradientStop& s : g->stops)
    stops.push(Value::object({{"offset", s.pos},
                              {"color", model::colorToHex({s.color[0], s.color[1], s.color[2]})},
                              {"opacity", s.alpha * 100}}));
  return Value::object({{"kind", g->t == 2 ? "radial" : "linear"},
                        {"editable", true},
                        {"start", Value::array({g->s[0], g->s[1]})},
                        {"end", Value::array({g->e[0], g->e[1]})},
                        {"stops", stops.build()}});
}

// A static solid colour as #RRGGBB, or null.
Value staticColour(const Value& item) {
  const Value& c = item["c"];
  // A keyed colour has no single static value, so it gives null, and the callers then leave the
  // colour member out.
  if (model::truthy(c["a"])) return Value();
  return hex(c["k"]);
}

// Adds the shortcut colour and stroke members for a layer that editableShapeLayer accepts; other
// layers get none of them. The fill and stroke it returns are positions in the list from
// editableItems, so both must be read from the same layer.
void simpleShape(const Value& layer, double frame, Members& out) {
  auto shape = model::editableShapeLayer(layer);
  if (!shape) return;
  const Value& items = model::editableItems(layer);
  if (shape->fill) {
    const Value& fill = items[*shape->fill];
    // Whatever is not a plain "fl" fill is read as a gradient; the stroke below is split the same
    // way on "st".
    if (fill["ty"].as_string() == "fl") {
      Value c = staticColour(fill);
      if (!c.is_null()) put(out, "color", c);
    } else {
      put(out, "fillGradient", gradientSummary(fill));
    }
  }
  if (shape->stroke) {
    const Value& stroke = items[*shape->stroke];
    if (stroke["ty"].as_string() == "st") {
      Value c = staticColour(stroke);
      if (!c.is_null()) put(out, "strokeColor", c);
    } else {
      put(out, "strokeGradient", gradientSummary(stroke));
    }
    if (stroke.contains("w")) put(out, "strokeWidth", sampled(stroke["w"], frame));
  }
}

// Adds `path` only if the layer has a single path property, that property resolves, and a shape
// can be read at the frame; if any step fails the member is absent, not null. Unlike a mask's
// outline, this shape is taken at the requested frame.
void pathInfo(const Value& layer, double frame, Members& out) {
  auto path = model::singlePathPropertyPath(layer);
  if (!path) return;
  const Value* prop = model::propertyAt(layer, *path);
  if (!prop) return;
  auto shape = model::pathAtFrame(*prop, frame);
  if (!shape) return;
  put(out, "path",
      Value::object(
          {{"closed", shape->closed}, {"vertexCount", static_cast<double>(shape->v.size())}}));
}

// Only `text` is lowered, so `word` must be given in lower case. The cast to unsigned char is
// needed because std::tolower is undefined for negative values, which bytes above 127 can be where
// char is signed.
bool containsNoCase(std::string_view text, std::string_view word) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(word) != std::string::npos;
}

// The style of a text document as the agent reads it: the font record's
// family, weight and slant, spacing, alignment and colours.
Value styleOf(const Instance& in, const Value& d) {
  double size = model::numberOr(d["s"], 0);
  const Value* font = nullptr;
  // The loop runs to the end, so if several records share the name, the last one is used. With no
  // match, the family falls back to the document's own font name and the weight to 400.
  for (const Value& f : in.documentProject()["fonts"]["list"].items())
    if (f["fName"] == d["f"]) font = &f;
  std::string_view style = font ? (*font)["fStyle"].as_string() : std::string_view();
  // A numeric weight in the record wins. Otherwise the style name decides: any name containing
  // "bold", such as "SemiBold", gives 700, and the rest give 400. A weight stored as text can
  // still replace this guess below.
  double weight = font && (*font)["fWeight"].is_number() ? (*font)["fWeight"].as_number()
                  : containsNoCase(style, "bold")        ? 700
                                                         : 400;
  if (font && (*font)["fWeight"].is_string()) {
    // Weights are stored as text ("700") by some exporters.
    std::string w((*font)["fWeight"].as_string());
    char* end = nullptr;
    double parsed = std::strtod(w.c_str(), &end);
    // Accepted only if the whole string was consumed: "700" gives 700, while "700x" or an empty
    // string leaves the weight guessed from the style name.
    if (end && *end == 0 && !w.empty()) weight = parsed;
  }
  int j = model::intOr(d["j"], 0);
  Members style_;
  put(style_, "family", font && (*font)["fFamily"].is_string() ? (*font)["fFamily"] : d["f"]);
  put(style_, "weight", weight);
  put(style_, "italic", containsNoCase(style, "italic") || containsNoCase(style, "oblique"));
  // Without a stored line height, 1.2 times the font size is reported: 60 for a size of 50.
  put(style_, "lineHeight", d["lh"].is_number() ? d["lh"] : Value(1.2 * size));
  // Without a stored `ls`, spacing is worked out from `tr`, counted in thousandths of the font
  // size: a `tr` of 100 at size 50 gives 5.
  put(style_, "letterSpacing",
      d["ls"].is_number() ? d["ls"] : Value(model::numberOr(d["tr"], 0) * size / 1000));
  put(style_, "align", j == 1 ? "right" : j == 2 ? "center" : "left");
  put(style_, "color", hex(d["fc"]));
  // strokeColor is present only when the document has one, but strokeWidth is written in every
  // case, as 0 if no number is stored.
  if (d.contains("sc")) put(style_, "strokeColor", hex(d["sc"]));
  put(style_, "strokeWidth", d["sw"].is_number() ? d["sw"] : Value(0));
  return Value::object(std::move(style_));
}

void textInfo(const Instance& in, const Value& layer, double frame, Members& out) {
  if (model::numberOr(layer["ty"], -1) != 5) return;
  // A parent or a matte moves or masks the text but does not change its
  // document: grouped text must read back what update_layer wrote into it.
  auto doc = model::textDocAtFrame(layer, frame, true);
  if (!doc) return;
  const Value& d = *doc;
  // The limit counts characters, not bytes, so long text in any script is cut at the same length
  // and never inside a character.
  put(out, "text", firstCharacters(d["t"].as_string(), 2000));
  put(out, "fontSize", d["s"]);
  put(out, "textStyle", styleOf(in, d));
}

void imageInfo(const Instance& in, const Value& layer, Members& out) {
  if (model::numberOr(layer["ty"], -1) != 2) return;
  put(out, "image", imageSummary(in, layer));
}

// Null unless the layer is a single editable shape whose geometry item is a star or polygon, a
// rectangle or an ellipse.
Value geometry(const Value& layer, double frame) {
  auto shape = model::editableShapeLayer(layer);
  if (!shape) return Value();
  const Value& item = model::editableItems(layer)[shape->geometry];
  std::string_view ty = item["ty"].as_string();
  // Gives null for a setting the item lacks, so the reply keeps the same members for a given
  // shape, whether or not they are stored.
  auto at = [&](const char* key) {
    return item.contains(key) ? sampled(item[key], frame) : Value();
  };
  if (ty == "sr") {
    // A missing `sy` counts as a star. A polygon has no inner radius, so that member is null for
    // it even if the item stores one.
    bool star = model::numberOr(item["sy"], 1) == 1;
    return Value::object({{"shape", star ? "star" : "polygon"},
                          {"points", at("pt")},
                          {"outerRadius", at("or")},
                          {"innerRadius", star ? at("ir") : Value()}});
  }
  if (ty == "rc" || ty == "el")
    return Value::object({{"shape", ty == "rc" ? "rect" : "ellipse"},
                          {"size", at("s")},
                          {"cornerRadius", ty == "rc" ? at("r") : Value()}});
  return Value();
}

// The appearance lists, walked depth first through the groups.
struct Appearance {
  json::ArrayBuilder groups, paints, effects;
  // Count every item met in the walk, including those outside the window, so they can exceed the
  // number of entries built; appearance needs the full totals to decide whether another page
  // exists.
  std::size_t groupCount = 0, paintCount = 0, effectCount = 0;
  // The window [begin, end) is applied to each of the three lists separately, by the item's order
  // within its own list.
  std::size_t begin = 0, end = 0;
};

Value pathList(const std::vector<std::size_t>& path) {
  json::ArrayBuilder b(path.size());
  for (std::size_t i : path) b.push(Value(static_cast<double>(i)));
  return b.build();
}

// Writes a dot before every index, the first included, so the path {0, 2} becomes ".0.2"; walk
// uses it as the paint's key.
std::string dotted(const std::vector<std::size_t>& path) {
  std::string key;
  for (std::size_t i : path) key += "." + std::to_string(i);
  return key;
}

// Spells the indices as a path through the stored JSON, where each nested level goes through a
// group's `it` list: {0, 2} becomes "shapes.0.it.2". shapeEffectSummary compares against this
// exact text.
std::string effectPathOf(const std::vector<std::size_t>& path) {
  std::string p = "shapes";
  for (std::size_t k = 0; k < path.size(); ++k) p += (k ? ".it." : ".") + std::to_string(path[k]);
  return p;
}

// Any type other than "tm" is read as a repeater, so the caller must pass only those two kinds. A
// setting that is not stored as a property object gives null.
Value effectSettings(const Value& item, double frame) {
  auto at = [&](const Value& prop) { return prop.is_object() ? sampled(prop, frame) : Value(); };
  if (item["ty"].as_string() == "tm")
    return Value::object(
        {{"start", at(item["s"])},
         {"end", at(item["e"])},
         {"offset", at(item["o"])},
         {"mode", model::numberOr(item["m"], 1) == 2 ? "individual" : "simultaneous"}});
  const Value& tr = item["tr"];
  return Value::object({{"copies", at(item["c"])},
                        {"offset", at(item["o"])},
                        {"position", at(tr["p"])},
                        {"scale", at(tr["s"])},
                        {"rotation", at(tr["r"])},
                        {"startOpacity", at(tr["so"])},
                        {"endOpacity", at(tr["eo"])},
                        {"stacking", model::numberOr(item["m"], 1) == 2 ? "below" : "above"}});
}

// Used only for paints without a name. The last return covers every remaining type, so it must be
// called with paint items only.
const char* defaultPaintLabel(std::string_view ty) {
  if (ty == "fl") return "Fill";
  if (ty == "st") return "Stroke";
  if (ty == "gf") return "Gradient Fill";
  return "Gradient Stroke";
}

// Visits the items depth first. `path` holds the indices from the top list to the current item:
// each pass pushes one and pops it again, so it is back to its former state when the call returns.
// groupName is the nearest named ancestor group, or the layer's name at the top.
void walk(const Value& items, std::vector<std::size_t>& path, const std::string& groupName,
          const Value& layer, double frame, Appearance& a) {
  bool locked = layer["locked"].as_bool(false);
  auto inPage = [&](std::size_t n) { return n >= a.begin && n < a.end; };
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Value& item = items[i];
    std::string_view ty = item["ty"].as_string();
    path.push_back(i);
    // The path already includes this item, so groups are entered down to 64 levels and no deeper,
    // which bounds the recursion on deeply nested data.
    if (ty == "gr" && path.size() <= 64) {
      std::string name = item["nm"].is_string() ? std::string(item["nm"].as_string()) : "";
      // The counter goes up whether or not the group is in the window. With a window of 0 to 30,
      // the 31st group is tested as number 30 and not listed, but it still counts.
      if (inPage(a.groupCount++)) {
        Members props;
        // Groups of a locked layer are listed with an empty properties object; otherwise only the
        // transform entries that are editable properties appear.
        if (!locked)
          for (const Value& t : item["it"].items()) {
            if (t["ty"].as_string() != "tr") continue;
            static const std::pair<const char*, const char*> keys[] = {
                {"position", "p"}, {"scale", "s"}, {"rotation", "r"}, {"opacity", "o"}};
            for (const auto& [label, key] : keys)
              if (model::isEditableProperty(t.find(key))) put(props, label, sampled(t[key], frame));
          }
        a.groups.push(Value::object({{"groupPath", pathList(path)},
                                     {"name", firstCharacters(name, 140)},
                                     {"properties", Value::object(std::move(props))}}));
      }
      // Stands outside the window test on purpose: a group that is not listed can still hold
      // paints and effects that are listed or must be counted. An unnamed group passes on the name
      // of the group around it.
      walk(item["it"], path, name.empty() ? groupName : name, layer, frame, a);
    } else if (model::isStyleItem(ty)) {
      if (inPage(a.paintCount++)) {
        bool stroke = model::isStrokeItem(ty);
        bool gradient = ty == "gf" || ty == "gs";
        Members m;
        put(m, "paintKey", dotted(path));
        put(m, "label", item["nm"].is_string() ? item["nm"] : Value(defaultPaintLabel(ty)));
        put(m, "group", groupName);
        put(m, "target", stroke ? "stroke" : "fill");
        put(m, "kind",
            !gradient                            ? "solid"
            : model::numberOr(item["t"], 1) == 2 ? "radial"
                                                 : "linear");
        put(m, "visible", !model::truthy(item["hd"]));
        if (!gradient) {
          // For a keyed colour the member is left out, which tells it apart from a fixed one.
          Value c = staticColour(item);
          if (!c.is_null()) put(m, "color", c);
        }
        if (item.contains("o")) put(m, "opacity", sampled(item["o"], frame));
        if (stroke) {
          if (item.contains("w")) put(m, "width", sampled(item["w"], frame));
          put(m, "lineCap", item["lc"]);
          put(m, "lineJoin", item["lj"]);
        }
        a.paints.push(Value::object(std::move(m)));
      }
    } else if (ty == "tm" || ty == "rp") {
      if (inPage(a.effectCount++))
        a.effects.push(Value::object(
            {{"effectPath", effectPathOf(path)},
             {"kind", ty == "tm" ? "trimPaths" : "repeater"},
             {"name",
              item["nm"].is_string() ? item["nm"] : Value(ty == "tm" ? "Trim Paths" : "Repeater")},
             {"group", groupName},
             {"settings", effectSettings(item, frame)}}));
    }
    path.pop_back();
  }
}

void appearance(const Value& layer, double frame, double offset, Members& out) {
  int ty = model::layerKind(layer);
  // Type 0 is a precomposition. Its remap members depend on whether `tm` is present at all: a
  // constant `tm` still counts as enabled, with remapAnimated false.
  if (ty == 0) {
    const Value* tm = layer.find("tm");
    put(out, "precompTime",
        Value::object({{"stretch", layer["sr"].is_number() ? layer["sr"] : Value(1)},
                       {"remapEnabled", tm != nullptr},
                       {"remapSeconds", tm ? sampled(*tm, frame) : Value()},
                       {"remapAnimated", keyed(tm)}}));
  }
  if (ty != 4) return;
  put(out, "geometry", geometry(layer, frame));
  Appearance a;
  // Capped before the conversion, because turning a double too large for size_t into one is
  // undefined. The cap also leaves room for adding the page size of 30.
  a.begin = offset >= 1e15 ? static_cast<std::size_t>(1e15) : static_cast<std::size_t>(offset);
  a.end = a.begin + 30;
  std::vector<std::size_t> path;
  std::string name = layer["nm"].is_string() ? std::string(layer["nm"].as_string()) : "";
  walk(layer["shapes"], path, name, layer, frame, a);
  put(out, "shapeGroups", a.groups.build());
  put(out, "paints", a.paints.build());
  put(out, "shapeEffects", a.effects.build());
  // One offset serves all three lists, so paging goes on until the longest is used up. With 45
  // groups and 10 paints, the first page ends at 30 and offers 30 as the next offset; the second
  // ends at 60 and gives null. Exactly 30 entries need no second page.
  bool more = std::max({a.groupCount, a.paintCount, a.effectCount}) > a.end;
  put(out, "nextAppearanceOffset", more ? Value(static_cast<double>(a.end)) : Value());
}

}  // namespace

std::string firstCharacters(std::string_view s, std::size_t limit) {
  std::size_t n = 0, i = 0;
  for (; i < s.size(); ++i) {
    // Counts only bytes that start a UTF-8 character, as continuation bytes have the form
    // 10xxxxxx. The loop stops at the start byte after the last wanted character, so none is
    // split: "héllo" with a limit of 2 gives "hé", which is 3 bytes.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (n == limit) break;
      ++n;
    }
  }
  return std::string(s.substr(0, i));
}

bool trackVisible(const Instance& in, const Value& layer, std::string_view track) {
  const Value* row = in.state.timelineExpansion.find(model::idText(layer["ind"]));
  if (!row) return false;
  if (!row->is_array()) return true;  // all tracks
  // One matching filter is enough, and a filter that does not match leaves the decision to the
  // next. An empty list shows no track.
  for (const Value& filter : row->items()) {
    std::string_view f = filter.as_string();
    if (f == "animated") {
      if (keyed(model::propertyAt(layer, track))) return true;
    } else if (f == "effects") {
      if (track.starts_with("ef.")) return true;
    } else if (f == "mask") {
      // Covers mask outlines only: "masksProperties.0.pt" matches, while the same mask's opacity
      // at "masksProperties.0.o" does not.
      if (track.starts_with("masksProperties.") && track.ends_with(".pt")) return true;
    } else if (f == track) {
      return true;
    }
  }
  return false;
}

// Takes a position in masksProperties, not in the filtered list that masks() shows, so a crop mask
// can be read here too.
Value maskSummary(const Value& layer, std::size_t index, double frame) {
  if (index >= layer["masksProperties"].size()) return Value();
  return maskRecordSummary(layer, index, frame);
}

Value effectDetail(const Value& layer, std::size_t index, double frame) {
  // index is the effect's position in the layer's `ef` list, which can differ from its place among
  // the recognised effects, so the list is searched and not indexed. An effect that is not
  // recognised gives null.
  for (const model::LayerEffect& effect : model::listLayerEffects(layer))
    if (effect.index == index) return effectRecordDetail(layer, effect, frame, 0);
  return Value();
}

Value trackMatteSummary(const Instance& in, const Value& layer) { return trackMatte(in, layer); }

// The order of these calls is the order of members in the reply. `frame` comes right after the
// summary, as the sampled values that follow refer to it.
Value layerDetail(const Instance& in, const Value& layer, double frame, const DetailOffsets& o) {
  Members out = layerSummaryMembers(layer);
  put(out, "frame", frame);
  put(out, "properties", properties(layer, frame, o.keyframe));
  Value nextEffect = effects(layer, frame, o, out);
  put(out, "nextEffectOffset", nextEffect);
  tracks(in, layer, o, out);
  masks(layer, frame, o, out);
  put(out, "trackMatte", trackMatte(in, layer));
  simpleShape(layer, frame, out);
  pathInfo(layer, frame, out);
  textInfo(in, layer, frame, out);
  imageInfo(in, layer, out);
  appearance(layer, frame, o.appearance, out);
  return Value::object(std::move(out));
}

Value geometrySummary(const Value& layer, double frame) { return geometry(layer, frame); }

Value gradientSummaryOf(const Value& paintItem) { return gradientSummary(paintItem); }

Value textStyleSummary(const Instance& in, const Value& document) { return styleOf(in, document); }

Value shapeEffectSummary(const Value& layer, std::string_view effectPath, double frame) {
  Appearance a;
  // The largest size_t opens the window to every item, so an effect beyond the first 30 is found
  // as well. The full walk also builds the group and paint lists, which are dropped here.
  a.end = static_cast<std::size_t>(-1);
  std::vector<std::size_t> path;
  std::string name = layer["nm"].is_string() ? std::string(layer["nm"].as_string()) : "";
  walk(layer["shapes"], path, name, layer, frame, a);
  Value effects = a.effects.build();
  for (const Value& e : effects.items())
    if (e["effectPath"].as_string() == effectPath) return e;
  return Value();
}

// Shows the value as stored, apart from unwrapping a single number. The keys of effect parameters
// in effectRecordDetail also go through effectValue, so colours, options and scaled values can
// read differently there.
Value keySummary(const Value& key) {
  return Value::object({{"frame", model::keyTime(key)},
                        {"value", numberOrList(key["s"])},
                        {"easing", keyEasing(key)}});
}

Value imageSummary(const Instance& in, const Value& layer) {
  const Value* asset = nullptr;
  // If several assets share the id, the last one is used; with none, both sizes stay 0 and are
  // reported as null.
  for (const Value& a : in.documentProject()["assets"].items())
    if (a["id"] == layer["refId"]) asset = &a;
  double w = asset ? model::numberOr((*asset)["w"], 0) : 0;
  double h = asset ? model::numberOr((*asset)["h"], 0) : 0;
  Value crop;
  // Crop bounds are computed from the image size, so they need both dimensions to be positive. If
  // only one is, that dimension is still reported and the crop stays null.
  if (w > 0 && h > 0) {
    model::CropRect r = model::cropBounds(layer, w, h).value_or(model::CropRect{});
    crop = Value::object({{"x", r.x}, {"y", r.y}, {"width", r.w}, {"height", r.h}});
  }
  return Value::object({{"assetId", layer["refId"]},
                        {"width", w > 0 ? Value(w) : Value()},
                        {"height", h > 0 ? Value(h) : Value()},
                        {"crop", crop}});
}

}  // namespace qm::agent
