/*
 * Converts between trim values and places on a shape's outline. trimOutline builds the path,
 * TrimTrack flattens it into points with running lengths, and the two free functions at the end
 * shift between length fractions and stored percents. A value becomes a point through
 * trimHandleFraction and then pointAt; a point becomes a value through nearestFraction and then
 * trimValueAt. The two directions must agree on offset and wrapping, or a handle would jump when
 * dragged.
 */
#include "engine/model/trim_handles.h"

#include <algorithm>
#include <cmath>

#include "engine/model/keyframes.h"
#include "engine/model/path_edit.h"
#include "engine/model/path_property.h"

namespace qm::model {

namespace {

// Flattening steps per curved segment: fine enough that a handle sits on the
// drawn curve at any zoom the canvas offers.
constexpr int kSteps = 48;

// The vertex at `first` becomes the first, the order kept.
void startAt(PathShape& p, std::size_t first) {
  // Vertices and both tangent lists turn by the same amount, or tangents would end up on the wrong
  // vertices.
  auto turn = [&](std::vector<Point>& list) {
    std::rotate(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(first), list.end());
  };
  turn(p.v);
  turn(p.i);
  turn(p.o);
}

// The same outline walked the other way, from the same first vertex.
void reverseFromStart(PathShape& p) {
  std::reverse(p.v.begin() + 1, p.v.end());
  std::reverse(p.i.begin() + 1, p.i.end());
  std::reverse(p.o.begin() + 1, p.o.end());
  // Vertices A B C D now run A D C B, so what was the incoming tangent at each vertex is the
  // outgoing one.
  std::swap(p.i, p.o);
}

// A field that is not an object gives an empty list, so callers check the size before indexing.
std::vector<double> numbers(const Value& item, const char* field, double frame) {
  const Value& prop = item[field];
  return prop.is_object() ? valueAtFrame(prop, frame) : std::vector<double>{};
}

std::optional<PathShape> boxOutline(const Value& item, double frame, bool ellipse) {
  auto p = numbers(item, "p", frame);
  auto s = numbers(item, "s", frame);
  if (s.size() < 2) return std::nullopt;
  // A missing position counts as 0, while a missing size has already ended in none.
  Point centre{p.size() > 0 ? p[0] : 0, p.size() > 1 ? p[1] : 0};
  Point half{s[0] / 2, s[1] / 2};
  if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(half.x) ||
      !std::isfinite(half.y)) {
    return std::nullopt;
  }
  if (ellipse) return ellipsePath(centre, half);
  auto r = numbers(item, "r", frame);
  PathShape path = rectanglePath(centre, half, r.empty() ? 0 : r[0]);
  // Drawn from the top of the right edge (below the corner's curve when rounded).
  startAt(path, path.size() == 8 ? 2 : 1);
  return path;
}

}  // namespace

std::optional<PathShape> trimOutline(const Value& geometry, double frame) {
  std::string_view ty = geometry["ty"].as_string();
  std::optional<PathShape> path;
  // Returns at once, so `d` is not applied to a path item.
  if (ty == "sh") return pathAtFrame(geometry["ks"], frame);
  if (ty == "sr") path = starToPath(geometry, frame);
  if (ty == "rc" || ty == "el") path = boxOutline(geometry, frame, ty == "el");
  if (path && numberOr(geometry["d"], 1) == 3) reverseFromStart(*path);
  return path;
}

TrimTrack::TrimTrack(const PathShape& outline) : closed_(outline.closed) {
  std::size_t segments = outline.segmentCount();
  if (outline.size() > 0) points_.push_back(outline.v[0]);
  for (std::size_t k = 0; k < segments; ++k) {
    Cubic c = outline.segment(k);
    bool straight = c.p1 == c.p0 && c.p2 == c.p3;
    // With both control points on the ends the segment is a straight line, and one step measures
    // it exactly.
    int steps = straight ? 1 : kSteps;
    // Starts at 1 because the segment's first point is already stored as the end of the one
    // before.
    for (int j = 1; j <= steps; ++j) points_.push_back(cubicPoint(c, double(j) / steps));
  }
  lengths_.reserve(points_.size());
  for (std::size_t k = 0; k < points_.size(); ++k) {
    double step =
        k == 0 ? 0 : std::hypot(points_[k].x - points_[k - 1].x, points_[k].y - points_[k - 1].y);
    total_ += step;
    lengths_.push_back(total_);
  }
}

Point TrimTrack::pointAt(double fraction) const {
  if (points_.empty()) return {};
  if (empty()) return points_.front();
  double target = std::clamp(fraction, 0.0, 1.0) * total_;
  // Finds the first point at or past the target, then interpolates from the one before. With
  // lengths 0, 10, 30 and a target of 20, k is 2 and u is (20 - 10) / 20 = 0.5.
  auto after = std::lower_bound(lengths_.begin(), lengths_.end(), target);
  if (after == lengths_.begin()) return points_.front();
  if (after == lengths_.end()) return points_.back();
  std::size_t k = static_cast<std::size_t>(after - lengths_.begin());
  double span = lengths_[k] - lengths_[k - 1];
  double u = span > 0 ? (target - lengths_[k - 1]) / span : 0;
  const Point& a = points_[k - 1];
  const Point& b = points_[k];
  return {a.x + (b.x - a.x) * u, a.y + (b.y - a.y) * u};
}

double TrimTrack::nearestFraction(Point target, const Matrix& toCanvas) const {
  if (empty()) return 0;
  double best = INFINITY, bestLength = 0;
  Point previous = applyMatrix(toCanvas, points_[0]);
  for (std::size_t k = 1; k < points_.size(); ++k) {
    Point next = applyMatrix(toCanvas, points_[k]);
    Point d{next.x - previous.x, next.y - previous.y};
    double squared = d.x * d.x + d.y * d.y;
    double u =
        squared > 0
            ? std::clamp(((target.x - previous.x) * d.x + (target.y - previous.y) * d.y) / squared,
                         0.0, 1.0)
            : 0;
    double distance = std::hypot(previous.x + d.x * u - target.x, previous.y + d.y * u - target.y);
    // On a tie the earlier segment wins, so the shared start and end of a closed outline reads as
    // 0, not 1.
    if (distance < best) {
      best = distance;
      // Nearness is judged on the canvas but the length is the outline's own; u serves both
      // because an affine map keeps proportions along a line.
      bestLength = lengths_[k - 1] + (lengths_[k] - lengths_[k - 1]) * u;
    }
    previous = next;
  }
  return bestLength / total_;
}

double trimHandleFraction(double percent, double offsetDegrees, bool closed) {
  // At 75 percent with an offset of 90 degrees this is 1: a closed outline wraps it to 0, an open
  // one stays at its end.
  double at = percent / 100 + offsetDegrees / 360;
  if (!closed) return std::clamp(at, 0.0, 1.0);
  return at - std::floor(at);
}

double trimValueAt(double fraction, double offsetDegrees, bool closed, bool isEnd) {
  // Undoes trimHandleFraction: fraction 0.1 with an offset of 90 degrees gives -0.15, which is 85
  // percent when closed and 0 when open.
  double at = fraction - offsetDegrees / 360;
  if (closed) {
    at -= std::floor(at);
  } else {
    at = std::clamp(at, 0.0, 1.0);
  }
  // Rounding can still reach 100 after the wrap: 0.99996 becomes 10000 / 100. The checks below
  // settle such values at the seam.
  double percent = std::round(at * 10000) / 100;
  if (closed && isEnd && percent == 0) return 100;
  // A closed outline's wrapped value never reads a full turn.
  if (closed && !isEnd && percent == 100) return 0;
  return percent;
}

}  // namespace qm::model
