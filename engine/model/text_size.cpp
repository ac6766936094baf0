/*
 * Keeps the proportion of line height to font size when a text document is resized, and returns
 * the changed document.
 */
#include "engine/model/text_size.h"

#include <cmath>

#include "engine/model/json_access.h"

namespace qm::model {

namespace {
constexpr double kWholePixelsFrom = 10;
constexpr double kDefaultRatio = 1.2;
}  // namespace

double rescaledLineHeight(double oldSize, const json::Value& oldLineHeight, double size) {
  double ratio = kDefaultRatio;
  if (oldLineHeight.is_number() && oldLineHeight.as_number() > 0 && oldSize > 0)
    ratio = oldLineHeight.as_number() / oldSize;
  double exact = size * ratio;
  if (exact >= kWholePixelsFrom) return std::round(exact);
  // Size 56 with line height 67 taken to 2 gives 2.39; back at 56 that is 66.92, which rounds to
  // 67 again.
  return std::round(exact * 100) / 100;
}

json::Value resizedTextDocument(const json::Value& document, double size) {
  double old = numberOr(document["s"], 0);
  return document.set("lh", rescaledLineHeight(old, document["lh"], size)).set("s", size);
}

}  // namespace qm::model
