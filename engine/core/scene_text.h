// The renderer's scene as JSON text, written once per change but without
// writing again what did not change: a one-layer edit of a 5,000-layer
// composition reuses the text of the other 4,999 layers (and of every asset),
// because unchanged layers are the very same values from one revision to the
// next. The text is byte for byte what json::write gives of the composition
// with the text the page draws itself hidden (model/text_overlay.h).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/json/value.h"

namespace qm::core {

class SceneText {
 public:
  std::string write(const json::Value& view);

 private:
  // The text of each element of one array (layers or assets) as last written.
  struct ElementTexts {
    std::vector<json::Value> values;
    std::vector<std::string> texts;
    // `composition` set: layers drawn by the text overlay are written hidden.
    void write(const json::Value& list, std::string& out, const json::Value* composition = nullptr);
  };
  ElementTexts layers_, assets_;
  // Whether a layer is hidden depends on the font records too: new records, new layer texts.
  json::Value fonts_;
};

}  // namespace qm::core
