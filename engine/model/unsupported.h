// The report, made on import, of content the editor previews but cannot edit.
#pragma once

#include <string>
#include <vector>

#include "engine/model/layers.h"

namespace qm::model {

struct UnsupportedFeature {
  std::string composition;  // empty for the root, else the precomposition asset id
  LayerId layerId = 0;
  std::string layerName;
  std::string label;   // translated
  std::string detail;  // translated
};

struct UnsupportedReport {
  std::vector<UnsupportedFeature> features;
  std::vector<std::string> labels;  // distinct, in order of first appearance
};

// Features of one layer.
std::vector<UnsupportedFeature> unsupportedInLayer(const Value& layer);
// Every layer of the root and of every precomposition asset.
UnsupportedReport unsupportedContent(const Value& project);
// "Imported successfully; contains ..." or the plain success notice.
std::string importNotice(const UnsupportedReport& report);

}  // namespace qm::model
