// Geometry of a multi-selection, alignment and distribution.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "engine/model/geometry.h"

namespace qm::model {

// Assets and frame rate of a composition view.
GeometryScene sceneOf(const Value& view);

struct SelectedGeometry {
  LayerId id = 0;
  LayerGeometry geometry;
};
struct SelectionGeometry {
  std::vector<SelectedGeometry> layers;  // selected layers without a selected ancestor
  LayerGeometry combined;                // union of their corners, identity transform
};
// None when a layer is locked, has no canvas geometry, a position, scale or
// rotation the editor cannot edit, or a parent without a world transform, or
// when the union is degenerate.
std::optional<SelectionGeometry> selectionGeometry(const Value& view,
                                                   const std::vector<LayerId>& ids, double frame);

struct LayerDelta {
  LayerId id = 0;
  double dx = 0;
  double dy = 0;
};
enum class AlignMode { Left, CenterX, Right, Top, CenterY, Bottom };
std::optional<AlignMode> alignModeFromName(std::string_view name);
// One layer aligns to the canvas, several to their union.
std::optional<std::vector<LayerDelta>> alignDeltas(const Value& view,
                                                   const std::vector<LayerId>& ids, double frame,
                                                   AlignMode mode);
// Even gaps between three or more layers, horizontal or vertical.
std::optional<std::vector<LayerDelta>> distributeDeltas(const Value& view,
                                                        const std::vector<LayerId>& ids,
                                                        double frame, bool horizontal);

}  // namespace qm::model
