// The layers add_null_layer, add_shape_layer and add_text_layer make: built
// with the editor's defaults, then named, timed and put on top of the
// composition.
#pragma once

#include <optional>
#include <string_view>

#include "engine/core/error.h"
#include "engine/model/layers.h"

namespace qm::agent {

enum class NewLayerKind { Null, Shape, Text };

struct NewLayer {
  core::Value view;  // the composition with the layer first in its list
  model::LayerId id = 0;
  std::optional<core::Error> error;
};

// The composition `view` with the layer the input describes added on top
// (for text, with its font registered); or the coded error that refuses it.
NewLayer addNewLayer(const core::Value& view, NewLayerKind kind, const core::Value& input);

}  // namespace qm::agent
