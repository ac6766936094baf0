// Field specs: one description of an input value that gives both its JSON
// Schema fragment and the reader that checks a raw value against it. Engine
// commands declare their inputs with them, and the agent tools build their
// published schemas from the same builders, so what a schema promises is
// exactly what the reader accepts.
//
// A failed read is INVALID_INPUT with the message "<path> <rule>", the path
// starting at "input" ("input.keys[2].frame"); the first failure ends the read.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/error.h"

namespace qm::core {

// Where a value sits in the input ("input.keys[2].frame"), spelled out only
// when a read fails: nearly every read succeeds, and building the text for
// every member and element would cost more than checking them.
class FieldPath {
 public:
  FieldPath(const char* root) : root_(root) {}
  FieldPath(const std::string& root) : root_(root.c_str()) {}
  FieldPath(const FieldPath& parent, std::string_view member) : parent_(&parent), member_(member) {}
  FieldPath(const FieldPath& parent, std::size_t index) : parent_(&parent), index_(index) {}
  std::string str() const;
  operator std::string() const { return str(); }

 private:
  const FieldPath* parent_ = nullptr;
  const char* root_ = nullptr;
  std::string_view member_;
  std::size_t index_ = 0;
};

class FieldSpec {
 public:
  // Reads `raw` (null when the member is absent) into `out`.
  using Reader =
      std::function<std::optional<Error>(const Value& raw, const FieldPath& path, Value& out)>;

  FieldSpec(Value schema, Reader reader) : schema_(std::move(schema)), reader_(std::move(reader)) {}

  const Value& schema() const { return schema_; }
  bool isOptional() const { return optional_; }
  std::optional<Error> read(const Value& raw, const FieldPath& path, Value& out) const {
    return reader_(raw, path, out);
  }
  // Reads a whole input object from path "input".
  std::optional<Error> readInput(const Value& raw, Value& out) const {
    return read(raw, "input", out);
  }

  FieldSpec asOptional() const {
    FieldSpec copy = *this;
    copy.optional_ = true;
    return copy;
  }

 private:
  Value schema_;
  Reader reader_;
  bool optional_ = false;
};

namespace field {

FieldSpec boolean(std::string description);
// A finite number (a whole one with `integer`) with minimum <= value <= maximum.
FieldSpec number(std::string description, double minimum, double maximum, bool integer = false);
FieldSpec integer(std::string description, double minimum, double maximum);
// A string that is not empty or all white space, at most maxLength characters
// (code points, as JSON Schema counts them), matching the ECMAScript-style pattern
// when one is given.
FieldSpec string(std::string description, std::size_t maxLength, std::string pattern = {});
// Any string, the empty one included (names the user may clear, document text).
FieldSpec text(std::string description, std::size_t maxLength);
FieldSpec enumeration(std::string description, std::vector<std::string> values);
FieldSpec array(std::string description, FieldSpec item, std::size_t minItems,
                std::size_t maxItems);
FieldSpec optional(FieldSpec spec);
// An object with exactly these members, read in declaration order.
FieldSpec object(std::vector<std::pair<std::string, FieldSpec>> fields);
// Any JSON value, passed through unchecked (a document, a layer, a value to
// write); the handler decides what it accepts.
FieldSpec anyValue(std::string description);

// Shared kinds.
FieldSpec layerId(std::string description = "Layer id in the current composition.");
FieldSpec layerIds(std::string description = "Layer ids in the current composition.");
FieldSpec frame(std::string description);
FieldSpec mergeKey();

}  // namespace field

// The shortest round-trip decimal form of a bound, as schemas and messages print it.
std::string boundText(double d);

}  // namespace qm::core
