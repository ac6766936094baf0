/*
 * Reads and edits a layer's effect list against one static table of definitions. An effect record
 * is first matched to its definition, and reading, setting and removing work only on records that
 * match, so foreign effects are carried through as they are. Parameters are found by key in the
 * table, and their position there is also their position in the record. Edits return a new layer
 * value, or none when the request does not fit, and leave the one passed in unchanged.
 */
#include "engine/model/effects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/model/json_access.h"
#include "engine/model/messages.h"

namespace qm::model {

const std::vector<EffectDefinition>& effectDefinitions() {
  // Row order within a definition is part of the format, since a parameter's table position is
  // used to index the record's own list. Rows with an empty key must therefore stay in place even
  // though they cannot be edited. Initial numbers are in the stored scale: the shadow opacity
  // 127.5 divided by 255 / 100 shows as 50 %. Lookups hand out pointers into this vector, which
  // stay valid because it is built once and never changed.
  static const std::vector<EffectDefinition> definitions = {
      {"dropShadow",
       25,
       "投影",
       "ADBE Drop Shadow",
       {
           {"Shadow Color",
            2,
            {0, 0, 0, 1},
            "color",
            "颜色",
            "",
            std::nullopt,
            std::nullopt,
            1,
            {}},
           {"Opacity", 0, {127.5}, "opacity", "不透明度", "%", 0.0, 100.0, 255.0 / 100.0, {}},
           {"Direction", 1, {135}, "angle", "方向", "deg", 0.0, 360.0, 1, {}},
           {"Distance", 0, {16}, "distance", "距离", "px", 0.0, std::nullopt, 1, {}},
           {"Softness", 0, {24}, "softness", "柔化", "px", 0.0, std::nullopt, 1, {}},
       }},
      {"gaussianBlur",
       29,
       "高斯模糊",
       "ADBE Gaussian Blur 2",
       {
           {"Blurriness", 0, {25}, "blurriness", "模糊量", "px", 0.0, std::nullopt, 1, {}},
           {"Blur Dimensions",
            7,
            {1},
            "direction",
            "方向",
            "",
            std::nullopt,
            std::nullopt,
            1,
            {{"水平和垂直", 1}, {"水平", 2}, {"垂直", 3}}},
           {"Repeat Edge Pixels", 4, {0}, "", "", "", std::nullopt, std::nullopt, 1, {}},
       }},
      {"fill",
       21,
       "填充",
       "ADBE Fill",
       {
           {"Fill Mask", 10, {0}, "", "", "", std::nullopt, std::nullopt, 1, {}},
           {"All Masks", 7, {1}, "", "", "", std::nullopt, std::nullopt, 1, {}},
           {"Color", 2, {1, 0.35, 0.5, 1}, "color", "颜色", "", std::nullopt, std::nullopt, 1, {}},
           {"Invert", 7, {1}, "", "", "", std::nullopt, std::nullopt, 1, {}},
           {"Horizontal Feather", 0, {0}, "", "", "", std::nullopt, std::nullopt, 1, {}},
           {"Vertical Feather", 0, {0}, "", "", "", std::nullopt, std::nullopt, 1, {}},
           {"Opacity", 0, {1}, "opacity", "不透明度", "%", 0.0, 100.0, 0.01, {}},
       }},
      {"tint",
       20,
       "色调",
       "ADBE Tint",
       {
           {"Map Black To",
            2,
            {0, 0, 0, 1},
            "black",
            "黑色映射",
            "",
            std::nullopt,
            std::nullopt,
            1,
            {}},
           {"Map White To",
            2,
            {1, 1, 1, 1},
            "white",
            "白色映射",
            "",
            std::nullopt,
            std::nullopt,
            1,
            {}},
           {"Amount to Tint", 0, {100}, "intensity", "强度", "%", 0.0, 100.0, 1, {}},
       }},
  };
  return definitions;
}

const EffectDefinition* effectDefinitionByType(int ty) {
  for (const EffectDefinition& d : effectDefinitions())
    if (d.ty == ty) return &d;
  return nullptr;
}

const EffectDefinition* effectDefinitionByKind(std::string_view kind) {
  for (const EffectDefinition& d : effectDefinitions())
    if (d.kind == kind) return &d;
  return nullptr;
}

bool layerKindAcceptsEffects(int ty) {
  return ty == kPrecomp || ty == kSolid || ty == kImage || ty == kShape;
}

const EffectDefinition* recognisedEffect(const Value& record) {
  if (!record.is_object() || !record["ty"].is_integer()) return nullptr;
  // The -1 stands for a type that cannot be read as an int and matches no row.
  const EffectDefinition* d = effectDefinitionByType(intOr(record["ty"], -1));
  if (!d) return nullptr;
  const Value& params = record["ef"];
  // Extra parameters are tolerated, but a shorter list would leave some table positions without an
  // entry to read or write.
  if (!params.is_array() || params.size() < d->parameters.size()) return nullptr;
  for (std::size_t i = 0; i < d->parameters.size(); ++i) {
    if (d->parameters[i].key.empty()) continue;
    // Only the presence of a value is asked, not its form. An animated parameter thus still counts
    // as recognised, although effectParameterValue gives none for it.
    const Value* v = params[i]["v"].find("k");
    if (!v || v->is_null()) return nullptr;
  }
  return d;
}

std::vector<LayerEffect> listLayerEffects(const Value& layer) {
  std::vector<LayerEffect> out;
  const Value& ef = layer["ef"];
  // The index kept is the position in `ef`, not in the result, so it can be passed on to the
  // functions that take an index. With an unknown effect followed by a fill, the single result has
  // index 1.
  for (std::size_t i = 0; i < ef.size(); ++i)
    if (const EffectDefinition* d = recognisedEffect(ef[i])) out.push_back({i, d});
  return out;
}

std::vector<std::string> unrecognisedEffectNames(const Value& layer) {
  std::vector<std::string> out;
  const Value& ef = layer["ef"];
  for (std::size_t i = 0; i < ef.size(); ++i) {
    const Value& record = ef[i];
    if (recognisedEffect(record)) continue;
    // An empty name counts as missing and falls through to the type, then to the position, so each
    // unrecognised effect yields a text.
    if (record["nm"].is_string() && !record["nm"].as_string().empty())
      out.emplace_back(record["nm"].as_string());
    else if (record.contains("ty") && !record["ty"].is_null() && idText(record["ty"]) != "")
      out.push_back(idText(record["ty"]));
    else
      out.push_back(tr("特效 {0}", {std::to_string(i + 1)}));
  }
  return out;
}

bool hasUnrecognisedEffects(const Value& layer) {
  const Value& ef = layer["ef"];
  for (const Value& record : ef.items())
    if (!recognisedEffect(record)) return true;
  return false;
}

std::optional<Value> makeEffectRecord(int ty, const Value& existing) {
  const EffectDefinition* d = effectDefinitionByType(ty);
  if (!d) return std::nullopt;
  double highest = 0;
  bool any = false;
  for (const Value& record : existing.items()) {
    const Value& ix = record["ix"];
    // The flag lets the first number count whatever its sign; starting from 0 alone would ignore
    // negative ones. Existing values 1 and 4 give the new record 5, and a list without any number
    // gives 1. Taking the highest rather than the length avoids a repeat after a removal from the
    // middle.
    if (isFinite(ix) && (!any || ix.as_number() > highest)) {
      highest = ix.as_number();
      any = true;
    }
  }
  ArrayBuilder params(d->parameters.size());
  for (std::size_t i = 0; i < d->parameters.size(); ++i) {
    const EffectParameter& p = d->parameters[i];
    char suffix[32];
    // Match names are numbered from 1 with four digits: the third parameter of the fill becomes
    // "ADBE Fill-0003".
    std::snprintf(suffix, sizeof suffix, "-%04zu", i + 1);
    // A single number is stored bare and a colour as a list. The length of `initial` is what later
    // tells the two kinds apart when reading and setting.
    Value initial = p.initial.size() == 1 ? Value(p.initial[0]) : numberList(p.initial);
    params.push(Value::object({{"ty", p.type},
                               {"nm", p.name},
                               {"mn", std::string(d->matchName) + suffix},
                               {"ix", static_cast<double>(i + 1)},
                               {"v", staticProp(initial)}}));
  }
  return Value::object({{"ty", d->ty},
                        {"nm", tr(d->label)},
                        {"mn", d->matchName},
                        {"ix", any ? highest + 1 : 1},
                        {"en", 1},
                        {"np", static_cast<double>(d->parameters.size())},
                        {"ef", params.build()}});
}

std::optional<Value> addLayerEffect(const Value& layer, int ty) {
  if (!layer.is_object() || !layerKindAcceptsEffects(layerKind(layer))) return std::nullopt;
  const Value& existing = layer["ef"];
  // An `ef` that is not an array is treated as empty here and below, so the new list replaces it.
  auto record = makeEffectRecord(ty, existing.is_array() ? existing : Value::array());
  if (!record) return std::nullopt;
  Value list = existing.is_array() ? existing : Value::array();
  return layer.set("ef", list.push_back(std::move(*record)));
}

std::optional<Value> removeLayerEffect(const Value& layer, std::size_t index) {
  const Value& ef = layer["ef"];
  if (!ef.is_array() || index >= ef.size() || !recognisedEffect(ef[index])) return std::nullopt;
  // Effects after the removed one move down by one, so indices listed before the call no longer
  // fit them.
  Value rest = ef.erase(index);
  return rest.empty() ? layer.erase("ef") : layer.set("ef", std::move(rest));
}

namespace {
// Writes the position only when a key is found. Rows with an empty key are skipped, so asking for
// an empty key finds nothing instead of the first uneditable row.
const EffectParameter* keyedParameter(const EffectDefinition& d, std::string_view key,
                                      std::size_t* position) {
  for (std::size_t i = 0; i < d.parameters.size(); ++i)
    if (!d.parameters[i].key.empty() && d.parameters[i].key == key) {
      *position = i;
      return &d.parameters[i];
    }
  return nullptr;
}
}  // namespace

namespace {
// Scales such as 255 / 100 are not exact in binary: 50 % would be stored as
// 127.49999999999999. Values are kept to nine decimals, far below what a
// parameter can show, so that they read and write back as the numbers meant.
double tidy(double v) { return std::round(v * 1e9) / 1e9; }
double scaled(double shown, double scale) { return tidy(shown * scale); }
double unscaled(double stored, double scale) { return tidy(stored / scale); }
}  // namespace

std::optional<std::vector<double>> effectParameterValue(const Value& layer, std::size_t index,
                                                        std::string_view key) {
  const Value& record = layer["ef"][index];
  const EffectDefinition* d = recognisedEffect(record);
  std::size_t position = 0;
  // The index needs no check of its own: it goes through recognition, and without a definition
  // there is no parameter to return.
  const EffectParameter* p = d ? keyedParameter(*d, key, &position) : nullptr;
  if (!p) return std::nullopt;
  const Value& v = record["ef"][position]["v"];
  if (v["a"].is_number() && v["a"].as_number() == 1) return std::nullopt;
  const Value& k = v["k"];
  if (isFinite(k)) return std::vector<double>{unscaled(k.as_number(), p->storedScale)};
  if (isNumberList(k) && !k.empty()) {
    std::vector<double> out = numbersOf(k);
    // A single-number parameter may also be stored as a list; its first element is then the value
    // and gets unscaled. Colours are returned whole, without scaling.
    if (p->initial.size() == 1) out = {unscaled(out[0], p->storedScale)};
    return out;
  }
  return std::nullopt;
}

std::optional<Value> setEffectParameter(const Value& layer, std::size_t index, std::string_view key,
                                        const std::vector<double>& shown) {
  const Value& ef = layer["ef"];
  const Value& record = ef[index];
  const EffectDefinition* d = recognisedEffect(record);
  std::size_t position = 0;
  const EffectParameter* p = d ? keyedParameter(*d, key, &position) : nullptr;
  if (!p || shown.empty()) return std::nullopt;
  // One non-finite number rejects the whole edit, before the clamping below could turn an infinity
  // into a limit.
  for (double x : shown)
    if (!std::isfinite(x)) return std::nullopt;
  Value stored;
  if (p->initial.size() > 1) {
    // Red, green and blue are required. Alpha may be left out and is then stored as 1, so (1, 0,
    // 0) becomes (1, 0, 0, 1).
    if (shown.size() < 3) return std::nullopt;
    std::vector<double> color(shown.begin(), shown.end());
    for (double& c : color) c = std::min(1.0, std::max(0.0, c));
    if (color.size() < p->initial.size()) color.push_back(1);
    stored = numberList(color);
  } else {
    double x = shown[0];
    if (!p->options.empty()) {
      bool known = false;
      // Exact comparison works because the option values are small whole numbers. A value between
      // two options is refused, not rounded.
      for (const EffectOption& o : p->options) known = known || o.value == x;
      if (!known) return std::nullopt;
    }
    // The limits are in shown units, so clamping has to come before scaling. A shadow opacity of
    // 120 is cut to 100 and stored as 255; clamping afterwards would cut it at 100 of 255.
    if (p->min) x = std::max(*p->min, x);
    if (p->max) x = std::min(*p->max, x);
    stored = Value(scaled(x, p->storedScale));
  }
  Value param = record["ef"][position];
  Value v = param["v"].is_object() ? param["v"] : Value::object({{"a", 0}});
  param = param.set("v", v.set("k", std::move(stored)));
  // Rebuilt from the inside out: the parameter goes into the record's list, the record into the
  // layer's list, and that list into the layer. Neighbouring parameters and effects are carried
  // over.
  return layer.set("ef",
                   ef.set(index, record.set("ef", record["ef"].set(position, std::move(param)))));
}

// The numbers are those of the blur direction options in the table and have to stay in step with
// them.
std::optional<double> blurDirectionValue(std::string_view name) {
  if (name == "both") return 1;
  if (name == "horizontal") return 2;
  if (name == "vertical") return 3;
  return std::nullopt;
}

// Any number other than 2 or 3 reads as "both", so this lookup always has a name to give.
std::string_view blurDirectionName(double value) {
  if (value == 2) return "horizontal";
  if (value == 3) return "vertical";
  return "both";
}

}  // namespace qm::model
