#include "engine/model/repair.h"

#include <unordered_set>

#include "engine/model/json_access.h"
#include "engine/model/layers.h"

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
      const Value& from = truthy(previous["h"])    ? previous["s"]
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

// Sets `out` and returns true when the subtree needed repair; untouched
// subtrees are neither copied nor retained, so a document that needs nothing
// costs one read-only walk.
bool repairNode(const Value& v, int depth, Value& out);

// A text layer's documents (`t.d`) are stored as a key list even when the text
// never changes. A single document is not an animation: flagging it animated
// would make the first text edit away from its frame add a key. Several
// documents without a flag are read as keyed text, as files from other tools
// expect.
bool hasUnflaggedSingleDocument(const Value& layer) {
  const Value& ty = layer["ty"];
  if (!ty.is_number() || ty.as_number() != static_cast<double>(kText)) return false;
  const Value& d = layer["t"]["d"];
  return d.is_object() && !d.contains("a") && d["k"].is_array() && d["k"].size() == 1;
}

bool repairArray(const Value& v, int depth, Value& out) {
  std::vector<Value> items;
  bool changed = false;
  std::size_t i = 0;
  for (const Value& item : v.items()) {
    Value fixed;
    bool itemChanged = (item.is_array() || item.is_object()) && repairNode(item, depth + 1, fixed);
    if (itemChanged && !changed) {
      changed = true;
      items.reserve(v.size());
      std::size_t j = 0;
      for (const Value& earlier : v.items()) {
        if (j++ == i) break;
        items.push_back(earlier);
      }
    }
    if (changed) items.push_back(itemChanged ? std::move(fixed) : item);
    ++i;
  }
  if (changed) out = Value::array(std::move(items));
  return changed;
}

bool repairObject(const Value& v, int depth, Value& out) {
  std::vector<std::pair<std::string_view, Value>> changes;
  for (const Member& m : v.members()) {
    if (!m.value.is_array() && !m.value.is_object()) continue;
    Value fixed;
    if (repairNode(m.value, depth + 1, fixed)) changes.emplace_back(m.name(), std::move(fixed));
  }
  const Value* k = v.find("k");
  const bool needsFlag = k && !v.contains("a");
  Value keys;  // the repaired `k`, when it changed above
  for (const auto& change : changes)
    if (change.first == "k") keys = change.second;
  const Value& currentKeys = keys.is_null() ? (k ? *k : Value::null_value()) : keys;
  bool animated = false;
  if (k) {
    const Value& a = v["a"];
    animated = needsFlag ? isKeyList(currentKeys)
                         : (a.is_number() && a.as_number() == 1 && isKeyList(currentKeys));
  }
  Value filled;
  bool fills = false;
  if (animated) {
    filled = fillKeyStarts(currentKeys);
    fills = !filled.identical(currentKeys);
  }
  if (changes.empty() && !needsFlag && !fills) return false;
  Value o = v;
  for (auto& change : changes) o = o.set(change.first, std::move(change.second));
  if (needsFlag) o = o.set("a", animated ? 1 : 0);
  if (fills) o = o.set("k", std::move(filled));
  if (hasUnflaggedSingleDocument(v)) o = o.set_in({"t", "d", "a"}, 0);
  out = std::move(o);
  return true;
}

bool repairNode(const Value& v, int depth, Value& out) {
  if (depth > kMaxRepairDepth) return false;
  if (v.is_array()) return repairArray(v, depth, out);
  if (v.is_object()) return repairObject(v, depth, out);
  return false;
}

Value repairProperties(const Value& v, int depth) {
  Value out;
  return repairNode(v, depth, out) ? out : v;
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
