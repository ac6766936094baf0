/*
 * Keeps the editor state in line with a list that has lost an entry: mask references are dropped
 * or renumbered by comparing their index with the removed one, while effect keys are simply
 * dropped.
 */
#include "engine/agent/removal_selection.h"

#include <cctype>
#include <string>
#include <vector>

namespace qm::agent {

void followMaskRemoval(core::Instance& in, model::LayerId id, std::size_t removed) {
  core::EditorState& s = in.state;
  if (in.primary() == id && s.maskIndex) {
    if (*s.maskIndex == static_cast<int>(removed)) {
      s.maskIndex.reset();
      // The selected points belonged to the mask that is gone, so path editing ends with it.
      if (s.pathMode) {
        s.pathMode = false;
        s.selectedPoints.clear();
        s.pointIndex = 0;
      }
    } else if (*s.maskIndex > static_cast<int>(removed)) {
      --*s.maskIndex;
    }
  }
  // Mask tracks are "masksProperties.<index>.<property>".
  const std::string prefix = "masksProperties.";
  std::vector<core::KeyRef> kept;
  for (core::KeyRef key : s.selectedKeys) {
    if (key.layerId == id && key.prop.rfind(prefix, 0) == 0) {
      std::size_t end = prefix.size(), n = 0;
      // With mask 1 removed, masksProperties.1.o is dropped and masksProperties.3.o becomes
      // masksProperties.2.o; a track without a number is kept unchanged.
      while (end < key.prop.size() && std::isdigit(static_cast<unsigned char>(key.prop[end])))
        n = n * 10 + static_cast<std::size_t>(key.prop[end++] - '0');
      if (end > prefix.size() && n == removed) continue;
      if (end > prefix.size() && n > removed)
        key.prop = prefix + std::to_string(n - 1) + key.prop.substr(end);
    }
    kept.push_back(std::move(key));
  }
  s.selectedKeys = std::move(kept);
  in.touch();
}

void followEffectRemoval(core::Instance& in, model::LayerId id) {
  std::size_t before = in.state.selectedKeys.size();
  std::erase_if(in.state.selectedKeys, [&](const core::KeyRef& k) {
    return k.layerId == id && k.prop.rfind("ef.", 0) == 0;
  });
  if (in.state.selectedKeys.size() != before) in.touch();
}

}  // namespace qm::agent
