// Small readers over document values shared by the model files: typed lookups
// with fallbacks, static-property construction and number formatting the way the
// page writes numbers into names.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/value.h"

namespace qm::model {

using json::ArrayBuilder;
using json::Member;
using json::ObjectBuilder;
using json::Value;

inline bool isFinite(const Value& v) { return v.is_number() && std::isfinite(v.as_number()); }

inline std::optional<double> finiteNumber(const Value& v) {
  if (isFinite(v)) return v.as_number();
  return std::nullopt;
}

inline double numberOr(const Value& v, double fallback) {
  return isFinite(v) ? v.as_number() : fallback;
}

// A number read as an int (truncated toward zero), or the fallback when it is not a finite
// number an int can hold: a document may hold any number where an int is meant.
inline int intOr(const Value& v, int fallback) {
  if (!isFinite(v) || std::fabs(v.as_number()) >= 2147483647.0) return fallback;
  return static_cast<int>(v.as_number());
}

// JavaScript truthiness of a flag field (`hd`, `ddd`, `ao`, `td`...).
inline bool truthy(const Value& v) {
  switch (v.kind()) {
    case json::Kind::Null:
      return false;
    case json::Kind::Bool:
      return v.as_bool();
    case json::Kind::Number:
      return v.as_number() != 0 && !std::isnan(v.as_number());
    case json::Kind::String:
      return !v.as_string().empty();
    default:
      return true;
  }
}

// A list whose elements are all finite numbers (possibly empty).
inline bool isNumberList(const Value& v) {
  if (!v.is_array()) return false;
  for (const Value& item : v.items())
    if (!isFinite(item)) return false;
  return true;
}

inline std::vector<double> numbersOf(const Value& v) {
  std::vector<double> out;
  if (v.is_number()) {
    out.push_back(v.as_number());
  } else if (v.is_array()) {
    out.reserve(v.size());
    for (const Value& item : v.items()) out.push_back(item.as_number());
  }
  return out;
}

inline Value numberList(const std::vector<double>& numbers) {
  return Value::number_array(numbers.data(), numbers.size());
}

// { a: 0, k: value }: every numeric field the editor writes is a static property.
inline Value staticProp(Value k) { return Value::object({{"a", 0}, {"k", std::move(k)}}); }
inline Value staticProp(std::initializer_list<double> numbers) {
  return staticProp(numberList(std::vector<double>(numbers)));
}

// A number as JavaScript's String() writes it ("3", "2.5", "1e+21").
inline std::string numberText(double d) {
  std::string out;
  json::write_number(out, d);
  return out;
}

// The text form of an id that may be stored as a string or a number; ids are
// compared as strings.
inline std::string idText(const Value& v) {
  if (v.is_string()) return std::string(v.as_string());
  if (v.is_number()) return numberText(v.as_number());
  if (v.is_bool()) return v.as_bool() ? "true" : "false";
  if (v.is_null()) return "null";
  return std::string();
}

// Deep copy is unnecessary with immutable values, but a changed list is rebuilt
// only when something in it changed, so untouched subtrees stay identical.
template <typename Fn>
Value mapItems(const Value& list, Fn&& fn) {
  if (!list.is_array()) return list;
  std::vector<Value> items;
  bool changed = false;
  const std::size_t n = list.size();
  for (std::size_t i = 0; i < n; ++i) {
    Value next = fn(list[i], i);
    if (!changed && !next.identical(list[i])) {
      changed = true;
      items.reserve(n);
      for (std::size_t j = 0; j < i; ++j) items.push_back(list[j]);
    }
    if (changed) items.push_back(std::move(next));
  }
  return changed ? Value::array(std::move(items)) : list;
}

}  // namespace qm::model
