// A layer's own properties as update_layer and set_layer_anchor change them:
// transform values completed from the current ones and written at a frame,
// the native size of a rectangle or ellipse, the text document and the solid
// fill. Everything is built on a copy of the layer; a refusal leaves the
// document alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/agent/write_at.h"
#include "engine/core/error.h"
#include "engine/json/value.h"

namespace qm::agent {

using core::Error;
using json::Value;

// Writes the value into the property at the path ("p", "shapes.0.it.0.s"):
// FRAME_REQUIRED for an animated property without an explicit frame; with
// one, a key is made there first (a static property becomes animated).
std::optional<Error> writeProperty(Value& layer, std::string_view path, std::string_view name,
                                   const std::vector<double>& value, const WriteAt& at);

// The layer with update_layer's fields applied (name, transform, size, text,
// colour), or the coded error that refuses the whole edit.
struct LayerUpdate {
  Value layer;
  std::optional<Error> error;
};
LayerUpdate updateLayerFields(const Value& layer, const Value& input, const WriteAt& at);

// A text document resized: the line height follows the size by the same
// factor. A document without a usable size (zero, negative, not a number)
// gives no factor, so its line height starts again at 1.2 x the new size.
Value resizeTextDocument(const Value& document, double size);

// Text trimmed of leading and trailing white space.
std::string trimmed(std::string_view text);

}  // namespace qm::agent
