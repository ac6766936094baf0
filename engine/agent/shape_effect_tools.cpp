// add_shape_effect, update_shape_effect and remove_shape_effect: Trim Paths
// and Repeater items inside a shape layer's groups, addressed by effect path
// ("shapes.0.it.2").
#include <string>

#include "engine/agent/appearance_tools.h"
#include "engine/agent/edit_target.h"
#include "engine/agent/kinds.h"
#include "engine/agent/layer_detail.h"
#include "engine/core/instance.h"
#include "engine/model/json_access.h"
#include "engine/model/property_path.h"
#include "engine/model/shape_style.h"

namespace qm::agent {

namespace {

// A setting and the sub-property it writes, per modifier kind ("" where it
// does not apply).
struct Setting {
  const char* name;
  const char* trim;
  const char* repeater;
};
// Settings are applied in row order, so when several are given the first one refused in this order
// supplies the error. `offset` is the one name that fits both kinds. `mode` and `stacking` both
// lead to the key `m`, which applySettings writes differently from the rest.
constexpr Setting kSettings[] = {
    {"start", "s", ""},          {"end", "e", ""},         {"offset", "o", "o"},
    {"mode", "m", ""},           {"copies", "", "c"},      {"position", "", "tr.p"},
    {"scale", "", "tr.s"},       {"rotation", "", "tr.r"}, {"startOpacity", "", "tr.so"},
    {"endOpacity", "", "tr.eo"}, {"stacking", "", "m"}};

Error effectNotFound() {
  return Error{"EFFECT_NOT_FOUND",
               "Read get_layer_detail.shapeEffects and choose a current shape effect path.", ""};
}

// The steps of a dotted effect path ("shapes.0.it.2") when it names a Trim
// Paths or Repeater item of the layer.
std::optional<Value::Path> effectSteps(const Value& layer, std::string_view path) {
  Value::Path steps;
  std::size_t at = 0;
  // The `<=` gives an empty path or a trailing dot an empty last step, so "shapes.0." is not taken
  // for "shapes.0".
  while (at <= path.size()) {
    std::size_t end = path.find('.', at);
    std::string_view part = path.substr(at, end == path.npos ? path.npos : end - at);
    // Digits become a list index and other parts an object key: "shapes.0.it.2" gives "shapes", 0,
    // "it", 2. Nine digits at most keep std::stoul in range even where unsigned long has 32 bits;
    // a longer run is treated as a key.
    bool digits = !part.empty() && part.size() <= 9 &&
                  part.find_first_not_of("0123456789") == std::string_view::npos;
    if (digits)
      steps.emplace_back(static_cast<std::size_t>(std::stoul(std::string(part))));
    else
      steps.emplace_back(std::string(part));
    if (end == path.npos) break;
    at = end + 1;
  }
  const Value* item = layer.get_in(steps);
  if (!item) return std::nullopt;
  std::string_view ty = (*item)["ty"].as_string();
  if (ty != "tm" && ty != "rp") return std::nullopt;
  return steps;
}

// Changes `layer` as it goes: settings ahead of a refused one are already written when the error
// returns. Callers therefore pass a copy and discard it on refusal.
std::optional<Error> applySettings(Value& layer, const std::string& path, const Value& settings,
                                   const WriteAt& at) {
  auto steps = effectSteps(layer, path);
  if (!steps) return effectNotFound();
  bool trim = (*layer.get_in(*steps))["ty"].as_string() == "tm";
  for (const Setting& s : kSettings) {
    const Value* given = settings.find(s.name);
    if (!given) continue;
    std::string_view key = trim ? s.trim : s.repeater;
    if (key.empty())
      return Error{"INVALID_INPUT", std::string(s.name) + " does not apply to this shape effect.",
                   ""};
    // `m` is stored as a plain number rather than a property with keyframes, so it is set directly
    // and the frame plays no part. "individual" and "below" store 2, other text stores 1.
    if (key == "m") {
      std::string_view v = given->as_string();
      bool second = v == "individual" || v == "below";
      Value::Path m = *steps;
      m.emplace_back("m");
      layer = layer.set_in(m, Value(second ? 2 : 1));
      continue;
    }
    // For a repeater at shapes.0.it.2, `position` is written at shapes.0.it.2.tr.p.
    if (auto e = writeLayerProperty(layer, path + "." + std::string(key), inputNumbers(*given), at,
                                    s.name))
      return e;
  }
  return std::nullopt;
}

bool anySetting(const Value& settings) {
  for (const Setting& s : kSettings)
    if (settings.contains(s.name)) return true;
  return false;
}

// {projectId, compPath, layerId, [frame], effectPath, kind, name, group, settings}.
ToolOutcome effectResult(Instance& in, model::LayerId id, const std::string& path,
                         const WriteAt* frame) {
  std::vector<json::Member> members{{Value("layerId"), Value(static_cast<double>(id))}};
  if (frame) members.push_back({Value("frame"), Value(frame->frame)});
  double at = frame ? frame->frame : in.frame();
  // Looks the layer up after the edit, so the summary shows stored values, sampled at the written
  // frame or, without one, at the current frame.
  Value summary = shapeEffectSummary(*in.findLayer(id), path, at);
  for (const json::Member& m : summary.members()) members.push_back(m);
  return ToolOutcome::ok(withScope(in, std::move(members)));
}

}  // namespace

// Inserting the item and applying its settings happen in one changeLayer call, so a refused
// setting gives up the new item as well. `path` and `refused` carry the outcome out of the
// callback.
ToolOutcome addShapeEffect(Instance& in, const Value& input) {
  EditTarget t;
  if (auto e = startLayerEdit(in, input, t)) return failed(*e);
  // A kind other than "trimPaths" takes the repeater branch.
  bool trim = input["kind"].as_string() == "trimPaths";
  const Value& settings = input["settings"];
  std::optional<Error> refused;
  std::string path;
  in.changeLayer(t.id, [&](const Value& layer) -> std::optional<Value> {
    auto inserted = trim ? model::insertTrimPaths(layer) : model::insertRepeater(layer);
    if (!inserted) {
      refused = Error{"UNSUPPORTED_LAYER",
                      "Choose a shape layer with a group containing editable geometry.", ""};
      return std::nullopt;
    }
    path = inserted->prefix;
    Value next = inserted->layer;
    // The new item is all static, so the settings land without keys.
    refused = applySettings(next, path, settings, WriteAt{t.at.frame, false});
    if (refused) return std::nullopt;
    return next;
  });
  if (refused) return failed(*refused);
  return effectResult(in, t.id, path, nullptr);
}

ToolOutcome updateShapeEffect(Instance& in, const Value& input) {
  EditTarget t;
  if (auto e = startLayerEdit(in, input, t)) return failed(*e);
  std::string path(input["effectPath"].as_string());
  // Tested ahead of the frame and the settings, so an outdated path is the first thing reported.
  if (!effectSteps(*t.layer, path)) return failed(effectNotFound());
  if (auto e = checkFrame(in, t.at.frame)) return failed(*e);
  const Value& settings = input["settings"];
  // Without this test an empty settings object would pass through applySettings unchanged and be
  // reported as a success.
  if (!anySetting(settings)) return invalidInput("Supply one or more effect settings.");
  std::optional<Error> refused;
  in.changeLayer(t.id, [&](const Value& layer) -> std::optional<Value> {
    Value next = layer;
    refused = applySettings(next, path, settings, t.at);
    if (refused) return std::nullopt;
    return next;
  });
  if (refused) return failed(*refused);
  return effectResult(in, t.id, path, &t.at);
}

ToolOutcome removeShapeEffect(Instance& in, const Value& input) {
  EditTarget t;
  if (auto e = startLayerEdit(in, input, t)) return failed(*e);
  std::string path(input["effectPath"].as_string());
  auto steps = effectSteps(*t.layer, path);
  if (!steps) return failed(effectNotFound());
  in.changeLayer(t.id, [&](const Value& layer) -> std::optional<Value> {
    // The last step is the item's index and the steps before it lead to its list: for
    // shapes.0.it.2 that is 2 within shapes.0.it. Later items move up by one, so an effect path
    // read before the removal may name a different item afterwards.
    std::size_t index = steps->back().index();
    Value::Path list(steps->begin(), steps->end() - 1);
    const Value* items = layer.get_in(list);
    if (!items || !items->is_array()) return std::nullopt;
    return layer.set_in(list, items->erase(index));
  });
  return ToolOutcome::ok(withScope(in, {{Value("layerId"), Value(static_cast<double>(t.id))},
                                        {Value("removedEffectPath"), Value(path)}}));
}

}  // namespace qm::agent
