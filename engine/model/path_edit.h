// Node and handle editing on a path: splitting and bending segments, adding
// and removing vertices, dragging handles, smoothing, and finding the point of
// a path nearest to the pointer. All operations refuse (none or false) and
// leave the path as it was when the input does not fit.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "engine/model/bezier.h"

namespace qm::model {

// Splits segment k at parameter t (0 < t < 1) without changing the curve;
// returns the index of the new vertex (k + 1).
std::optional<std::size_t> insertVertex(PathShape& path, std::size_t segment, double t = 0.5);

// Closed paths keep at least 3 vertices, open ones 2.
bool deleteVertex(PathShape& path, std::size_t index);
enum class DeleteRefusal { None, ClosedTooSmall, OpenTooSmall, OutOfRange };
DeleteRefusal deleteVertexRefusal(const PathShape& path, std::size_t index);

// Moves the curve point at parameter t of segment k by exactly `displacement`
// through the segment's two handles.
bool bendSegment(PathShape& path, std::size_t segment, double t, Point displacement);

enum class TangentMode { Independent, Mirrored, Aligned };
// "independent" and "mirrored" by name; any other name aligns.
TangentMode tangentModeFromName(std::string_view name);
enum class HandleSide { In, Out };
bool setHandle(PathShape& path, std::size_t index, HandleSide side, Point value, TangentMode mode);
// The same on one vertex's two handles.
void setHandle(Point& in, Point& out, HandleSide side, Point value, TangentMode mode);

bool smoothVertex(PathShape& path, std::size_t index);
// What smoothing a vertex reads: its neighbours (itself at an open end) and
// the handles it gives {in, out} from the three points.
struct SmoothNeighbours {
  std::size_t prev, next;
};
SmoothNeighbours smoothNeighbours(const PathShape& path, std::size_t index);
std::pair<Point, Point> smoothTangents(Point prev, Point vertex, Point next);
// The bend tool's click on a vertex: a vertex with any handle becomes a
// corner, a corner is smoothed.
bool toggleVertexSmooth(PathShape& path, std::size_t index);

struct PathHit {
  std::size_t index = 0;  // segment
  double at = 0;          // parameter on the segment
};
// `linear` is the linear part of the layer-to-screen mapping so distances are
// measured in screen-proportional units; tolerance in those units.
std::optional<PathHit> nearestOnPath(const PathShape& path, Point point, const Matrix& linear,
                                     double tolerance);

inline constexpr double kKappa = 0.551915024494;

// Ellipse (four vertices top, right, bottom, left) and rectangles (four
// corners, or eight vertices when rounded) around a centre; `reversed` walks
// the same outline the other way round.
PathShape ellipsePath(Point centre, Point halfSize, bool reversed = false);
PathShape rectanglePath(Point centre, Point halfSize, double roundness, bool reversed = false);

// Star (sy 1) or polygon from values already read at a frame; none when it
// has fewer than 3 points or no outer radius.
struct StarValues {
  bool star = true;
  double points = 5;
  Point centre;
  double rotation = 0;
  double outerRadius = 0;
  std::optional<double> innerRadius;
};
std::optional<PathShape> starPath(const StarValues& values);

}  // namespace qm::model
