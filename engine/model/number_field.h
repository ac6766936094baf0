// The rules of the property panel's number fields: what a field shows for a
// value, and whether what was typed is committed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::model {

// The value rounded to `decimals` decimals, written without trailing zeros.
std::string fieldText(double value, int decimals = 3);

// The typed text's number when it is to be committed: a finite number, and
// not what the field held when editing began (the text unchanged, or the
// same number, commits nothing, so a field that shows a rounded value does
// not round the stored one by being left).
std::optional<double> fieldCommit(std::string_view typed, std::string_view startText,
                                  double startValue);

}  // namespace qm::model
