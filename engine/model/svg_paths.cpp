/*
 * Walks an element's segment list once, holding the pen and one open subpath in a Builder, and
 * turns lines and curves into vertices with cubic tangents. M and Z finish the open subpath, and a
 * last flush collects what remains after the loop. One bad segment rejects the whole element
 * instead of returning the part read so far. The other functions map finished subpaths through a
 * matrix, measure them or write them as JSON.
 */
#include "engine/model/svg_paths.h"

#include <cmath>
#include <string_view>

#include "engine/model/json_access.h"

namespace qm::model {

namespace {

bool near(Point a, Point b) { return std::abs(a.x - b.x) <= 1e-9 && std::abs(a.y - b.y) <= 1e-9; }

// Builds subpaths vertex by vertex; `current` is the pen after each segment.
struct Builder {
  std::vector<SvgSubpath> done;
  SvgSubpath open;
  // start is the last M point, kept apart from the pen because Z has to send the pen back there.
  Point current{0, 0}, start{0, 0};
  bool tooLong = false;

  void flush() {
    // A lone M leaves one vertex and no segment, so it is discarded; the open subpath is reset
    // either way.
    if (open.v.size() >= 2) done.push_back(std::move(open));
    open = SvgSubpath{};
  }
  void vertex(Point p, Point in = {0, 0}) {
    open.v.push_back(p);
    open.in.push_back(in);
    open.out.push_back({0, 0});
    if (open.v.size() > kMaxSvgSubpathVertices) tooLong = true;
    current = p;
  }
  // A drawing command right after Z (or with no M before it) starts at the pen.
  void ensureStarted() {
    if (open.v.empty()) vertex(current);
  }
  void close() {
    if (open.v.empty()) return;
    open.closed = true;
    // An outline drawn back to its first point, such as M 0 0 L 9 0 L 9 9 L 0 0 Z, holds that
    // point twice. The duplicate is removed and its in tangent moves to the first vertex, where
    // the closing segment now ends. Two vertices are left alone, or flush would drop the subpath.
    if (open.v.size() > 2 && near(open.v.back(), open.v.front())) {
      open.in.front() = open.in.back();
      open.v.pop_back();
      open.in.pop_back();
      open.out.pop_back();
    }
    current = start;
    flush();
  }
};

}  // namespace

std::optional<std::vector<SvgSubpath>> svgSubpaths(const Value& segments) {
  Builder b;
  for (const Value& seg : segments.items()) {
    std::string_view cmd = seg[0].as_string();
    std::vector<double> n;
    for (std::size_t k = 1; k < seg.size(); ++k) {
      if (!seg[k].is_number() || !std::isfinite(seg[k].as_number())) return std::nullopt;
      n.push_back(seg[k].as_number());
    }
    auto need = [&](std::size_t count) { return n.size() == count; };
    if (cmd == "M" && need(2)) {
      b.flush();
      b.current = b.start = {n[0], n[1]};
      b.vertex(b.current);
    } else if (cmd == "L" && need(2)) {
      b.ensureStarted();
      b.vertex({n[0], n[1]});
    } else if (cmd == "H" && need(1)) {
      b.ensureStarted();
      b.vertex({n[0], b.current.y});
    } else if (cmd == "V" && need(1)) {
      b.ensureStarted();
      b.vertex({b.current.x, n[0]});
    } else if (cmd == "C" && need(6)) {
      b.ensureStarted();
      Point prev = b.current;
      // Must come before vertex(): afterwards out.back() would belong to the new end point.
      b.open.out.back() = Point{n[0], n[1]} - prev;
      Point end{n[4], n[5]};
      b.vertex(end, Point{n[2], n[3]} - end);
    } else if (cmd == "Q" && need(4)) {
      b.ensureStarted();
      Point prev = b.current, q{n[0], n[1]}, end{n[2], n[3]};
      // Raises the quadratic to a cubic, with both handles two thirds of the way to q: from (0,0)
      // with q (3,3) and end (6,0), out is (2,2) and in is (-2,2).
      b.open.out.back() = (q - prev) * (2.0 / 3.0);
      b.vertex(end, (q - end) * (2.0 / 3.0));
    } else if ((cmd == "Z" || cmd == "z") && n.empty()) {
      b.close();
    } else {
      return std::nullopt;
    }
    if (b.tooLong) return std::nullopt;
  }
  b.flush();
  return std::move(b.done);
}

SvgSubpath transformSubpath(const SvgSubpath& path, const Matrix& m) {
  SvgSubpath out = path;
  for (std::size_t k = 0; k < path.v.size(); ++k) {
    out.v[k] = applyMatrix(m, path.v[k]);
    // Tangents are offsets from their vertex, so the translation must not be applied to them.
    out.in[k] = applyLinear(m, path.in[k]);
    out.out[k] = applyLinear(m, path.out[k]);
  }
  return out;
}

void uniteSubpathBounds(std::optional<Bounds>& into, const SvgSubpath& path, const Matrix& m) {
  for (std::size_t k = 0; k < path.v.size(); ++k) {
    unite(into, applyMatrix(m, path.v[k]));
    // A zero tangent coincides with its vertex and adds nothing. Control points enclose the curve,
    // so the box can be larger than the drawn outline.
    if (!(path.in[k] == Point{0, 0})) unite(into, applyMatrix(m, path.v[k] + path.in[k]));
    if (!(path.out[k] == Point{0, 0})) unite(into, applyMatrix(m, path.v[k] + path.out[k]));
  }
}

Value lottiePath(const SvgSubpath& path) {
  auto list = [](const std::vector<Point>& pts) {
    json::ArrayBuilder b(pts.size());
    for (Point p : pts) b.push(numberList({p.x, p.y}));
    return b.build();
  };
  return Value::object(
      {{"i", list(path.in)}, {"o", list(path.out)}, {"v", list(path.v)}, {"c", path.closed}});
}

Matrix svgMatrix(const Value& list) {
  if (!list.is_array() || list.size() != 6) return {};
  return {list[0].as_number(), list[1].as_number(), list[2].as_number(),
          list[3].as_number(), list[4].as_number(), list[5].as_number()};
}

}  // namespace qm::model
