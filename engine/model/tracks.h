// The timeline track list of a layer: every property the editor can key, with
// its PropertyPath and label.
#pragma once

#include <string>
#include <vector>

#include "engine/json/value.h"

namespace qm::model {

using json::Value;

struct Track {
  std::string key;    // PropertyPath
  std::string label;  // translated
};

std::vector<Track> trackList(const Value& layer);

}  // namespace qm::model
