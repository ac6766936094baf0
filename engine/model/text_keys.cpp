/*
 * Reads and edits text whose whole documents are keyed in `t.d.k`, a list that static layers use
 * too, with one document in its first key. Sampling passes isPlainTextLayer first, so the
 * interpolation can rely on every key holding a valid document. Edits return a new layer value,
 * and the caller must keep it. An edit takes two steps: writableTextDoc yields a layer and a key
 * index, and storeTextDoc must get that same layer, because a key may have been inserted and the
 * index would not fit the old one.
 */
#include "engine/model/text_keys.h"

#include <algorithm>
#include <cmath>

#include "engine/model/keyframes.h"
#include "engine/model/layers.h"

namespace qm::model {

namespace {

const Value& docKeys(const Value& layer) { return layer["t"]["d"]["k"]; }

Value withDocKeys(const Value& layer, Value keys) {
  return layer.set_in({"t", "d", "k"}, std::move(keys));
}

std::optional<double> number(const Value& doc, const char* field) {
  return finiteNumber(doc[field]);
}

}  // namespace

bool isValidTextDocument(const Value& doc) {
  return doc.is_object() && doc["t"].is_string() && isFinite(doc["s"]) && doc["s"].as_number() > 0;
}

bool isTextAnimated(const Value& layer) {
  const Value& a = layer["t"]["d"]["a"];
  return a.is_number() && a.as_number() == 1;
}

bool isPlainTextLayer(const Value& layer, bool ignoreParentAndMatte) {
  if (layerKind(layer) != kText) return false;
  if (truthy(layer["ddd"]) || truthy(layer["ao"]) || truthy(layer["hd"])) return false;
  const Value& ef = layer["ef"];
  // A missing, null or empty list passes; a value that is neither null nor an array is rejected as
  // well.
  if (ef.is_array() ? !ef.empty() : !ef.is_null()) return false;
  if (layer.contains("sr") && !(layer["sr"].is_number() && layer["sr"].as_number() == 1))
    return false;
  if (!ignoreParentAndMatte) {
    if (layer.contains("parent") && !layer["parent"].is_null()) return false;
    if (truthy(layer["tt"]) || truthy(layer["td"])) return false;
  }
  const Value& keys = docKeys(layer);
  if (!keys.is_array() || keys.empty()) return false;
  for (const Value& key : keys.items()) {
    if (!key.is_object() || !isValidTextDocument(key["s"])) return false;
  }
  return true;
}

std::optional<Value> textDocAtFrame(const Value& layer, double frame) {
  return textDocAtFrame(layer, frame, false);
}

std::optional<Value> textDocAtFrame(const Value& layer, double frame, bool ignoreParentAndMatte) {
  if (!isPlainTextLayer(layer, ignoreParentAndMatte)) return std::nullopt;
  const Value& keys = docKeys(layer);
  // Without animation the first key's document holds at every frame, and its time is not looked
  // at.
  if (!isTextAnimated(layer)) return keys[std::size_t{0}]["s"];
  std::size_t n = keys.size();
  // Outside the keys the nearest end document holds. A single key is settled here too, so below
  // there are at least two keys.
  if (frame <= keyTime(keys[std::size_t{0}])) return keys[std::size_t{0}]["s"];
  if (frame >= keyTime(keys[n - 1])) return keys[n - 1]["s"];
  // Stops at the last key starting at or before the frame, and at n - 2 at the latest, so that `k
  // + 1` exists. Keys at 0, 10 and 20 with frame 10 give k = 1.
  std::size_t k = 0;
  while (k + 2 < n && keyTime(keys[k + 1]) <= frame) ++k;
  const Value& key = keys[k];
  const Value& next = keys[k + 1];
  const Value& a = key["s"];
  if (isHoldKey(key)) return a;
  const Value& b = next["s"];
  auto lerp1 = [](double x, double y, double p) { return x + (y - x) * p; };
  double p0 = keyProgress(key, next, frame, 0);
  // Fields not set below, such as the text and the font, stay those of the start key until the
  // next key is reached.
  Value out = a;
  double sa = a["s"].as_number(), sb = b["s"].as_number();
  out = out.set("s", lerp1(sa, sb, p0));
  // A missing line height is 1.2 times the size at the start, but at the end it repeats the
  // start's value. Sizes 10 to 20 without any `lh` therefore stay at 12 between the keys.
  double lha = number(a, "lh").value_or(1.2 * sa);
  double lhb = number(b, "lh").value_or(lha);
  out = out.set("lh", lerp1(lha, lhb, p0));
  // Written only when one side has it: textOverlayItem prefers a finite `ls` to `tr`, so an added
  // 0 would cancel `tr`.
  if (a.contains("ls") || b.contains("ls")) {
    out = out.set("ls", lerp1(number(a, "ls").value_or(0), number(b, "ls").value_or(0), p0));
  }
  out = out.set("tr", lerp1(number(a, "tr").value_or(0), number(b, "tr").value_or(0), p0));
  if (a.contains("fc") || b.contains("fc")) {
    // Missing components come from the start colour (or the default text
    // colour), then 0 for red, green, blue and 1 for alpha.
    static const Value kDefault = Value::array({0.17, 0.15, 0.2});
    const Value& base = a["fc"].is_array() ? a["fc"] : kDefault;
    const Value& cb = b["fc"];
    std::size_t count = std::max<std::size_t>({3, a["fc"].size(), cb.size()});
    std::vector<double> colour(count);
    for (std::size_t r = 0; r < count; ++r) {
      double from = isFinite(base[r]) ? base[r].as_number() : (r < 3 ? 0 : 1);
      // An end key without this component keeps the start's value, so it stays constant instead of
      // fading to 0.
      double to = cb.is_array() && isFinite(cb[r]) ? cb[r].as_number() : from;
      colour[r] = lerp1(from, to, keyProgress(key, next, frame, r));
    }
    out = out.set("fc", numberList(colour));
  }
  return out;
}

std::optional<WritableTextDoc> writableTextDoc(const Value& layer, double frame) {
  const Value& keys = docKeys(layer);
  if (!keys.is_array() || keys.empty()) return std::nullopt;
  if (!isTextAnimated(layer)) {
    if (!isValidTextDocument(keys[std::size_t{0}]["s"])) return std::nullopt;
    return WritableTextDoc{layer, 0, keys[std::size_t{0}]["s"]};
  }
  // New keys land on whole frames: frame 4.6 looks for a key at 5 and adds one there if needed.
  double t = std::round(frame);
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (keyTime(keys[k]) == t) return WritableTextDoc{layer, k, keys[k]["s"]};
  }
  // A parent or matte does not change the document, so layers having them can still be edited.
  auto doc = textDocAtFrame(layer, t, true);
  if (!doc) return std::nullopt;
  // Inserting before the first later key keeps the times ascending, which the search in
  // textDocAtFrame depends on. Keys at 0 and 10 with t = 4 give index 1.
  std::size_t at = 0;
  while (at < keys.size() && keyTime(keys[at]) < t) ++at;
  Value key = Value::object({{"t", t}, {"s", *doc}});
  return WritableTextDoc{withDocKeys(layer, keys.insert(at, key)), at, *doc};
}

Value storeTextDoc(const Value& layer, std::size_t keyIndex, Value document) {
  const Value& keys = docKeys(layer);
  // An index past the end leaves the layer as it was.
  if (keyIndex >= keys.size()) return layer;
  return withDocKeys(layer, keys.set(keyIndex, keys[keyIndex].set("s", std::move(document))));
}

std::optional<Value> removeTextKey(const Value& layer, double frame) {
  if (!isTextAnimated(layer)) return std::nullopt;
  const Value& keys = docKeys(layer);
  for (std::size_t k = 0; k < keys.size(); ++k) {
    // Times are compared exactly and the frame is not rounded here; toggleTextKeyAt rounds before
    // calling.
    if (keyTime(keys[k]) != frame) continue;
    Value rest = keys.erase(k);
    if (!rest.empty()) return withDocKeys(layer, rest);
    // Removing the last key must not lose the text: its document becomes the static one at time 0,
    // and without `a` the layer no longer counts as animated.
    Value single = Value::array({Value::object({{"t", 0}, {"s", keys[k]["s"]}})});
    return withDocKeys(layer, single).erase_in({"t", "d", "a"});
  }
  return std::nullopt;
}

std::optional<Value> toggleTextKeyAt(const Value& layer, double frame) {
  double t = std::round(frame);
  auto doc = textDocAtFrame(layer, t, true);
  if (!doc) return std::nullopt;
  // The first toggle turns a static document into a single key at this frame, which shows the same
  // text at all frames.
  if (!isTextAnimated(layer)) {
    Value keys = Value::array({Value::object({{"t", t}, {"s", *doc}})});
    return withDocKeys(layer, keys).set_in({"t", "d", "a"}, 1);
  }
  // With a key at t this removes it. Otherwise the document sampled above is inserted in time
  // order, so the text at that frame looks the same.
  if (auto removed = removeTextKey(layer, t)) return removed;
  const Value& keys = docKeys(layer);
  std::size_t at = 0;
  while (at < keys.size() && keyTime(keys[at]) < t) ++at;
  return withDocKeys(layer, keys.insert(at, Value::object({{"t", t}, {"s", *doc}})));
}

}  // namespace qm::model
