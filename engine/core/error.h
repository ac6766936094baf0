// The structured error every engine command answers with when it refuses:
// a code for programs, an English message for people and agents, and the
// input field it is about when there is one.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "engine/json/value.h"

namespace qm::core {

using json::Value;

struct Error {
  std::string code;     // upper snake case: INVALID_INPUT, LAYER_NOT_FOUND, ...
  std::string message;  // English
  std::string field;    // "input.ids[2]", or empty

  Value toJson() const;
};

// What a command handler answers: a value, or an error.
struct Outcome {
  Value value;
  std::optional<Error> error;
  // The answer already written as JSON text (instead of `value`), for answers
  // that are cheaper to write in parts.
  std::optional<std::string> text;

  static Outcome ok(Value v = Value::object()) { return {std::move(v), std::nullopt, {}}; }
  static Outcome okText(std::string json) { return {Value(), std::nullopt, std::move(json)}; }
  static Outcome fail(std::string code, std::string message, std::string field = {}) {
    return {Value(), Error{std::move(code), std::move(message), std::move(field)}, {}};
  }
  bool failed() const { return error.has_value(); }
};

// Codes shared by every command family.
inline constexpr const char* kInvalidInput = "INVALID_INPUT";
inline constexpr const char* kNoWorkspace = "NO_WORKSPACE";
inline constexpr const char* kNotFound = "NOT_FOUND";
inline constexpr const char* kLayerNotFound = "LAYER_NOT_FOUND";
inline constexpr const char* kStaleRevision = "STALE_REVISION";
inline constexpr const char* kRefused = "REFUSED";

}  // namespace qm::core
