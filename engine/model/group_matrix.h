// The transforms of the shape groups a property sits in: a path or a gradient inside
// nested groups is drawn through each group's `tr`, outermost first.
#pragma once

#include <string_view>

#include "engine/json/value.h"
#include "engine/model/matrix.h"

namespace qm::model {

// The group transform for a property path inside a shape layer ("shapes.0.it.2.ks"):
// the product of the `tr` items of every group on the way, outermost applied last.
// Identity outside groups.
Matrix groupMatrixAlong(const json::Value& layer, std::string_view propertyPath, double frame);

// One group's `tr` item at a frame as a matrix (identity for a missing item).
Matrix groupTransformMatrix(const json::Value& tr, double frame);

}  // namespace qm::model
