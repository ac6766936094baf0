/*
 * Converts a parsed SVG tree into placed Lottie layers, or into a whole document of its own.
 * Builder walks the tree and returns a flat list of results, topmost first, merging neighbouring
 * vector results where it can; build adds the content size and the anchor point. importSvgLayers
 * then makes one layer per result, registers fonts and attaches clips as masks. Anything that can
 * only be approximated raises a partial flag, which is carried along to the caller and is not
 * cleared on the way. svgDocument walks the tree twice, once for the size and once for the layers.
 */
#include "engine/model/svg_import.h"

#include <cmath>
#include <string>
#include <vector>

#include "engine/model/create.h"
#include "engine/model/document.h"
#include "engine/model/json_access.h"
#include "engine/model/masks.h"
#include "engine/model/messages.h"
#include "engine/model/svg_masks.h"
#include "engine/model/svg_paths.h"
#include "engine/model/svg_shape.h"
#include "engine/model/svg_text.h"

namespace qm::model {

namespace {

constexpr double kPi = 3.14159265358979323846;

// What one subtree contributes: vector results become shape layers, text results text layers.
struct Result {
  bool text = false;
  std::vector<Value> items;  // shape groups, top first
  std::vector<int> clips;    // indices into the tree's clips
  // In root user space. Read only by build, and only when the tree gives no usable size.
  std::optional<Bounds> bounds;
  SvgTextResult textResult;
};

// The order of the indices matters: group compares the lists element by element, so [0, 1] and [1,
// 0] do not share a layer.
std::vector<int> clipsOf(const Value& node) {
  std::vector<int> out;
  for (const Value& v : node["clips"].items()) out.push_back(intOr(v, -1));
  return out;
}

class Builder {
 public:
  Builder(const Value& tree) : tree_(tree) {}
  bool partial = false;

  // Results come back topmost first. A node of an unknown kind adds nothing but marks the import
  // as partial, so its siblings are still imported.
  std::vector<Result> visit(const Value& node) {
    std::string_view k = node["k"].as_string();
    if (k == "s") return shape(node);
    if (k == "t") return text(node);
    if (k == "g") return group(node);
    partial = true;
    return {};
  }

 private:
  const Value& tree_;

  std::vector<Result> shape(const Value& node) {
    auto built = svgShapeGroup(node, tree_["gradients"], &partial);
    if (!built) return {};
    Result r;
    r.items.push_back(std::move(built->group));
    r.clips = clipsOf(node);
    r.bounds = built->bounds;
    return {std::move(r)};
  }

  std::vector<Result> text(const Value& node) {
    std::vector<Result> out;
    std::vector<SvgTextResult> runs = svgTextResults(node, &partial);
    // Later runs paint above earlier ones: top first.
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
      Result r;
      r.text = true;
      r.clips = clipsOf(node);
      // The bounds have to be taken before the next line moves the run away.
      r.bounds = svgTextBounds(*it);
      r.textResult = std::move(*it);
      out.push_back(std::move(r));
    }
    return out;
  }

  std::vector<Result> group(const Value& node) {
    std::vector<Result> out;
    const Value& children = node["children"];
    // SVG paints later children on top while the result list starts at the top, so the children
    // are walked backwards. Testing k before the decrement also makes an empty list end at once.
    for (std::size_t k = children.size(); k-- > 0;) {
      for (Result& r : visit(children[k])) {
        // Consecutive vector results with the same clips share one layer.
        if (!r.text && !out.empty() && !out.back().text && out.back().clips == r.clips) {
          Result& into = out.back();
          for (Value& item : r.items) into.items.push_back(std::move(item));
          if (r.bounds) unite(into.bounds, *r.bounds);
          continue;
        }
        out.push_back(std::move(r));
      }
    }
    double opacity = node["opacity"].as_number(1);
    // A flat group hands its results on unwrapped, so neither its name nor its opacity is applied.
    if (node["flat"].as_bool()) return out;
    // Below, the opacity goes onto each result separately. Where two of them overlap, the lower
    // one shows through the upper, which a group faded as a whole would not do.
    if (opacity < 1 && out.size() > 1) partial = true;
    std::string name(node["name"].as_string());
    if (name.empty()) name = tr("组");
    for (Result& r : out) {
      if (r.text) {
        // A text result becomes a layer of its own and cannot sit inside a shape group, so it
        // carries the opacity as a factor. Two nested groups at 0.5 leave an alpha of 0.25.
        r.textResult.alpha *= opacity;
        continue;
      }
      std::vector<Value> items = std::move(r.items);
      // The transform item goes last in the group's item list. Its matrix is the identity, so it
      // contributes only the opacity, in percent.
      items.push_back(svgTransformItem(Matrix{}, opacity * 100));
      r.items = {
          Value::object({{"ty", "gr"}, {"nm", name}, {"it", Value::array(std::move(items))}})};
    }
    return out;
  }
};

// Scales and opacity are in percent and the rotation in degrees. The third components are fixed
// filler for the z axis.
Value staticTransform(Point p, Point a, double sx, double sy, double r, double o) {
  return Value::object({{"o", staticProp(Value(o))},
                        {"r", staticProp(Value(r))},
                        {"p", staticProp({p.x, p.y, 0})},
                        {"a", staticProp({a.x, a.y, 0})},
                        {"s", staticProp({sx, sy, 100})}});
}

struct Content {
  std::vector<Result> results;
  double width = 0, height = 0;
  Point anchor;
  bool partial = false;
};

// Both root dimensions must be positive to count; otherwise the size is the union of the results'
// bounds. Bounds running from 10 to 50 in x give a width of 40 and an anchor at 30. If no result
// has bounds, the size and the anchor stay 0.
std::optional<Content> build(const Value& tree) {
  Builder b(tree);
  Content c;
  c.results = b.visit(tree["root"]);
  c.partial = b.partial || tree["partial"].as_bool();
  if (c.results.empty()) return std::nullopt;
  double w = tree["width"].as_number(0), h = tree["height"].as_number(0);
  if (w > 0 && h > 0) {
    c.width = w;
    c.height = h;
    c.anchor = {w / 2, h / 2};
  } else {
    std::optional<Bounds> extent;
    for (const Result& r : c.results)
      if (r.bounds) unite(extent, *r.bounds);
    if (extent) {
      c.width = extent->width();
      c.height = extent->height();
      c.anchor = {(extent->left + extent->right) / 2, (extent->top + extent->bottom) / 2};
    }
  }
  return c;
}

}  // namespace

std::optional<std::pair<double, double>> svgContentSize(const Value& tree) {
  auto c = build(tree);
  if (!c) return std::nullopt;
  return std::make_pair(c->width, c->height);
}

std::optional<SvgLayers> importSvgLayers(const Value& tree, std::string_view defaultName,
                                         LayerId firstId, const Value& view,
                                         const SvgPlacement& place) {
  auto content = build(tree);
  if (!content) return std::nullopt;
  bool partial = content->partial;
  const double scale =
      place.scale ? *place.scale
                  : imageFitScale(place.canvasW, place.canvasH, content->width, content->height);
  const double k = scale / 100;
  const Point centre{place.canvasW / 2, place.canvasH / 2};
  // Puts the content's anchor on the canvas centre. For a canvas 400 wide, content 100 wide and
  // scale 200, k is 2 and the x offset is 200 - 50 * 2 = 100, so x from 0 to 100 lands on 100 to
  // 300.
  const Point anchor = content->anchor;
  // Root user space to canvas.
  const Matrix placed{k, 0, 0, k, centre.x - anchor.x * k, centre.y - anchor.y * k};
  std::string rootName(tree["title"].as_string());
  if (rootName.empty()) rootName = std::string(defaultName);
  const bool single = content->results.size() == 1;

  Value project = view;
  json::ArrayBuilder layers(content->results.size());
  LayerId id = firstId;
  for (Result& r : content->results) {
    Value layer;
    // Stays the identity for vector layers, whose transform does the placing and whose own space
    // is therefore root user space.
    Matrix toLayer{};  // root user space to the layer's own space
    if (r.text) {
      const SvgTextResult& t = r.textResult;
      // The updated project is kept for the next round, so fonts accumulate over the text layers;
      // only its fonts are returned at the end.
      RegisteredFont font = registerFont(project, t.font);
      project = font.project;
      Point origin = applyMatrix(placed, applyMatrix(t.m, t.origin));
      // Splits the matrix into scale and rotation, with no term for skew. For a = 0, b = 2, c =
      // -3, d = 0, sx is 2, sy is 6 / 2 = 3 and rot is 90. Taking sy from the determinant makes it
      // negative for a mirrored text.
      double sx = std::hypot(t.m.a, t.m.b);
      double sy = sx > 0 ? (t.m.a * t.m.d - t.m.b * t.m.c) / sx : 0;
      double rot = std::atan2(t.m.b, t.m.a) * 180 / kPi;
      layer = createTextLayer(id, place.op, origin.x, origin.y, t.document.set("f", font.fName));
      // An unnamed text takes the root name only when it is the sole result; otherwise it keeps
      // whatever createTextLayer gave it.
      std::string name = !t.name.empty() ? t.name : single ? rootName : "";
      if (!name.empty()) layer = layer.set("nm", name);
      layer = layer.set(
          "ks", staticTransform(origin, {0, 0}, sx * scale, sy * scale, rot, t.alpha * 100));
      double cr = std::cos(rot * kPi / 180), sr = std::sin(rot * kPi / 180);
      // The same mapping as the transform set above, from layer space to canvas. Its inverse after
      // placed takes clips from root user space into the text layer's space. If it has no inverse,
      // toLayer stays the identity.
      Matrix l{cr * sx * k, sr * sx * k, -sr * sy * k, cr * sy * k, origin.x, origin.y};
      if (auto inv = invertMatrix(l)) toLayer = multiplyMatrix(*inv, placed);
    } else {
      layer = Value::object({{"ddd", 0},
                             {"ind", static_cast<double>(id)},
                             {"ty", 4},
                             {"nm", rootName},
                             {"sr", 1},
                             {"ks", staticTransform(centre, anchor, scale, scale, 0, 100)},
                             {"ao", 0},
                             {"ip", place.ip},
                             {"op", place.op},
                             {"st", 0},
                             {"bm", 0},
                             {"shapes", Value::array(std::move(r.items))}});
    }
    layer = layer.set("ip", place.ip).set("op", place.op);
    for (int clip : r.clips) {
      for (Value& shape :
           svgClipShapes(tree["clips"][static_cast<std::size_t>(clip)], toLayer, &partial)) {
        // The first mask adds and later ones intersect, so only the area common to the clips stays
        // visible. The test looks at the layer instead of counting, so a mask that addMask turned
        // down does not use up the first place.
        bool first = !layer["masksProperties"].is_array() || layer["masksProperties"].empty();
        if (auto masked = addMask(layer, std::move(shape), first ? "a" : "i")) layer = *masked;
      }
    }
    layers.push(std::move(layer));
    ++id;
  }
  SvgLayers out;
  out.layers = layers.build();
  out.fonts = project["fonts"];
  out.partial = partial;
  out.width = content->width;
  out.height = content->height;
  return out;
}

std::optional<SvgDocument> svgDocument(const Value& tree, std::string_view name) {
  auto size = svgContentSize(tree);
  if (!size) return std::nullopt;
  // Rounds up to whole pixels, at least 1. The 1e-9 absorbs floating-point noise: 100.0000000001
  // gives 100, while 100.2 gives 101.
  double w = std::max(1.0, std::ceil(size->first - 1e-9));
  double h = std::max(1.0, std::ceil(size->second - 1e-9));
  Value project = createProject().set("w", w).set("h", h).set("nm", name);
  SvgPlacement place{w, h, numberOr(project["ip"], 0), numberOr(project["op"], 0), 100.0};
  auto layers = importSvgLayers(tree, name, 1, project, place);
  if (!layers) return std::nullopt;
  project = project.set("layers", layers->layers);
  if (layers->fonts.is_object()) project = project.set("fonts", layers->fonts);
  return SvgDocument{project, layers->partial};
}

}  // namespace qm::model
