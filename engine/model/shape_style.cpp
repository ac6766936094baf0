/*
 * Changes the paints of a shape layer, inserts path modifiers, and reads or writes group
 * transforms. Switching, adding and removing paints work just on the form that editableShapeLayer
 * accepts, while listing, inserting and group transforms also reach nested groups. Edits return a
 * new layer value and leave the input as it was; an empty result means the layer or path did not
 * fit. Indices and paths found by one call describe that layer value, so they must be looked up
 * again after an edit that shifts items.
 */
#include "engine/model/shape_style.h"

#include <algorithm>
#include <functional>

#include "engine/model/colors.h"
#include "engine/model/gradients.h"
#include "engine/model/messages.h"
#include "engine/model/path_property.h"
#include "engine/model/shape_items.h"

namespace qm::model {

std::optional<PaintKind> paintKindFromName(std::string_view name) {
  if (name == "solid") return PaintKind::Solid;
  if (name == "linear") return PaintKind::Linear;
  if (name == "radial") return PaintKind::Radial;
  return std::nullopt;
}

namespace {

// Writes to the first group without testing the layer, so callers check editableShapeLayer first.
Value setItems(const Value& layer, Value items) {
  return layer.set_in({"shapes", 0, "it"}, std::move(items));
}

// The current static colour of a solid paint (at least three numbers).
std::optional<std::vector<double>> staticColor(const Value& item) {
  // A colour with an `x` field or with keys has no single value to take, so the result is none and
  // the caller picks a fallback.
  const Value& c = item["c"];
  if (!c.is_object() || c.contains("x") || (c["a"].is_number() && c["a"].as_number() == 1))
    return std::nullopt;
  if (!isNumberList(c["k"]) || c["k"].size() < 3) return std::nullopt;
  return numbersOf(c["k"]);
}

std::optional<std::vector<double>> firstStopColor(const Value& item) {
  // Stops are stored flat as offset, red, green, blue. A list starting 0, 0.2, 0.4, 0.6 gives the
  // colour 0.2, 0.4, 0.6.
  const Value& numbers = item["g"]["k"]["k"];
  if (!isNumberList(numbers) || numbers.size() < 4) return std::nullopt;
  return std::vector<double>{numbers[1].as_number(), numbers[2].as_number(),
                             numbers[3].as_number()};
}

struct Box {
  double cx, cy, hw, hh;
};

// Centre and half size of the geometry at frame 0.
std::optional<Box> geometryBox(const Value& geometry) {
  std::string_view ty = geometry["ty"].as_string();
  // Measures the vertices alone; tangent handles do not widen the box. Vertices spanning x 10 to
  // 50 give a centre of 30 and a half width of 20.
  auto extremes = [](const PathShape& path) -> std::optional<Box> {
    if (path.v.empty()) return std::nullopt;
    double l = path.v[0].x, r = l, t = path.v[0].y, b = t;
    for (const Point& p : path.v) {
      l = std::min(l, p.x);
      r = std::max(r, p.x);
      t = std::min(t, p.y);
      b = std::max(b, p.y);
    }
    return Box{(l + r) / 2, (t + b) / 2, (r - l) / 2, (b - t) / 2};
  };
  if (ty == "sh") {
    if (auto path = pathAtFrame(geometry["ks"], 0)) return extremes(*path);
    return std::nullopt;
  }
  if (ty == "sr") {
    if (auto path = starToPath(geometry, 0)) return extremes(*path);
    return std::nullopt;
  }
  std::vector<double> p = numbersOf(geometry["p"]["k"]);
  std::vector<double> s = numbersOf(geometry["s"]["k"]);
  // With keys, `k` is a list of key objects instead of numbers, so the start value of the first
  // key is used.
  if (geometry["p"]["a"].as_number() == 1 && geometry["p"]["k"].is_array())
    p = numbersOf(geometry["p"]["k"].at(0)["s"]);
  if (geometry["s"]["a"].as_number() == 1 && geometry["s"]["k"].is_array())
    s = numbersOf(geometry["s"]["k"].at(0)["s"]);
  if (p.size() < 2 || s.size() < 2) return std::nullopt;
  return Box{p[0], p[1], s[0] / 2, s[1] / 2};
}

// Moves the settings that solid and gradient paints share onto the new item, with defaults for
// those the old one lacks. Opacity and stroke width are copied as whole properties, so their keys
// survive the switch. Fills also keep their fill rule `r`, strokes their width, cap, join and
// miter limit.
Value carryOver(const Value& from, Value to, PaintFamily family) {
  if (from.contains("nm")) to = to.set("nm", from["nm"]);
  if (from.contains("hd")) to = to.set("hd", from["hd"]);
  to = to.set("o", from.contains("o") ? from["o"] : staticProp(Value(100)));
  if (family == PaintFamily::Fill) {
    to = to.set("r", from.contains("r") ? from["r"] : Value(1));
  } else {
    to = to.set("w", from.contains("w") ? from["w"] : staticProp(Value(4)));
    for (auto [field, fallback] : {std::pair{"lc", 2}, std::pair{"lj", 2}, std::pair{"ml", 4}})
      to = to.set(field, from.contains(field) ? from[field] : Value(fallback));
  }
  return to;
}

}  // namespace

// Replaces the paint at its own index, so the drawing order and the other indices stay the same.
// None when the layer is not editable or has no paint of this family; the layer itself when the
// paint is already of the requested kind.
std::optional<Value> setPaintKind(const Value& layer, PaintFamily family, PaintKind kind) {
  auto shape = editableShapeLayer(layer);
  if (!shape) return std::nullopt;
  auto index = family == PaintFamily::Fill ? shape->fill : shape->stroke;
  if (!index) return std::nullopt;
  const Value& items = editableItems(layer);
  const Value& item = items[*index];
  std::string_view ty = item["ty"].as_string();
  const bool gradient = ty == "gf" || ty == "gs";
  if (kind == PaintKind::Solid && !gradient) return layer;
  // A gradient without a `t` counts as linear.
  if (kind != PaintKind::Solid && gradient &&
      item["t"].as_number(1) == (kind == PaintKind::Radial ? 2 : 1))
    return layer;

  Value next;
  if (kind == PaintKind::Solid) {
    std::vector<double> color =
        firstStopColor(item).value_or(staticColor(item).value_or(defaultShapeColor()));
    // Drops any alpha or further numbers and writes an alpha of 1, since transparency is carried
    // by `o`. [0.2, 0.4, 0.6, 0.5] becomes [0.2, 0.4, 0.6, 1].
    color.resize(3);
    color.push_back(1);
    next = Value::object(
        {{"ty", family == PaintFamily::Fill ? "fl" : "st"}, {"c", staticProp(numberList(color))}});
  } else {
    // A solid paint gives its own colour; a gradient changing between linear and radial gives its
    // first stop, so later stops are not kept.
    std::vector<double> c = staticColor(item).value_or(
        firstStopColor(item).value_or(std::vector<double>{0.75, 0.7, 1, 1}));
    Box box = geometryBox(items[shape->geometry]).value_or(Box{0, 0, 1, 1});
    // At least 1 each way, so a flat or empty shape still gets distinct start and end points. The
    // absolute value covers a negative size.
    box.hw = std::max(1.0, std::fabs(box.hw));
    box.hh = std::max(1.0, std::fabs(box.hh));
    Gradient g;
    g.t = kind == PaintKind::Radial ? 2 : 1;
    // Both stops get the same opaque colour, so the new gradient looks even until a stop is
    // edited.
    g.stops = {{0, {c[0], c[1], c[2]}, 1}, {1, {c[0], c[1], c[2]}, 1}};
    // For a 100 by 60 rectangle centred on 0, 0 the linear gradient runs from -50, 0 to 50, 0. The
    // radial one starts at 0, 0 and ends at 50, 0, its radius being the larger half size.
    if (kind == PaintKind::Radial) {
      g.s = {box.cx, box.cy};
      g.e = {box.cx + std::max(box.hw, box.hh), box.cy};
    } else {
      g.s = {box.cx - box.hw, box.cy};
      g.e = {box.cx + box.hw, box.cy};
    }
    next = writeGradient(Value::object({{"ty", family == PaintFamily::Fill ? "gf" : "gs"}}), g);
  }
  next = carryOver(item, std::move(next), family);
  return setItems(layer, items.set(*index, std::move(next)));
}

std::optional<Value> addPaint(const Value& layer, PaintFamily family) {
  auto shape = editableShapeLayer(layer);
  if (!shape) return std::nullopt;
  if ((family == PaintFamily::Fill && shape->fill) ||
      (family == PaintFamily::Stroke && shape->stroke))
    return layer;
  const Value& items = editableItems(layer);
  // Inserting at the transform's index pushes the transform back by one, so it stays last as the
  // editable form requires. It also puts the fill after an existing stroke, hence beneath it.
  if (family == PaintFamily::Fill)
    return setItems(layer, items.insert(shape->transform, fillItem(defaultShapeColor())));
  // Earlier items are drawn on top, so the stroke takes the fill's index and the fill moves down:
  // [rc, fl, tr] becomes [rc, st, fl, tr].
  std::size_t at = shape->fill ? *shape->fill : shape->transform;
  return setItems(layer, items.insert(at, strokeItem(defaultStrokeColor())));
}

std::optional<Value> removePaint(const Value& layer, PaintFamily family) {
  const Value& items = editableItems(layer);
  if (!editableShapeLayer(layer)) return std::nullopt;
  // The editable form holds at most one paint of each family, so the first match is the one to
  // remove. Without a match the result is none, whereas addPaint returns the layer when it has
  // nothing to do.
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string_view ty = items[i]["ty"].as_string();
    if (family == PaintFamily::Fill ? isFillItem(ty) : isStrokeItem(ty))
      return setItems(layer, items.erase(i));
  }
  return std::nullopt;
}

namespace {
// Walks nested groups in list order and appends one entry for each paint. A key grows by a dot and
// an index at each level and leaves out `it`, so it can't be used as a property path. `group` is
// the name of the innermost group alone. The depth limit bounds the recursion on deeply nested
// input.
void collectPaints(const Value& items, const std::string& key, const std::string& group,
                   std::vector<PaintEntry>& out, int depth) {
  if (depth > 64) return;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Value& item = items[i];
    std::string_view ty = item["ty"].as_string();
    std::string at = key + "." + std::to_string(i);
    if (ty == "gr") {
      collectPaints(item["it"], at, std::string(item["nm"].as_string()), out, depth + 1);
      continue;
    }
    if (!isStyleItem(ty)) continue;
    std::string label;
    if (item["nm"].is_string() && !item["nm"].as_string().empty())
      label = std::string(item["nm"].as_string());
    else if (ty == "fl")
      label = tr("填充");
    else if (ty == "st")
      label = tr("描边");
    else if (ty == "gf")
      label = tr("渐变填充");
    else if (ty == "gs")
      label = tr("渐变描边");
    else
      label = tr("样式");
    out.push_back({at, label, group, std::string(ty)});
  }
}

// Inserts into the first group that directly holds geometry. With [rc, fl, st, tr], `afterStyle`
// false gives index 1, right behind the rectangle, and true gives index 3, between the stroke and
// the transform. The returned path names the new item itself, such as shapes.0.it.1.
std::optional<InsertedItem> insertItem(const Value& layer, const Value& newItem, bool afterStyle) {
  if (layerKind(layer) != kShape) return std::nullopt;
  // Depth-first search for the first group holding a geometry item.
  struct Found {
    Value::Path path;  // to the group's `it`
    std::string prefix;
  };
  std::optional<Found> found;
  // A std::function, because the lambda has to call itself by name.
  std::function<void(const Value&, Value::Path, std::string, int)> search =
      [&](const Value& items, Value::Path path, std::string prefix, int depth) {
        if (found || depth > 64) return;
        for (std::size_t i = 0; i < items.size() && !found; ++i) {
          const Value& item = items[i];
          if (item["ty"].as_string() != "gr" || !item["it"].is_array()) continue;
          Value::Path itPath = path;
          itPath.emplace_back(i);
          itPath.emplace_back("it");
          std::string itPrefix = prefix + "." + std::to_string(i) + ".it";
          // A group's own children are tested before its subgroups are entered, so an outer group
          // with geometry wins over one nested in it.
          for (const Value& child : item["it"].items())
            if (isGeometryItem(child["ty"].as_string())) {
              found = Found{itPath, itPrefix};
              return;
            }
          search(item["it"], itPath, itPrefix, depth + 1);
        }
      };
  search(layer["shapes"], Value::Path{"shapes"}, "shapes", 0);
  if (!found) return std::nullopt;
  // The search stopped on a group with a geometry child, so `lastGeometry` is sure to be set by
  // the loop below.
  const Value& items = *layer.get_in(found->path);
  std::optional<std::size_t> lastGeometry, lastStyle, transform;
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string_view ty = items[i]["ty"].as_string();
    if (isGeometryItem(ty)) lastGeometry = i;
    if (isStyleItem(ty)) lastStyle = i;
    if (ty == "tr" && !transform) transform = i;
  }
  std::size_t at = *lastGeometry + 1;
  if (afterStyle && lastStyle && *lastStyle > *lastGeometry) at = *lastStyle + 1;
  // Inserting at the transform's index puts the item just before it, so the new item cannot land
  // behind the transform.
  if (transform && at > *transform) at = *transform;
  Value updated = layer.set_in(found->path, items.insert(at, newItem));
  return InsertedItem{std::move(updated), found->prefix + "." + std::to_string(at)};
}

// Follows the indices from `shapes` down, and each one must name a `gr`. The steps stop at the
// group: [0, 2] gives shapes, 0, it, 2, and a caller that wants the items adds `it`. `steps` is
// filled only on success. The returned pointer refers into `layer` and must not outlive it.
const Value* groupAt(const Value& layer, const GroupPath& path, Value::Path* steps) {
  if (path.empty()) return nullptr;
  const Value* current = &layer["shapes"];
  const Value* group = nullptr;
  Value::Path at{"shapes"};
  for (std::size_t k = 0; k < path.size(); ++k) {
    if (!current->is_array() || path[k] >= current->size()) return nullptr;
    group = &(*current)[path[k]];
    if ((*group)["ty"].as_string() != "gr") return nullptr;
    at.emplace_back(path[k]);
    if (k + 1 < path.size()) {
      current = &(*group)["it"];
      at.emplace_back("it");
    }
  }
  if (steps) *steps = at;
  return group;
}
}  // namespace

std::vector<PaintEntry> listPaints(const Value& layer) {
  std::vector<PaintEntry> out;
  if (layerKind(layer) == kShape) collectPaints(layer["shapes"], "", "", out, 0);
  return out;
}

std::optional<InsertedItem> insertTrimPaths(const Value& layer) {
  return insertItem(layer, trimPathsItem(), false);
}
std::optional<InsertedItem> insertRepeater(const Value& layer) {
  return insertItem(layer, repeaterItem(), true);
}

// Reads the group's first `tr`. A group without one, or a field with too few numbers, leaves the
// defaults of GroupTransform; none is returned only when the path does not lead to a group.
std::optional<GroupTransform> readGroupTransform(const Value& layer, const GroupPath& path) {
  const Value* group = groupAt(layer, path, nullptr);
  if (!group) return std::nullopt;
  GroupTransform out;
  for (const Value& item : (*group)["it"].items()) {
    if (item["ty"].as_string() != "tr") continue;
    auto numbers = [&](const char* field) { return numbersOf(item[field]["k"]); };
    if (auto p = numbers("p"); p.size() >= 2) out.p = {p[0], p[1]};
    if (auto s = numbers("s"); s.size() >= 2) out.s = {s[0], s[1]};
    if (auto r = numbers("r"); !r.empty()) out.r = r[0];
    if (auto o = numbers("o"); !o.empty()) out.o = o[0];
    break;
  }
  return out;
}

// Stores position, scale, rotation and opacity as static properties, replacing whatever form they
// had, keys included. Other fields of an existing `tr`, such as the anchor `a` and the skew, are
// kept.
std::optional<Value> writeGroupTransform(const Value& layer, const GroupPath& path,
                                         const GroupTransform& t) {
  Value::Path steps;
  const Value* group = groupAt(layer, path, &steps);
  if (!group) return std::nullopt;
  // A group without an items list gets an empty one, so the transform has somewhere to go.
  Value items = (*group)["it"].is_array() ? (*group)["it"] : Value::array();
  std::optional<std::size_t> index;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i]["ty"].as_string() == "tr") {
      index = i;
      break;
    }
  // A new transform starts with the fields that GroupTransform does not supply here; the other
  // four are set next.
  Value tr = index ? items[*index]
                   : Value::object({{"ty", "tr"},
                                    {"a", staticProp({0, 0})},
                                    {"sk", staticProp(Value(0))},
                                    {"sa", staticProp(Value(0))}});
  tr = tr.set("p", staticProp(numberList(t.p)))
           .set("s", staticProp(numberList(t.s)))
           .set("r", staticProp(Value(t.r)))
           .set("o", staticProp(Value(t.o)));
  // A new transform goes at the end of the list, where editableShapeLayer expects it.
  items = index ? items.set(*index, std::move(tr)) : items.push_back(std::move(tr));
  steps.emplace_back("it");
  return layer.set_in(steps, std::move(items));
}

// Hands out geometryBox's result, so the extents are half sizes: a 100 by 60 rectangle gives 50
// and 30.
std::optional<GeometryExtent> geometryExtent(const Value& geometry) {
  auto box = geometryBox(geometry);
  if (!box) return std::nullopt;
  return GeometryExtent{box->cx, box->cy, box->hw, box->hh};
}

}  // namespace qm::model
