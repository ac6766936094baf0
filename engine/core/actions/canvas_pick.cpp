/*
 * Turns canvas points and rectangles into layer selections and into steps in and out of null
 * groups. Clicks, double-clicks and group entry start from layersAt, whose first hit is the
 * topmost layer, then weigh that layer's null ancestors against state.groupPath to choose between
 * a group and the layer. That path is shared state: enterGroupAt appends to it, leaveGroup pops
 * it, and clickTarget reads it. The marquee walks the layers itself and compares bounds. Both
 * click and marquee widen a pick to its whole matte group.
 */
#include "engine/core/actions/canvas_pick.h"

#include <algorithm>
#include <cmath>

#include "engine/core/actions/canvas_shape_groups.h"
#include "engine/core/actions/structure.h"
#include "engine/core/commands/define.h"
#include "engine/model/geometry.h"
#include "engine/model/geometry_selection.h"
#include "engine/model/hit_test.h"
#include "engine/model/mattes.h"
#include "engine/model/path_property.h"
#include "engine/model/shape_items.h"
#include "engine/model/transform.h"

namespace qm::core {

namespace {

// A missing or non-numeric type reads as -1, so such a layer does not count as a null.
bool isNull(const Value& layer) { return model::numberOr(layer["ty"], -1) == 3; }
bool isLocked(const Value& layer) { return layer["locked"].as_bool(false); }

bool contains(const std::vector<LayerId>& ids, LayerId id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// A layer for which no canvas geometry can be built at this frame counts as not hit.
bool hitsLayer(const Instance& in, const Value& layer, const model::GeometryScene& scene,
               model::Point p, double tolerance) {
  auto g = model::canvasGeometry(layer, in.frame(), in.layers(), std::nullopt, scene);
  return g && model::hitTest(*g, p, tolerance);
}

// The null ancestors of a layer, outermost first.
std::vector<LayerId> nullGroupsAround(const Instance& in, LayerId id) {
  const Value* layer = in.findLayer(id);
  if (!layer) return {};
  std::vector<LayerId> out;
  for (LayerId a : model::ancestorIds(in.layers(), *layer)) {
    const Value* ancestor = in.findLayer(a);
    if (ancestor && isNull(*ancestor)) out.push_back(a);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// Groups of one member are skipped, so an unmatted layer yields nullptr. The result points into
// `groups`, which must outlive it.
const model::MatteGroup* matteGroupOf(const std::vector<model::MatteGroup>& groups, LayerId id) {
  for (const model::MatteGroup& g : groups)
    if (g.members.size() > 1 && contains(g.members, id)) return &g;
  return nullptr;
}

// A matte group's members, matted ones first.
std::vector<LayerId> groupOrder(const model::MatteGroup& g) {
  std::vector<LayerId> out;
  for (LayerId m : g.members)
    if (!contains(g.sources, m)) out.push_back(m);
  for (LayerId m : g.sources) out.push_back(m);
  return out;
}

// Treats the members as one unit: they are removed only if all are selected, otherwise the missing
// ones are added. With members {2, 3}, {1, 2} becomes {1, 2, 3}, and a second toggle leaves {1}.
std::vector<LayerId> toggled(std::vector<LayerId> ids, const std::vector<LayerId>& members) {
  bool all =
      std::all_of(members.begin(), members.end(), [&](LayerId m) { return contains(ids, m); });
  if (all) {
    std::erase_if(ids, [&](LayerId m) { return contains(members, m); });
  } else {
    for (LayerId m : members)
      if (!contains(ids, m)) ids.push_back(m);
  }
  return ids;
}

// Leaves the instance untouched when nothing is selected. The shape group and shape path are
// checked too, because either can be set apart from the layer ids.
void clearSelection(Instance& in) {
  if (in.state.selectedIds.empty() && in.state.shapeGroup.is_null() && in.state.shapePath.is_null())
    return;
  in.setSelection({});
  in.touch();
}

}  // namespace

std::vector<LayerId> layersAt(const Instance& in, model::Point p, double tolerance) {
  std::vector<LayerId> out;
  const Value& layers = in.layers();
  model::GeometryScene scene = model::sceneOf(in.view());
  auto primary = in.primary();
  std::size_t index = 0;
  for (const Value& layer : layers.items()) {
    // Taken before any `continue`, so it stays the layer's position in the full list, which
    // matteSourceIndex needs.
    std::size_t at = index++;
    auto id = model::layerIdOf(layer);
    if (!id || isLocked(layer) || isNull(layer)) continue;
    // With no primary layer the comparison is true for every id, so all matte sources are skipped.
    if (in.isMatteSource(*id) && *id != primary) continue;
    if (!hitsLayer(in, layer, scene, p, tolerance)) continue;
    // A matted layer shows only inside its matte source.
    if (model::matteModeOf(layer) != 0) {
      auto source = in.matteSourceIndex(at);
      // If no source is found for the matte, the layer's own hit is enough.
      if (source && !hitsLayer(in, layers[*source], scene, p, tolerance)) continue;
    }
    out.push_back(*id);
  }
  return out;
}

// With null 1 around null 2 around layer 3, an empty group path selects 1, {1} selects 2, and {1,
// 2} selects 3.
LayerId clickTarget(const Instance& in, LayerId hit) {
  for (LayerId group : nullGroupsAround(in, hit))
    if (!contains(in.state.groupPath, group)) return group;
  return hit;
}

Outcome canvasClick(Instance& in, model::Point p, bool additive, bool keepMulti) {
  if (!in.activeDocument()) return noDocument();
  std::vector<LayerId> hits = layersAt(in, p, model::kDefaultHitTolerance);
  if (hits.empty()) {
    if (!additive && !keepMulti) clearSelection(in);
    return Outcome::ok(Value::object({{"hit", Value()}}));
  }
  LayerId target = clickTarget(in, hits.front());
  // A reference to the live state, so the new selection is built in a separate vector and compared
  // before setSelection replaces this one.
  const std::vector<LayerId>& selected = in.state.selectedIds;
  Value answer = Value::object({{"hit", static_cast<double>(target)}});
  // A click on a child of the selected null keeps the null selected.
  if (!additive && selected.size() == 1) {
    // Tests the layer actually hit, not `target`, since the target may be an outer null. The
    // selected null may be an ancestor at any depth.
    const Value* hitLayer = in.findLayer(hits.front());
    const Value* sel = in.findLayer(selected.front());
    if (hitLayer && sel && isNull(*sel) &&
        contains(model::ancestorIds(in.layers(), *hitLayer), selected.front()))
      return Outcome::ok(answer.set("hit", static_cast<double>(selected.front())));
  }
  // Returns before the matte group step, so the existing selection and its order stay as they are.
  if (keepMulti && contains(selected, target)) return Outcome::ok(answer);
  auto groups = model::matteGroups(in.layers());
  std::vector<LayerId> members = {target};
  // Clicking one member takes the whole matte group, so an additive click also toggles it as a
  // whole.
  if (const model::MatteGroup* g = matteGroupOf(groups, target)) members = groupOrder(*g);
  std::vector<LayerId> next = additive ? toggled(selected, members) : members;
  if (next != selected) in.setSelection(next);
  in.touch();
  // Only a warning: the multi-selection is kept even when no common geometry can be computed for
  // it.
  if (in.state.selectedIds.size() > 1 &&
      !model::selectionGeometry(in.view(), in.state.selectedIds, in.frame()))
    in.warn("所选图层包含暂不支持画布变换的内容");
  return Outcome::ok(answer);
}

Outcome marqueeSelect(Instance& in, model::Point a, model::Point b, bool additive) {
  if (!in.activeDocument()) return noDocument();
  // Sorting the corners lets the marquee be dragged in any direction.
  model::Bounds box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  // Both sides must be under 3 for this to count as a click; a 40 by 1 rectangle is still a
  // marquee.
  if (box.width() < 3 && box.height() < 3) {
    if (!additive) clearSelection(in);
    return Outcome::ok(Value::object({{"ids", Value::array()}}));
  }
  const Value& layers = in.layers();
  model::GeometryScene scene = model::sceneOf(in.view());
  auto primary = in.primary();
  auto groups = model::matteGroups(layers);
  std::vector<LayerId> picked;
  for (const Value& layer : layers.items()) {
    auto id = model::layerIdOf(layer);
    // A layer may already be in `picked` because an earlier member brought in its matte group.
    if (!id || isLocked(layer) || contains(picked, *id)) continue;
    if (in.isMatteSource(*id) && *id != primary) continue;
    auto g = model::canvasGeometry(layer, in.frame(), layers, std::nullopt, scene);
    if (!g) continue;
    model::Bounds r = model::geometryBounds(*g);
    // Compares bounding boxes, not outlines. The comparisons are strict, so boxes that share just
    // an edge still meet: a layer starting at 100 is picked by a marquee ending at 100.
    if (r.right < box.left || r.left > box.right || r.bottom < box.top || r.top > box.bottom)
      continue;
    // The rest of the matte group comes along even where the rectangle missed it.
    if (const model::MatteGroup* mg = matteGroupOf(groups, *id)) {
      for (LayerId m : groupOrder(*mg))
        if (!contains(picked, m)) picked.push_back(m);
    } else {
      picked.push_back(*id);
    }
  }
  std::vector<LayerId> next = picked;
  // Unlike an additive click, an additive marquee only adds. The answer lists what the rectangle
  // picked, not the resulting selection.
  if (additive) {
    next = in.state.selectedIds;
    for (LayerId id : picked)
      if (!contains(next, id)) next.push_back(id);
  }
  if (next != in.state.selectedIds) {
    in.setSelection(next);
    in.touch();
  }
  return Outcome::ok(Value::object({{"ids", idList(picked)}}));
}

Outcome enterGroupAt(Instance& in, model::Point p) {
  if (!in.activeDocument()) return noDocument();
  std::vector<LayerId> hits = layersAt(in, p, model::kDefaultHitTolerance);
  if (hits.empty()) return Outcome::ok(Value::object({{"entered", Value()}}));
  for (LayerId group : nullGroupsAround(in, hits.front())) {
    if (contains(in.state.groupPath, group)) continue;
    // The group is added before clickTarget runs, so the selection lands one level further in.
    // With null 1 around null 2 around layer 3, the first call enters 1 and selects 2, the next
    // enters 2 and selects 3.
    in.state.groupPath.push_back(group);
    in.setSelection({clickTarget(in, hits.front())});
    // Dereferenced directly because nullGroupsAround returns only ids that findLayer resolved.
    const Value* layer = in.findLayer(group);
    in.setNotice("已进入组 {0}", {std::string((*layer)["nm"].as_string())});
    return Outcome::ok(Value::object({{"entered", static_cast<double>(group)}}));
  }
  return Outcome::ok(Value::object({{"entered", Value()}}));
}

// The cases are tried in order: a null group not yet entered comes before anything specific to the
// layer's type, so a nested layer is opened only once its groups are entered.
Outcome canvasDoubleClick(Instance& in, model::Point p) {
  if (!in.activeDocument()) return noDocument();
  std::vector<LayerId> hits = layersAt(in, p, model::kDefaultHitTolerance);
  if (hits.empty()) return Outcome::ok(Value::object({{"kind", "none"}}));
  LayerId hit = hits.front();
  for (LayerId group : nullGroupsAround(in, hit))
    if (!contains(in.state.groupPath, group)) {
      // Repeats the hit test at the same point and walks the same ancestors, so it enters the
      // group that is reported here.
      Outcome entered = enterGroupAt(in, p);
      if (entered.failed()) return entered;
      return Outcome::ok(
          Value::object({{"kind", "group"}, {"layerId", static_cast<double>(group)}}));
    }
  const Value& layer = *in.findLayer(hit);
  double ty = model::numberOr(layer["ty"], -1);
  Value answer = Value::object({{"layerId", static_cast<double>(hit)}});
  if (ty == 0) {
    Outcome entered = actions::enterPrecomp(in, hit);
    if (entered.failed()) return entered;
    return Outcome::ok(answer.set("kind", "precomp"));
  }
  if (ty == 5) {
    // Only the selection changes here; the caller learns from the kind that text is to be edited.
    in.setSelection({hit});
    return Outcome::ok(answer.set("kind", "text"));
  }
  if (ty == 4 && model::singlePathPropertyPath(layer)) {
    // The selection is set first, so the path mode written after it is what remains.
    in.setSelection({hit});
    in.state.pathMode = true;
    in.state.maskIndex.reset();
    in.touch();
    return Outcome::ok(answer.set("kind", "path"));
  }
  // A plain shape (one group, one geometry) is edited as a whole; other shape layers are
  // made of groups the double-click goes into.
  if (ty == 4 && !model::editableShapeLayer(layer)) return doubleClickShapeParts(in, hit, p);
  // Reached by the remaining layer types and by plain shapes without a single path; the selection
  // is left as it was.
  return Outcome::ok(answer.set("kind", "none"));
}

// Selects the null just left, so a following click or Escape starts from the level above.
Outcome leaveGroup(Instance& in) {
  if (in.state.groupPath.empty()) return Outcome::ok(Value::object({{"left", Value()}}));
  LayerId group = in.state.groupPath.back();
  in.state.groupPath.pop_back();
  in.setSelection({group});
  const Value* layer = in.findLayer(group);
  // The null may no longer exist, in which case the notice gets an empty name.
  in.setNotice("已退出组 {0}", {layer ? std::string((*layer)["nm"].as_string()) : ""});
  return Outcome::ok(Value::object({{"left", static_cast<double>(group)}}));
}

}  // namespace qm::core
