// Trim paths handles on the canvas: where the trim start and end sit on a
// shape's outline, and which trim value a point of the outline stands for.
// Positions are fractions of the outline's length, measured in the shape's
// own space as renderers trim it, and taking the trim offset into account:
// a closed outline wraps around, an open one stops at its ends.
#pragma once

#include <optional>
#include <vector>

#include "engine/model/bezier.h"
#include "engine/model/json_access.h"

namespace qm::model {

// The outline of a geometry item (rectangle, ellipse, star or polygon, path)
// at a frame, starting where renderers start it and walking its direction
// (`d` 3 is counter-clockwise): rectangles at the top-right corner, ellipses
// and stars at the top. None for other items or unusable values.
std::optional<PathShape> trimOutline(const Value& geometry, double frame);

// A finely flattened outline with its cumulative length.
class TrimTrack {
 public:
  explicit TrimTrack(const PathShape& outline);

  bool closed() const { return closed_; }
  bool empty() const { return !(total_ > 0); }
  // The point at a fraction (0..1) of the length, in the outline's space.
  Point pointAt(double fraction) const;
  // The fraction of the outline point nearest to `target`, distances measured
  // after mapping the outline through `toCanvas`.
  double nearestFraction(Point target, const Matrix& toCanvas) const;

 private:
  std::vector<Point> points_;
  std::vector<double> lengths_;  // cumulative, lengths_[0] = 0
  double total_ = 0;
  bool closed_ = true;
};

// Where a trim value (percent) is drawn, as a fraction of the outline.
double trimHandleFraction(double percent, double offsetDegrees, bool closed);
// The trim value (percent, two decimals) for the outline point at a fraction.
// An end dragged onto the outline's start reads 100 rather than 0.
double trimValueAt(double fraction, double offsetDegrees, bool closed, bool isEnd);

}  // namespace qm::model
