/*
 * Works out where an image, null, text or simple shape layer lies at a frame. layerGeometry enters
 * geometryAt, which turns away unsuitable layers, takes the world transform and passes a partly
 * filled LayerGeometry to the function for the layer's kind, which adds a box or path in layer
 * space. A null has no content, so nullGeometry goes back into geometryAt for each child and boxes
 * the results. An empty result means that no single simple box describes the layer; canvasGeometry
 * then tries the sampled outlines instead. The corner, bounds and path functions work on a
 * finished LayerGeometry.
 */
#include "engine/model/geometry.h"

#include <algorithm>
#include <cmath>

#include "engine/model/effects.h"
#include "engine/model/keyframes.h"
#include "engine/model/masks.h"
#include "engine/model/path_edit.h"
#include "engine/model/path_property.h"
#include "engine/model/property_path.h"
#include "engine/model/text_keys.h"
#include "engine/model/transform.h"

namespace qm::model {

const char* geometryTypeName(GeometryType t) {
  switch (t) {
    case GeometryType::Rect:
      return "rect";
    case GeometryType::Ellipse:
      return "ellipse";
    case GeometryType::Path:
      return "path";
    case GeometryType::Star:
      return "star";
    case GeometryType::Text:
      return "text";
    case GeometryType::Image:
      return "image";
  }
  // Reached only for a value outside the enumerators; the switch has no default.
  return "rect";
}

namespace {

// The range is half open: with ip 0 and op 60, frame 0 is inside and frame 60 is not. A missing
// end leaves that side unbounded.
bool inTimeRange(const Value& layer, double frame) {
  double ip = numberOr(layer["ip"], -INFINITY);
  double op = numberOr(layer["op"], INFINITY);
  return ip <= frame && frame < op;
}

// Ids are compared in their idText form and the first match wins. The pointer refers into assets,
// so it must not outlive it.
const Value* assetById(const Value& assets, const Value& id) {
  if (!assets.is_array() || id.is_null()) return nullptr;
  std::string want = idText(id);
  for (const Value& a : assets.items()) {
    if (idText(a["id"]) == want) return &a;
  }
  return nullptr;
}

// Code points of a UTF-8 string; invalid bytes count as one character each.
template <typename Fn>
void forEachCodePoint(std::string_view s, Fn&& fn) {
  for (std::size_t k = 0; k < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[k]);
    // The lead byte's high bits give the length: 0xE4 >> 4 is 14, so three bytes.
    std::size_t len = c < 0x80         ? 1
                      : (c >> 5) == 6  ? 2
                      : (c >> 4) == 14 ? 3
                      : (c >> 3) == 30 ? 4
                                       : 1;
    // A sequence cut off by the end of the string is taken as a single byte, which keeps the reads
    // below in range.
    if (k + len > s.size()) len = 1;
    std::uint32_t cp = c;
    if (len > 1) {
      // The mask drops the length bits of the lead byte, then each following byte adds six bits.
      // For E4 BD A0 this gives 0x4, 0x13D and finally 0x4F60.
      cp = c & (0xFF >> (len + 1));
      for (std::size_t j = 1; j < len; ++j)
        cp = (cp << 6) | (static_cast<unsigned char>(s[k + j]) & 0x3F);
    }
    fn(cp);
    k += len;
  }
}

// The result has at least one element: an empty text is one empty line, and "a\r" gives "a" and an
// empty line. The views point into text.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\r' || text[k] == '\n') {
      lines.push_back(text.substr(start, k - start));
      // Steps over the second half of a \r\n pair, which would otherwise add an empty line.
      if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') ++k;
      start = k + 1;
    }
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::optional<LayerGeometry> textGeometry(const Value& layer, double frame, LayerGeometry g) {
  auto doc = textDocAtFrame(layer, frame, true);
  if (!doc) return std::nullopt;
  double size = (*doc)["s"].as_number();
  // A finite ls is used as it is; otherwise tr counts in thousandths of the size, so tr 50 at size
  // 40 adds 2 units.
  double spacing =
      isFinite((*doc)["ls"]) ? (*doc)["ls"].as_number() : numberOr((*doc)["tr"], 0) * size / 1000;
  auto lines = splitLines((*doc)["t"].as_string());
  double width = 0;
  for (auto line : lines) width = std::max(width, textLineWidth(line, size, spacing));
  // Gives empty or very narrow text a box at least half the font size wide.
  width = std::max(width, 0.5 * size);
  double lh = numberOr((*doc)["lh"], 0);
  double lineHeight = lh > 0 ? lh : 1.2 * size;
  double height = lineHeight * static_cast<double>(lines.size());
  double j = numberOr((*doc)["j"], 0);
  // The layer's origin is the anchor: j 2 centres the box on it, j 1 ends the box there, and other
  // values start it there.
  double cx = j == 2 ? 0 : j == 1 ? -width / 2 : width / 2;
  g.type = GeometryType::Text;
  // The top edge is 0.35 * size - lineHeight whatever the number of lines, so further lines extend
  // the box downwards. At size 20 with line height 24 and two lines, the box runs from -17 to 31.
  g.center = {cx, 0.35 * size - lineHeight + height / 2};
  g.size = {width, height};
  return g;
}

std::optional<LayerGeometry> imageGeometry(const Value& layer, const GeometryScene& scene,
                                           LayerGeometry g) {
  const Value* asset = assetById(scene.assets, layer["refId"]);
  if (!asset) return std::nullopt;
  double w = numberOr((*asset)["w"], 0), h = numberOr((*asset)["h"], 0);
  // Written as a negated comparison so that NaN is rejected along with zero and negative sizes.
  if (!(w > 0) || !(h > 0)) return std::nullopt;
  g.type = GeometryType::Image;
  // The crop is in fractions of the image: x 0.25 and w 0.5 on a width of 200 give a centre at 100
  // and a width of 100.
  if (auto crop = cropBounds(layer, w, h)) {
    g.center = {(crop->x + crop->w / 2) * w, (crop->y + crop->h / 2) * h};
    g.size = {crop->w * w, crop->h * h};
  } else {
    g.center = {w / 2, h / 2};
    g.size = {w, h};
  }
  return g;
}

// True only when the property certainly has no effect at any frame. A missing property counts as
// identity; keys or an "x" member rule it out even if the current value happens to match. For
// arrays each component must match, so a scale of [100, 100, 50] fails.
bool isIdentityStatic(const Value& prop, double identity) {
  if (prop.is_null()) return true;
  if (!prop.is_object() || isAnimated(prop) || prop.contains("x")) return false;
  const Value& k = prop["k"];
  if (k.is_number()) return k.as_number() == identity;
  if (!k.is_array()) return false;
  for (const Value& v : k.items()) {
    if (!v.is_number() || v.as_number() != identity) return false;
  }
  return true;
}

double strokeHalfWidth(const Value& items, double frame) {
  double widest = 0;
  for (const Value& item : items.items()) {
    std::string_view ty = item["ty"].as_string();
    // Hidden strokes do not count. Of visible widths 4 and 10 the result is 5, half the widest.
    if ((ty != "st" && ty != "gs") || truthy(item["hd"])) continue;
    auto w = valueAtFrame(item["w"], frame);
    if (!w.empty() && std::isfinite(w[0])) widest = std::max(widest, std::abs(w[0]));
  }
  return widest / 2;
}

// Accepts one visible top-level group that holds exactly one visible geometry item and whose
// transform does nothing. A LayerGeometry has room for one box and the layer's transform, so a
// second shape or a group transform could not be expressed.
std::optional<LayerGeometry> shapeGeometry(const Value& layer, double frame, LayerGeometry g) {
  const Value& shapes = layer["shapes"];
  if (!shapes.is_array()) return std::nullopt;
  const Value* group = nullptr;
  for (const Value& item : shapes.items()) {
    if (truthy(item["hd"])) continue;
    if (group) return std::nullopt;
    group = &item;
  }
  if (!group || (*group)["ty"].as_string() != "gr") return std::nullopt;
  const Value& items = (*group)["it"];
  if (!items.is_array()) return std::nullopt;
  const Value* geometry = nullptr;
  for (const Value& item : items.items()) {
    std::string_view ty = item["ty"].as_string();
    static const char* allowed[] = {"rc", "el", "sr", "sh", "fl", "gf", "st", "gs", "tm", "tr"};
    // Any other item type, such as a nested group, disqualifies the layer, even when that item is
    // hidden.
    if (std::none_of(std::begin(allowed), std::end(allowed),
                     [&](const char* a) { return ty == a; })) {
      return std::nullopt;
    }
    if (ty == "tr") {
      // With these at identity, coordinates in the group equal layer coordinates, and the code
      // below can use them unmapped.
      if (!isIdentityStatic(item["p"], 0) || !isIdentityStatic(item["a"], 0) ||
          !isIdentityStatic(item["s"], 100) || !isIdentityStatic(item["r"], 0) ||
          !isIdentityStatic(item["sk"], 0) || !isIdentityStatic(item["sa"], 0)) {
        return std::nullopt;
      }
      continue;
    }
    if ((ty == "rc" || ty == "el" || ty == "sr" || ty == "sh") && !truthy(item["hd"])) {
      if (geometry) return std::nullopt;
      geometry = &item;
    }
  }
  if (!geometry) return std::nullopt;
  std::string_view ty = (*geometry)["ty"].as_string();
  g.strokeRadius = strokeHalfWidth(items, frame);
  if (ty == "sh" || ty == "sr") {
    auto path = ty == "sh" ? pathAtFrame((*geometry)["ks"], frame) : starToPath(*geometry, frame);
    if (!path) return std::nullopt;
    // The bounds are taken before the path is moved into g below.
    auto b = pathBounds(*path);
    if (!b) return std::nullopt;
    g.type = ty == "sh" ? GeometryType::Path : GeometryType::Star;
    g.path = std::move(path);
    g.pathBounds = b;
    g.center = {(b->left + b->right) / 2, (b->top + b->bottom) / 2};
    g.size = {b->width(), b->height()};
    return g;
  }
  if (!isEditableProperty((*geometry)["p"]) || !isEditableProperty((*geometry)["s"]))
    return std::nullopt;
  auto p = valueAtFrame((*geometry)["p"], frame);
  auto s = valueAtFrame((*geometry)["s"], frame);
  if (p.size() < 2 || s.size() < 2) return std::nullopt;
  g.type = ty == "el" ? GeometryType::Ellipse : GeometryType::Rect;
  g.center = {p[0], p[1]};
  g.size = {s[0], s[1]};
  if (ty == "rc") {
    auto r = valueAtFrame((*geometry)["r"], frame);
    double roundness = r.empty() || !std::isfinite(r[0]) ? 0 : r[0];
    // The radius is limited to half the shorter side: 50 on a 100 by 40 rectangle becomes 20.
    // Absolute values keep the upper limit valid for negative sizes.
    g.radius =
        std::clamp(roundness, 0.0, std::max(0.0, std::min(std::abs(s[0]), std::abs(s[1])) / 2));
  }
  return g;
}

// Declared ahead because nullGeometry and geometryAt call each other.
std::optional<LayerGeometry> geometryAt(const Value& layer, double frame, const Value& layers,
                                        std::optional<LayerId> stop, const GeometryScene& scene,
                                        int depth);

// Boxes the null's direct children in the null's own space; nested nulls are reached by recursion.
// One visible child without geometry makes the whole result empty, because a box that leaves it
// out would be wrong.
std::optional<LayerGeometry> nullGeometry(const Value& layer, double frame, const Value& layers,
                                          const GeometryScene& scene, LayerGeometry g, int depth) {
  auto id = layerIdOf(layer);
  // The depth limit ends the recursion when parent links form a cycle.
  if (!id || depth > 100) return std::nullopt;
  std::optional<Bounds> box;
  for (const Value& child : layers.items()) {
    if (parentOf(child) != id) continue;
    if (truthy(child["hd"]) || !inTimeRange(child, frame)) continue;
    // Passing this null's id as the stop makes the child's transform end here, so its corners are
    // already in the null's space and g.transform is applied only once.
    auto cg = geometryAt(child, frame, layers, id, scene, depth + 1);
    if (!cg) cg = contourGeometry(child, frame, layers, id, scene);
    if (!cg) return std::nullopt;
    for (Point p : geometryCorners(*cg)) unite(box, p);
  }
  // Covers a null without visible children, and children that together span no area.
  if (!box || box->width() <= 0 || box->height() <= 0) return std::nullopt;
  g.type = GeometryType::Rect;
  g.center = {(box->left + box->right) / 2, (box->top + box->bottom) / 2};
  g.size = {box->width(), box->height()};
  return g;
}

std::optional<LayerGeometry> geometryAt(const Value& layer, double frame, const Value& layers,
                                        std::optional<LayerId> stop, const GeometryScene& scene,
                                        int depth) {
  if (!layer.is_object() || truthy(layer["hd"])) return std::nullopt;
  int kind = layerKind(layer);
  if (kind != kImage && kind != kNull && kind != kShape && kind != kText) return std::nullopt;
  // These tests come before the transform so that the parent chain is not walked for layers that
  // have no result anyway.
  if (hasUnrecognisedEffects(layer) || !inTimeRange(layer, frame)) return std::nullopt;
  auto world = worldTransform(layer, frame, layers, stop);
  if (!world) return std::nullopt;
  LayerGeometry g;
  // Only this transform depends on the stop ancestor. The functions below fill in the box in layer
  // space and leave it alone.
  g.transform = *world;
  switch (kind) {
    case kNull:
      return nullGeometry(layer, frame, layers, scene, g, depth);
    case kText:
      return textGeometry(layer, frame, g);
    case kImage:
      return imageGeometry(layer, scene, g);
    default:
      return shapeGeometry(layer, frame, g);
  }
}

}  // namespace

double textLineWidth(std::string_view utf8, double size, double spacing) {
  double width = 0;
  int count = 0;
  forEachCodePoint(utf8, [&](std::uint32_t cp) {
    width += (cp <= 0xFF ? 0.6 : 1.0) * size;
    ++count;
  });
  // Spacing goes between characters only: "AB" at size 20 with spacing 2 is 12 + 12 + 2 = 26, and
  // a single character gets none.
  if (count > 1) width += (count - 1) * spacing;
  return width;
}

std::optional<LayerGeometry> layerGeometry(const Value& layer, double frame, const Value& layers,
                                           std::optional<LayerId> stopAncestor,
                                           const GeometryScene& scene) {
  return geometryAt(layer, frame, layers, stopAncestor, scene, 0);
}

std::optional<LayerGeometry> canvasGeometry(const Value& layer, double frame, const Value& layers,
                                            std::optional<LayerId> stopAncestor,
                                            const GeometryScene& scene) {
  if (auto g = layerGeometry(layer, frame, layers, stopAncestor, scene)) return g;
  return contourGeometry(layer, frame, layers, stopAncestor, scene);
}

// The box is transformed corner by corner, so under rotation the result is a turned quadrilateral
// rather than an upright rectangle.
std::array<Point, 4> geometryCorners(const LayerGeometry& g) {
  double hw = g.size.x / 2, hh = g.size.y / 2;
  Point c = g.center;
  return {applyTransform(g.transform, {c.x - hw, c.y - hh}),
          applyTransform(g.transform, {c.x + hw, c.y - hh}),
          applyTransform(g.transform, {c.x + hw, c.y + hh}),
          applyTransform(g.transform, {c.x - hw, c.y + hh})};
}

Bounds geometryBounds(const LayerGeometry& g) {
  std::optional<Bounds> b;
  for (Point p : geometryCorners(g)) unite(b, p);
  // Four corners have been united by now, so the optional holds a value.
  return *b;
}

std::optional<Bounds> alignmentBounds(const LayerGeometry& g) {
  if (g.type == GeometryType::Text) return std::nullopt;
  // The formula needs separate scale and rotation, so a transform carrying a matrix goes to the
  // corner bounds at the end instead.
  if (g.type == GeometryType::Ellipse && !g.transform.matrix) {
    double rx = g.size.x / 2 * std::abs(g.transform.scale.x);
    double ry = g.size.y / 2 * std::abs(g.transform.scale.y);
    SinCos sc = sinCosDegrees(g.transform.rotation);
    // Half extents of a rotated ellipse: radii 30 and 40 turned by 90 degrees give 40 across and
    // 30 down. The corners of the rotated box would overstate them at slanted angles.
    double ex = hypotenuse(rx * sc.cos, ry * sc.sin);
    double ey = hypotenuse(rx * sc.sin, ry * sc.cos);
    Point c = applyTransform(g.transform, g.center);
    return Bounds{c.x - ex, c.y - ey, c.x + ex, c.y + ey};
  }
  if ((g.type == GeometryType::Path || g.type == GeometryType::Star) && g.path) {
    std::optional<Bounds> b;
    for (Point p : flattenPath(*g.path, 32)) unite(b, applyTransform(g.transform, p));
    // A path that yields no points falls through to the corner bounds.
    if (b) return b;
  }
  return geometryBounds(g);
}

std::optional<PathShape> boxToPath(const LayerGeometry& g) {
  if (!(g.size.x > 0) || !(g.size.y > 0)) return std::nullopt;
  Point half{g.size.x / 2, g.size.y / 2};
  if (g.type == GeometryType::Ellipse) return ellipsePath(g.center, half);
  if (g.type == GeometryType::Rect) return rectanglePath(g.center, half, g.radius);
  return std::nullopt;
}

Point geometryToLocal(const LayerGeometry& g, Point canvas) {
  return canvasToLayer(g.transform, canvas);
}

}  // namespace qm::model
