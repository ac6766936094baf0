/*
 * Follows a dotted property path through a layer's JSON and multiplies the transforms of the shape
 * groups it enters. Each group's values are read at the given frame, with defaults for missing
 * ones. A step that leads nowhere ends the walk, and the product gathered so far is returned.
 */
#include "engine/model/group_matrix.h"

#include <string>
#include <vector>

#include "engine/model/json_access.h"
#include "engine/model/keyframes.h"

namespace qm::model {

namespace {

double firstAt(const json::Value& prop, double frame, double fallback) {
  if (!prop.is_object()) return fallback;
  std::vector<double> v = valueAtFrame(prop, frame);
  return v.empty() ? fallback : v.front();
}

Point pairAt(const json::Value& prop, double frame, Point fallback) {
  if (!prop.is_object()) return fallback;
  std::vector<double> v = valueAtFrame(prop, frame);
  return v.size() >= 2 ? Point{v[0], v[1]} : fallback;
}

}  // namespace

Matrix groupTransformMatrix(const json::Value& tr, double frame) {
  if (!tr.is_object()) return {};
  LayerTransform t;
  t.position = pairAt(tr["p"], frame, {0, 0});
  t.anchor = pairAt(tr["a"], frame, {0, 0});
  // Scale is stored in percent: 50 becomes 0.5, and a missing scale becomes 1.
  Point s = pairAt(tr["s"], frame, {100, 100});
  t.scale = {s.x / 100, s.y / 100};
  t.rotation = firstAt(tr["r"], frame, 0);
  return transformToMatrix(t);
}

Matrix groupMatrixAlong(const json::Value& layer, std::string_view propertyPath, double frame) {
  Matrix out;
  const json::Value* at = &layer;
  std::size_t start = 0;
  while (start <= propertyPath.size()) {
    std::size_t dot = propertyPath.find('.', start);
    std::string step(propertyPath.substr(
        start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    // Checked while `at` is still the group, before the step moves into its item array. Only the
    // first `tr` counts. For "shapes.0.it.2.it.1.ks" this multiplies in two groups, provided both
    // items are of type `gr`.
    if (step == "it" && (*at)["ty"].as_string() == "gr") {
      for (const json::Value& item : (*at)["it"].items())
        if (item["ty"].as_string() == "tr") {
          // The inner matrix goes on the right, which keeps the outermost group applied last.
          out = multiplyMatrix(out, groupTransformMatrix(item, frame));
          break;
        }
    }
    const json::Value* next = nullptr;
    if (at->is_array()) {
      bool digits = !step.empty() && step.find_first_not_of("0123456789") == std::string::npos;
      // The digit test keeps std::stoul from throwing on a name, and the limit of eight digits
      // keeps it from overflowing.
      if (digits && step.size() < 9) {
        std::size_t k = std::stoul(step);
        if (k < at->size()) next = &(*at)[k];
      }
    } else if (at->is_object()) {
      next = at->find(step);
    }
    if (!next) break;
    at = next;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

}  // namespace qm::model
