// Structural operations on a composition's layers: duplicate, split,
// precompose, expand, group, ungroup, shifting in time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/model/layers.h"

namespace qm::model {

// The position property moved by (dx, dy): every key's start and end value when
// animated, the first two numbers when static.
Value offsetPosition(const Value& position, double dx, double dy);

struct ShiftedLayer {
  Value layer;
  bool movedKeys = false;  // at least one keyframe moved
};
// Every keyframe time under ks, shapes, t, masksProperties, ef and tm, the
// start time of a precomposition, and ip/op, moved by `frames`.
ShiftedLayer shiftLayerTime(const Value& layer, double frames);

// A copy of the layer under a new id, named "<name> duplicate", moved by (12, 12).
Value duplicateLayerRecord(const Value& layer, LayerId newId);

struct SplitResult {
  Value comp;
  LayerId layerId;  // the later half, inserted above the original
};
std::optional<SplitResult> splitLayerAt(const Value& comp, LayerId id, double frame);

struct PrecomposeResult {
  std::optional<Value> comp;
  LayerId layerId = 0;
  std::string assetId;
  std::string error;  // translated message when refused
};
PrecomposeResult precomposeLayers(const Value& comp, const std::vector<LayerId>& ids);

// The composition with the precomposition layer replaced by its inner layers,
// mapped into the outer composition; none when the layer cannot be dissolved.
std::optional<Value> expandPrecomp(const Value& comp, LayerId id);

struct GroupResult {
  Value comp;
  LayerId groupId;
};
// A null layer "Group {n}" becomes the parent of the layers; they must share a parent.
std::optional<GroupResult> groupLayers(const Value& comp, const std::vector<LayerId>& ids,
                                       std::vector<double> anchor = {0, 0, 0});
// Removes a group (null layer), folding its transform into its children.
std::optional<Value> ungroupLayer(const Value& comp, LayerId id);

}  // namespace qm::model
