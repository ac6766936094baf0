// Whether a JSON value is a Lottie animation the editor can open, and the whole
// import step for Lottie text: parse, accept, repair, report.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/value.h"

namespace qm::model {

using json::Value;

// `layers` a list, `fr` and `op` finite numbers, `w` and `h` non-zero.
bool isLottieProject(const Value& value);

struct LottieImport {
  std::optional<Value> project;     // the repaired document; none when refused
  std::string notice;               // the import notice, or the refusal message
  std::vector<std::string> labels;  // distinct labels of content shown but not editable
  std::string detail;               // why a document was refused (parse position), for tools
  bool ok() const { return project.has_value(); }
};

// The refusal shown for anything that is not an acceptable Lottie document.
std::string importRefusalMessage();

// Accepts and repairs a parsed document.
LottieImport importLottieValue(const Value& value);
// Parses Lottie JSON text and imports it.
LottieImport importLottieText(std::string_view text);

}  // namespace qm::model
