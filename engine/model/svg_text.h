// Text elements of the SVG tree: measured runs re-anchored per line and merged into
// multi-line documents where they continue one another.
#pragma once

#include <string>
#include <vector>

#include "engine/json/value.h"
#include "engine/model/fonts.h"
#include "engine/model/matrix.h"

namespace qm::model {

using json::Value;

struct SvgTextResult {
  Value document;  // the text document without `f`
  FontRequest font;
  Point origin;  // the anchor point of the first line's baseline, in the element's space
  Matrix m;
  double alpha = 1;
  std::string name;
  int lines = 1;
  double size = 0, lineHeight = 0, width = 0;
  int justify = 0;  // 0 left, 1 right, 2 centre
};

std::vector<SvgTextResult> svgTextResults(const Value& node, bool* partial);

// The box of a text result in root user space.
Bounds svgTextBounds(const SvgTextResult& text);

}  // namespace qm::model
