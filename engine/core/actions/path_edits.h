// Node editing of the path being edited: which path that is, replacing its
// shape at the current frame, and adding or removing a node.
#pragma once

#include <optional>
#include <string>

#include "engine/core/error.h"
#include "engine/core/instance.h"
#include "engine/model/bezier.h"

namespace qm::core {

// The path node editing works on: the edited mask of the primary layer when a
// mask is chosen, else the path item selected inside its groups, else the
// layer's only path.
struct EditedPath {
  LayerId layerId = 0;
  std::string property;  // property path inside the layer
  bool mask = false;
};
std::optional<EditedPath> editedPath(const Instance& in);

// Catalogue key of a refusal the model reports in English.
std::string pathRefusalKey(const std::string& modelText);

// Writes the shape of the edited path at the current frame (a key there when
// the path is animated).
Outcome modifyEditedPath(Instance& in, const model::PathShape& path,
                         const std::optional<std::string>& mergeKey);

enum class TopologyEdit { Insert, Delete };
// Insert splits segment `index` at `t`; delete removes vertex `index`.
Outcome editEditedPathTopology(Instance& in, TopologyEdit edit, std::size_t index, double t);

// The bend tool's click on a node of the edited path: a node with a handle
// becomes a corner, a corner is smoothed.
Outcome toggleEditedVertexSmooth(Instance& in, std::size_t index,
                                 const std::optional<std::string>& mergeKey);

// Starts node editing of one mask of the primary layer.
Outcome editMaskPath(Instance& in, std::size_t index);

}  // namespace qm::core
