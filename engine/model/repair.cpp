#include "engine/model/repair.h"

#include <unordered_set>

#include "engine/model/json_access.h"

namespace qm::model {

namespace {

// Containers nested deeper than this are left as they are: no Lottie document
// comes near it, and it keeps hostile input from exhausting the stack.
constexpr int kMaxRepairDepth = 2048;

bool isKeyList(const Value& k) {
  if (!k.is_array() || k.empty()) return false;
  for (const Value& key : k.items())
    if (!key.is_object() || !key.contains("t")) return false;
  return true;
}

// Later keys without a list `s` take the value the previous key ends on.
Value fillKeyStarts(const Value& keys) {
  std::vector<Value> out;
  bool changed = false;
  const std::size_t n = keys.size();
  Value previous = keys.at(0);
  for (std::size_t i = 1; i < n; ++i) {
    Value key = keys[i];
    if (!key["s"].is_array()) {
      const Value& from = truthy(previous["h"]) ? previous["s"]
                          : previous.contains("e") ? previous["e"]
                                                   : previous["s"];
      if (from.is_array()) {
        key = key.set("s", from);
        if (!changed) {
          changed = true;
          out.reserve(n);
          for (std::size_t j = 0; j < i; ++j) out.push_back(keys[j]);
        }
      }
    }
    if (changed) out.push_back(key);
    previous = key;
  }
  return changed ? Value::array(std::move(out)) : keys;
}

Value repairProperties(const Value& v, int depth);

Value repairChildren(const Value& v, int depth) {
  if (v.is_array()) return mapItems(v, [&](const Value& item, std::size_t) { return repairProperties(item, depth + 1); });
  if (!v.is_object()) return v;
  Value out = v;
  const std::size_t n = v.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Member& m = v.member(i);
    if (!m.value.is_array() && !m.value.is_object()) continue;
    Value next = repairProperties(m.value, depth + 1);
    if (!next.identical(m.value)) out = out.set(m.name(), std::move(next));
  }
  return out;
}

Value repairProperties(const Value& v, int depth) {
  if (depth > kMaxRepairDepth || (!v.is_array() && !v.is_object())) return v;
  Value out = repairChildren(v, depth);
  if (!out.is_object()) return out;
  const Value* k = out.find("k");
  if (!k) return out;
  if (!out.contains("a")) out = out.set("a", isKeyList(*k) ? 1 : 0);
  const Value& a = out["a"];
  const Value& keys = out["k"];
  if (a.is_number() && a.as_number() == 1 && isKeyList(keys)) {
    Value filled = fillKeyStarts(keys);
    if (!filled.identical(keys)) out = out.set("k", std::move(filled));
  }
  return out;
}

}  // namespace

Value repairLayerIds(const Value& layers) {
  if (!layers.is_array()) return layers;
  std::unordered_set<double> collected;
  for (const Value& layer : layers.items()) {
    for (const char* field : {"ind", "parent", "tp"}) {
      const Value& v = layer[field];
      if (v.is_number()) collected.insert(v.as_number());
    }
  }
  std::unordered_set<double> seen;
  double counter = 1;
  return mapItems(layers, [&](const Value& layer, std::size_t) {
    if (!layer.is_object()) return layer;
    const Value& ind = layer["ind"];
    if (ind.is_integer() && !seen.count(ind.as_number())) {
      seen.insert(ind.as_number());
      return layer;
    }
    while (collected.count(counter) || seen.count(counter)) counter += 1;
    Value fixed = layer.set("ind", counter);
    seen.insert(counter);
    counter += 1;
    return fixed;
  });
}

Value normalizeProject(const Value& project) {
  if (!project.is_object()) return project;
  Value out = project;
  if (!isFinite(out["ip"])) out = out.set("ip", 0);
  if (!out["assets"].is_array()) out = out.set("assets", Value::array());

  Value layers = repairLayerIds(out["layers"]);
  if (!layers.identical(out["layers"])) out = out.set("layers", std::move(layers));
  Value assets = mapItems(out["assets"], [](const Value& asset, std::size_t) {
    if (!asset.is_object() || !asset["layers"].is_array()) return asset;
    Value fixed = repairLayerIds(asset["layers"]);
    return fixed.identical(asset["layers"]) ? asset : asset.set("layers", std::move(fixed));
  });
  if (!assets.identical(out["assets"])) out = out.set("assets", std::move(assets));

  return repairProperties(out, 0);
}

}  // namespace qm::model
