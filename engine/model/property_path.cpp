/*
 * Turns a dotted path into steps through a layer's JSON and tests whether a property has a form
 * the editor can change. resolvePropertyPath does the walking, and both propertyAt and
 * setPropertyAt go through it, so a read and a write with the same path reach the same place.
 * Resolution asks only for an `a` field at the end, so a property that resolves can still fail the
 * editable and animatable tests.
 */
#include "engine/model/property_path.h"

#include "engine/model/json_access.h"

namespace qm::model {

namespace {

bool keyListValid(const Value& keys, bool allowTangents) {
  if (!keys.is_array() || keys.empty()) return false;
  for (const Value& key : keys.items()) {
    if (!key.is_object()) return false;
    const Value& s = key["s"];
    if (!s.is_array() || !isNumberList(s)) return false;
    if (!allowTangents && (key.contains("to") || key.contains("ti"))) return false;
  }
  return true;
}

bool propertyValid(const Value* prop, bool allowTangents) {
  if (!prop || !prop->is_object()) return false;
  if (prop->contains("x")) return false;
  if (const Value* s = prop->find("s"); s && s->is_bool() && s->as_bool()) return false;
  const Value& a = (*prop)["a"];
  const Value& k = (*prop)["k"];
  // With `a` absent or anything but the number 1, `k` is judged as a static value.
  if (a.is_number() && a.as_number() == 1) return keyListValid(k, allowTangents);
  if (isFinite(k)) return true;
  return k.is_array() && !k.empty() && isNumberList(k);
}

bool isIndexText(std::string_view s) {
  // Nine digits at most: 999999999 fits an unsigned long even at 32 bits, so std::stoul on
  // accepted text cannot throw.
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

bool isEditableProperty(const Value* prop) { return propertyValid(prop, false); }
bool isAnimatableProperty(const Value* prop) { return propertyValid(prop, true); }

std::optional<Value::Path> resolvePropertyPath(const Value& layer, std::string_view path) {
  if (path.empty() || !layer.is_object()) return std::nullopt;
  auto endsOnProperty = [](const Value* v) { return v && v->is_object() && v->contains("a"); };
  // A bare name is tried inside `ks` first, so `p` gives the steps ks, p even when the layer has a
  // `p` of its own.
  if (path.find('.') == std::string_view::npos) {
    Value::Path inKs{"ks", std::string(path)};
    if (endsOnProperty(layer.get_in(inKs))) return inKs;
    Value::Path direct{std::string(path)};
    if (endsOnProperty(layer.get_in(direct))) return direct;
    return std::nullopt;
  }
  Value::Path steps;
  const Value* current = &layer;
  std::size_t start = 0;
  // `start` may equal the size after a trailing dot; the part is then empty and the path is
  // refused.
  while (start <= path.size()) {
    std::size_t dot = path.find('.', start);
    std::string_view part =
        path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return std::nullopt;
    if (current->is_array()) {
      if (!isIndexText(part)) return std::nullopt;
      std::size_t index = static_cast<std::size_t>(std::stoul(std::string(part)));
      if (index >= current->size()) return std::nullopt;
      steps.emplace_back(index);
      current = &(*current)[index];
    } else if (current->is_object()) {
      const Value* next = current->find(part);
      if (!next) return std::nullopt;
      steps.emplace_back(std::string(part));
      current = next;
    } else {
      return std::nullopt;
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (!endsOnProperty(current)) return std::nullopt;
  return steps;
}

const Value* propertyAt(const Value& layer, std::string_view path) {
  auto steps = resolvePropertyPath(layer, path);
  return steps ? layer.get_in(*steps) : nullptr;
}

std::optional<Value> setPropertyAt(const Value& layer, std::string_view path, Value prop) {
  auto steps = resolvePropertyPath(layer, path);
  if (!steps) return std::nullopt;
  return layer.set_in(*steps, std::move(prop));
}

}  // namespace qm::model
