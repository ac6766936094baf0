// A text document's font size change, with its line height following.
#pragma once

#include "engine/json/value.h"

namespace qm::model {

// The line height after the font size goes from `oldSize` to `size`, keeping
// its ratio to the size (1.2 when the document had none). Whole pixels from
// 10 px up; below that, rounding to a whole pixel would change the ratio by
// up to a twentieth or more (56 -> 2 -> 56 would turn a line height of 67
// into 56), so small sizes keep two decimals.
double rescaledLineHeight(double oldSize, const json::Value& oldLineHeight, double size);

// The document at size `size` (0 < size <= 1000) with its line height rescaled.
json::Value resizedTextDocument(const json::Value& document, double size);

}  // namespace qm::model
