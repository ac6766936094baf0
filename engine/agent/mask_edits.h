// The document work of the mask tools: an outline given in composition pixels
// turned into a path in the layer's own space, the mask lookup, and writing a
// mask's outline and settings (at a frame, keying them when asked).
#pragma once

#include <optional>

#include "engine/agent/tool.h"
#include "engine/model/bezier.h"

namespace qm::agent {

// The outline (rect, ellipse or path, composition pixels) as a closed path in
// the layer's space at the frame, or why it cannot be one.
struct OutlinePath {
  model::PathShape path;
  std::optional<Error> error;
};
OutlinePath outlineToLayerPath(const Instance& in, const Value& layer, const Value& outline,
                               double frame);

// The index must name a mask of the layer that the image crop does not manage.
std::optional<Error> checkMask(const Value& layer, double index);

// The mask record with the new outline at the frame. A keyed outline takes the
// path into its key at the frame (same vertex count and closure), which needs
// `keyed`; a static one becomes keyed at the frame with `keyed`, else is
// replaced in its stored form.
std::optional<Error> writeMaskOutline(Value& mask, const model::PathShape& path, double frame,
                                      bool keyed);

// The mask record with the input's mode, inverted, opacity and expansion
// applied; with `keyed`, opacity and expansion get a key at the frame first.
std::optional<Error> applyMaskSettings(Value& mask, const Value& input, double frame, bool keyed);

// Whether the input names any mask setting.
bool hasMaskSettings(const Value& input);

// The stored letter of a mask mode name ("add" -> "a").
const char* maskModeLetter(std::string_view name);

}  // namespace qm::agent
