// The engine's half of SVG import: the page's parsed tree (see
// editor-app/import/svg/tree.ts) becomes Lottie layers placed on the canvas.
#pragma once

#include <optional>
#include <string_view>

#include "engine/json/value.h"
#include "engine/model/layers.h"

namespace qm::model {

using json::Value;

struct SvgLayers {
  Value layers;  // top of the stack first, consecutive ids from the first one
  Value fonts;   // the view's fonts with the text layers' fonts registered
  bool partial = false;
  double width = 0, height = 0;  // the content size the layers were placed for
};

struct SvgPlacement {
  double canvasW = 0, canvasH = 0, ip = 0, op = 0;
  // The layers' scale in percent; none: fit into 80 % of the canvas.
  std::optional<double> scale;
};

// None when the tree holds nothing that can be imported.
std::optional<SvgLayers> importSvgLayers(const Value& tree, std::string_view defaultName,
                                         LayerId firstId, const Value& view,
                                         const SvgPlacement& placement);

// The content size of a tree (root size, else the extent of what it draws); none when empty.
std::optional<std::pair<double, double>> svgContentSize(const Value& tree);

// A whole document sized to the SVG with its layers at 100 %.
struct SvgDocument {
  Value project;
  bool partial = false;
};
std::optional<SvgDocument> svgDocument(const Value& tree, std::string_view name);

}  // namespace qm::model
