// Where an edit writes a value: the frame, and whether the agent named it. An
// animated property is only written at a frame the agent named (each family
// refuses otherwise with its own FRAME_REQUIRED text); a named frame gets a key.
#pragma once

#include <vector>

#include "engine/json/value.h"
#include "engine/model/keyframes.h"

namespace qm::agent {

struct WriteAt {
  double frame = 0;
  bool explicitFrame = false;
};

// The property with the value written at the frame, a key made there first
// when the agent named the frame (a static property becomes animated).
inline json::Value writtenAt(const json::Value& property, const std::vector<double>& value,
                             const WriteAt& at) {
  json::Value next = at.explicitFrame ? model::addKeyframeAt(property, at.frame) : property;
  return model::setValueAtFrame(next, at.frame, value);
}

}  // namespace qm::agent
