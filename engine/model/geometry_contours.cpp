// Sampled outlines of shape trees, and the geometry of layers built from them
// (shape layers of any form, solids, precompositions).
#include <algorithm>
#include <cmath>
#include <list>
#include <set>
#include <unordered_map>

#include "engine/model/geometry.h"
#include "engine/model/hit_test.h"
#include "engine/model/keyframes.h"
#include "engine/model/mattes.h"
#include "engine/model/path_edit.h"
#include "engine/model/path_property.h"
#include "engine/model/time_remap.h"
#include "engine/model/transform.h"

namespace qm::model {

namespace {

bool isIdentity(const Matrix& m) {
  // Exact comparison is enough: a matrix that is merely close to identity is multiplied in as
  // usual.
  return m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.e == 0 && m.f == 0;
}

// Whether anything below holds keys or an expression; such trees are
// sampled per frame, the others once.
bool hasAnimation(const Value& v, int depth = 0) {
  // Nesting this deep is reported as animated. That costs a new sampling per frame, whereas a
  // wrong "static" would keep showing old outlines.
  if (depth > 64) return true;
  if (v.is_object()) {
    const Value& x = v["x"];
    if (x.is_string() && !x.as_string().empty()) return true;
    if (v.contains("k") && isAnimated(v)) return true;
    for (const auto& m : v.members()) {
      if ((m.value.is_object() || m.value.is_array()) && hasAnimation(m.value, depth + 1))
        return true;
    }
  } else if (v.is_array()) {
    for (const Value& item : v.items()) {
      if ((item.is_object() || item.is_array()) && hasAnimation(item, depth + 1)) return true;
    }
  }
  return false;
}

// Reads the first component at the frame. A property that is not an object, has no value or is not
// finite gives the fallback, so sampling goes on with usable numbers.
double firstAt(const Value& prop, double frame, double fallback) {
  if (!prop.is_object()) return fallback;
  auto v = valueAtFrame(prop, frame);
  return v.empty() || !std::isfinite(v[0]) ? fallback : v[0];
}

Point pairAt(const Value& prop, double frame, Point fallback) {
  if (!prop.is_object()) return fallback;
  auto v = valueAtFrame(prop, frame);
  // Both components must be finite; one bad value replaces the whole pair rather than mixing it
  // with the fallback.
  if (v.size() < 2 || !std::isfinite(v[0]) || !std::isfinite(v[1])) return fallback;
  return {v[0], v[1]};
}

// What a group hands down while walking the tree. It is copied at each level, so a group's styles
// and matrix reach the groups inside it but not its siblings.
struct Scope {
  Matrix matrix;
  double scale = 1;  // largest absolute scale on the way
  bool filled = false;
  double stroke = 0;  // widest half width in scope (unscaled)
  std::vector<std::size_t> groupPath;
};

void emit(std::vector<Contour>& out, std::vector<double> pts, bool closed, const Scope& scope,
          std::size_t item, bool isPath = false) {
  // At least one point is needed, otherwise the bounds dereferenced below would be empty.
  if (pts.size() < 2) return;
  Contour c;
  c.item = item;
  c.isPath = isPath;
  c.closed = closed;
  c.filled = scope.filled;
  // The width is scaled only here: a half width of 3 inside a group scaled to 200 percent becomes
  // 6.
  c.strokeRadius = scope.stroke * scope.scale;
  c.groupPath = scope.groupPath;
  std::optional<Bounds> b;
  // Must run before the points are moved into the contour.
  for (std::size_t k = 0; k + 1 < pts.size(); k += 2) unite(b, Point{pts[k], pts[k + 1]});
  c.bounds = *b;
  c.points = std::move(pts);
  out.push_back(std::move(c));
}

std::vector<double> mapPoints(const std::vector<Point>& pts, const Matrix& m) {
  std::vector<double> out;
  out.reserve(pts.size() * 2);
  for (Point p : pts) {
    Point q = applyMatrix(m, p);
    out.push_back(q.x);
    out.push_back(q.y);
  }
  return out;
}

// Goes over each list twice: first to gather the styles, then to emit outlines and enter groups.
// One pass would not do, because a fill or stroke can come after the shape it paints. The depth
// limit ends the recursion on extreme nesting.
void walk(const Value& items, const Scope& parent, double frame, bool strict,
          std::vector<Contour>& out, int depth) {
  if (!items.is_array() || depth > 64) return;
  Scope scope = parent;
  // Styles apply to the whole group they sit in.
  for (const Value& item : items.items()) {
    if (truthy(item["hd"])) continue;
    std::string_view ty = item["ty"].as_string();
    if (ty == "fl" || ty == "gf") scope.filled = true;
    if (ty == "st" || ty == "gs")
      scope.stroke = std::max(scope.stroke, std::abs(firstAt(item["w"], frame, 0)) / 2);
    // A visible repeater drops this whole list with its nested groups. Nothing of the list has
    // been emitted yet, since that happens in the second loop.
    if (strict && ty == "rp") return;
  }
  for (std::size_t k = 0; k < items.size(); ++k) {
    const Value& item = items[k];
    if (truthy(item["hd"])) continue;
    std::string_view ty = item["ty"].as_string();
    if (ty == "gr") {
      Scope inner = scope;
      // The index counts hidden items too, so a path such as {0, 2} can be followed directly
      // through the document's lists.
      inner.groupPath.push_back(k);
      const Value& it = item["it"];
      const Value* tr = nullptr;
      for (const Value& sub : it.items()) {
        // If a group has several transforms, the last one is used.
        if (sub["ty"].as_string() == "tr") tr = &sub;
      }
      if (tr) {
        if (strict) {
          bool animated = false;
          for (const char* f : {"p", "a", "s", "r", "sk", "sa", "o"})
            animated = animated || isAnimated((*tr)[f]);
          // Skips the group itself, while the items after it are still walked.
          if (animated || std::abs(firstAt((*tr)["sk"], frame, 0)) > 0) continue;
        }
        LayerTransform t;
        t.position = pairAt((*tr)["p"], frame, {0, 0});
        t.anchor = pairAt((*tr)["a"], frame, {0, 0});
        Point s = pairAt((*tr)["s"], frame, {100, 100});
        // Scale is stored in percent, so 100 means unchanged.
        t.scale = {s.x / 100, s.y / 100};
        t.rotation = firstAt((*tr)["r"], frame, 0);
        Matrix m = transformToMatrix(t);
        if (!isIdentity(m)) {
          // Built from the outer matrix, so the points of the group are mapped straight to layer
          // space in one step.
          inner.matrix = multiplyMatrix(scope.matrix, m);
          // The larger axis counts, so stroke reach is not underestimated: [200, 50] inside a
          // scope of 1.5 gives 3.
          inner.scale = scope.scale * std::max(std::abs(t.scale.x), std::abs(t.scale.y));
        }
      }
      walk(it, inner, frame, strict, out, depth + 1);
    } else if (ty == "rc" || (ty == "el" && !strict)) {
      Point c = pairAt(item["p"], frame, {0, 0});
      Point s = pairAt(item["s"], frame, {0, 0});
      double hw = s.x / 2, hh = s.y / 2;
      // The outline is just the four corners, without corner rounding. They are mapped one by one,
      // so a rotated group gives a rotated quadrilateral.
      std::vector<Point> box{
          {c.x - hw, c.y - hh}, {c.x + hw, c.y - hh}, {c.x + hw, c.y + hh}, {c.x - hw, c.y + hh}};
      emit(out, mapPoints(box, scope.matrix), true, scope, k);
    } else if (ty == "el") {
      Point c = pairAt(item["p"], frame, {0, 0});
      Point s = pairAt(item["s"], frame, {0, 0});
      PathShape e = ellipsePath(c, {s.x / 2, s.y / 2});
      if (auto pts = samplePath(e, scope.matrix)) emit(out, std::move(*pts), true, scope, k);
    } else if (ty == "sh" || ty == "sr") {
      // Both kinds end as a path sampled through the scope's matrix, but only "sh" is marked as a
      // path item when emitted.
      auto path = ty == "sh" ? pathAtFrame(item["ks"], frame) : starToPath(item, frame);
      if (!path) continue;
      if (auto pts = samplePath(*path, scope.matrix))
        emit(out, std::move(*pts), path->closed, scope, k, ty == "sh");
    }
  }
}

// Least recently used cache of sampled outlines. The list keeps entries with the newest in front,
// and the map finds an entry by the address of its shape list. A shape list has one entry at a
// time, so asking for another frame of an animated list replaces the earlier one.
class ContourCache {
 public:
  // The list must not be empty, because its first element supplies the key; shapeContours sees to
  // that.
  std::shared_ptr<const std::vector<Contour>> get(const Value& shapes, double frame, bool strict) {
    // The first element's address names the list while the entry holds it;
    // identical() rules out another list sharing that storage.
    const void* id = &shapes[std::size_t{0}];
    auto it = index_.find(id);
    if (it != index_.end()) {
      Entry& e = *it->second;
      // A static entry answers for any frame, an animated one only for the frame it was sampled
      // at. Strict and normal outlines differ, so the mode must match too.
      if (e.keep.identical(shapes) && e.strict == strict && (e.isStatic || e.frame == frame)) {
        // Splicing moves the node to the front without invalidating the iterators stored in
        // index_.
        order_.splice(order_.begin(), order_, it->second);
        return e.contours;
      }
    }
    auto contours = std::make_shared<std::vector<Contour>>();
    walk(shapes, Scope{}, frame, strict, *contours, 0);
    bool isStatic = !hasAnimation(shapes);
    if (it != index_.end()) {
      // The stale entry goes before the new one is added under the same key. The list node is
      // erased first because its iterator is read from the map entry.
      order_.erase(it->second);
      index_.erase(it);
    }
    order_.push_front({shapes, frame, strict, isStatic, contours, id});
    index_[id] = order_.begin();
    if (order_.size() > kCapacity) {
      // The key is read from the oldest entry, so this has to happen before the entry is popped.
      index_.erase(order_.back().id);
      order_.pop_back();
    }
    return contours;
  }

 private:
  static constexpr std::size_t kCapacity = 256;
  struct Entry {
    Value keep;  // holds the list so its address stays its own
    double frame;
    bool strict;
    bool isStatic;
    // Shared with callers, so outlines in use survive the eviction of their entry.
    std::shared_ptr<const std::vector<Contour>> contours;
    const void* id;
  };
  std::list<Entry> order_;
  std::unordered_map<const void*, std::list<Entry>::iterator> index_;
};

ContourCache& contourCache() {
  // Per thread: document values may be read from several threads at once.
  thread_local ContourCache cache;
  return cache;
}

bool contourHit(const Contour& c, Point p, double tolerance) {
  // The larger of the two applies, not their sum: a stroke radius of 3 with tolerance 7 gives a
  // reach of 7.
  double r = std::max(c.strokeRadius, tolerance);
  // Cheap rejection by the grown bounds before the point is tested against the segments.
  if (p.x < c.bounds.left - r || p.x > c.bounds.right + r || p.y < c.bounds.top - r ||
      p.y > c.bounds.bottom + r) {
    return false;
  }
  std::size_t count = c.points.size() / 2;
  // The interior counts only for filled, closed outlines; others are hit near the line alone.
  if (c.filled && c.closed && insideEvenOdd(c.points.data(), count, p)) return true;
  return nearPolyline(c.points.data(), count, c.closed, p, r);
}

bool inTimeRange(const Value& layer, double frame) {
  return numberOr(layer["ip"], -INFINITY) <= frame && frame < numberOr(layer["op"], INFINITY);
}

// The box padded so each half size covers at least 2 screen units.
void setBox(LayerGeometry& g, Bounds b) {
  double hw = b.width() / 2, hh = b.height() / 2;
  // At scale 0.5 the half width is at least 4 layer units, which is 2 after scaling. The lower
  // limit avoids dividing by zero. The transform must already be set in g.
  double minX = 2 / std::max(1e-9, std::abs(g.transform.scale.x));
  double minY = 2 / std::max(1e-9, std::abs(g.transform.scale.y));
  g.center = {(b.left + b.right) / 2, (b.top + b.bottom) / 2};
  g.size = {2 * std::max(hw, minX), 2 * std::max(hh, minY)};
}

// Declared ahead because precompGeometry and this function call each other for nested
// precompositions.
std::optional<LayerGeometry> contourGeometryImpl(const Value& layer, double frame,
                                                 const Value& layers, std::optional<LayerId> stop,
                                                 const GeometryScene& scene,
                                                 std::set<std::string>& visiting);

std::optional<LayerGeometry> precompGeometry(const Value& layer, double frame,
                                             const GeometryScene& scene, LayerGeometry g,
                                             std::set<std::string>& visiting) {
  std::string ref = idText(layer["refId"]);
  // The set holds the precompositions now being expanded, so one that contains itself, directly or
  // through others, ends here instead of recursing forever.
  if (!layer["refId"].is_string() || visiting.count(ref)) return std::nullopt;
  const Value* asset = nullptr;
  for (const Value& a : scene.assets.items()) {
    // There is no early exit, so the last asset with this id and a layer list is used.
    if (idText(a["id"]) == ref && a["layers"].is_array()) asset = &a;
  }
  if (!asset) return std::nullopt;
  visiting.insert(ref);
  const Value& inner = (*asset)["layers"];
  double innerFrame = precompInnerFrame(layer, frame, scene.fps);
  auto parts = std::make_shared<std::vector<LayerGeometry>>();
  std::optional<Bounds> box;
  for (std::size_t k = 0; k < inner.size(); ++k) {
    const Value& child = inner[k];
    if (layerKind(child) == kNull || truthy(child["td"]) || truthy(child["hd"])) continue;
    if (!inTimeRange(child, innerFrame)) continue;
    // With no stop ancestor, the child's geometry comes out in the precomposition's canvas space.
    auto cg = layerGeometry(child, innerFrame, inner, std::nullopt, scene);
    if (!cg) cg = contourGeometryImpl(child, innerFrame, inner, std::nullopt, scene, visiting);
    // Unlike in nullGeometry, a child without geometry is simply left out.
    if (!cg) continue;
    Bounds b = geometryBounds(*cg);
    // The box must cover all that the children's hit tests may accept, so it grows by stroke and
    // tolerance: a child from 0 to 10 with stroke radius 2 covers -9 to 19.
    double grow = cg->strokeRadius + kDefaultHitTolerance;
    unite(box, Bounds{b.left - grow, b.top - grow, b.right + grow, b.bottom + grow});
    parts->push_back(std::move(*cg));
  }
  // Removed again so that another layer can use the same asset. No return may come between the
  // insertion and this line.
  visiting.erase(ref);
  if (!box) return std::nullopt;
  // The layer's own size goes before the asset's.
  double w = numberOr(layer["w"], 0) > 0 ? layer["w"].as_number() : numberOr((*asset)["w"], 0);
  double h = numberOr(layer["h"], 0) > 0 ? layer["h"].as_number() : numberOr((*asset)["h"], 0);
  // Clips to the canvas only when both sides are known. Content wholly outside ends with a
  // negative extent and is rejected below.
  if (w > 0 && h > 0) {
    box->left = std::max(box->left, 0.0);
    box->top = std::max(box->top, 0.0);
    box->right = std::min(box->right, w);
    box->bottom = std::min(box->bottom, h);
  }
  if (box->width() <= 0 || box->height() <= 0) return std::nullopt;
  setBox(g, *box);
  g.type = GeometryType::Rect;
  // Inner geometry lives in the precomposition's own canvas, which is this
  // layer's space, so the inner layers' own hit tests decide.
  g.containsLocal =
      std::make_shared<const std::function<bool(Point, double)>>([parts](Point p, double tol) {
        // The closure shares ownership of the parts, so they live as long as a copy of the
        // geometry does.
        for (const LayerGeometry& part : *parts) {
          if (hitTest(part, p, tol)) return true;
        }
        return false;
      });
  return g;
}

std::optional<LayerGeometry> contourGeometryImpl(const Value& layer, double frame,
                                                 const Value& layers, std::optional<LayerId> stop,
                                                 const GeometryScene& scene,
                                                 std::set<std::string>& visiting) {
  if (!layer.is_object() || truthy(layer["hd"]) || !inTimeRange(layer, frame)) return std::nullopt;
  int kind = layerKind(layer);
  if (kind != kShape && kind != kSolid && kind != kPrecomp) return std::nullopt;
  auto world = worldTransform(layer, frame, layers, stop);
  if (!world) return std::nullopt;
  LayerGeometry g;
  g.transform = *world;
  g.type = GeometryType::Rect;
  // A solid is its own exact rectangle, so it gets neither padding nor a custom hit test.
  if (kind == kSolid) {
    double w = numberOr(layer["sw"], 0), h = numberOr(layer["sh"], 0);
    if (!(w > 0) || !(h > 0)) return std::nullopt;
    g.center = {w / 2, h / 2};
    g.size = {w, h};
    return g;
  }
  if (kind == kPrecomp) return precompGeometry(layer, frame, scene, g, visiting);
  auto contours = shapeContours(layer["shapes"], frame);
  if (contours->empty()) return std::nullopt;
  std::optional<Bounds> box;
  double widest = 0;
  for (const Contour& c : *contours) {
    // Outline bounds leave out the stroke, so each is grown by its own radius before being united.
    double r = c.strokeRadius;
    widest = std::max(widest, r);
    unite(box,
          Bounds{c.bounds.left - r, c.bounds.top - r, c.bounds.right + r, c.bounds.bottom + r});
  }
  if (!box) return std::nullopt;
  setBox(g, *box);
  g.strokeRadius = widest;
  g.containsLocal =
      std::make_shared<const std::function<bool(Point, double)>>([contours](Point p, double tol) {
        // The box may enclose empty space between outlines, so the outlines themselves decide.
        // Holding the shared pointer keeps them valid after the cache drops them.
        for (const Contour& c : *contours) {
          if (contourHit(c, p, tol)) return true;
        }
        return false;
      });
  return g;
}

}  // namespace

std::shared_ptr<const std::vector<Contour>> shapeContours(const Value& shapes, double frame,
                                                          bool strict) {
  // Handled before the cache, whose key needs a first element.
  if (!shapes.is_array() || shapes.empty()) return std::make_shared<const std::vector<Contour>>();
  return contourCache().get(shapes, frame, strict);
}

std::optional<LayerGeometry> contourGeometry(const Value& layer, double frame, const Value& layers,
                                             std::optional<LayerId> stopAncestor,
                                             const GeometryScene& scene) {
  // Each outside call starts with an empty set, since it only tracks the nesting within a single
  // query.
  std::set<std::string> visiting;
  return contourGeometryImpl(layer, frame, layers, stopAncestor, scene, visiting);
}

}  // namespace qm::model
