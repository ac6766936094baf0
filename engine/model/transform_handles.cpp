/*
 * Turns drags of the selection box into new positions, scales and rotations, and supplies the
 * cursor and the box for drawing. Both resize functions take the handle and pivot from
 * handleAndPivot and the factors from ratios, one layer in its own box space and a selection in
 * canvas space. Each then corrects the position so that the pivot holds still. The selection
 * functions check their targets before adding a layer, so a refusal comes with an empty layer
 * list.
 */
#include "engine/model/transform_handles.h"

#include <cmath>

namespace qm::model {

std::optional<Handle> handleFromName(std::string_view n) {
  if (n == "n") return Handle::N;
  if (n == "s") return Handle::S;
  if (n == "e") return Handle::E;
  if (n == "w") return Handle::W;
  if (n == "ne") return Handle::NE;
  if (n == "nw") return Handle::NW;
  if (n == "se") return Handle::SE;
  if (n == "sw") return Handle::SW;
  return std::nullopt;
}

// Y grows downwards, so north is -1.
Point handleDirection(Handle h) {
  switch (h) {
    case Handle::N:
      return {0, -1};
    case Handle::S:
      return {0, 1};
    case Handle::E:
      return {1, 0};
    case Handle::W:
      return {-1, 0};
    case Handle::NE:
      return {1, -1};
    case Handle::NW:
      return {-1, -1};
    case Handle::SE:
      return {1, 1};
    case Handle::SW:
      return {-1, 1};
  }
  return {0, 0};
}

namespace {

// Keeps a drag onto the pivot from scaling the layer to zero, which could not be scaled back. The
// sign survives, so dragging past the pivot mirrors the layer; a ratio that is not finite changes
// nothing.
double guardRatio(double r) {
  if (!std::isfinite(r)) return 1;
  if (std::abs(r) < 1e-4) return r < 0 ? -1e-4 : 1e-4;
  return r;
}

bool isCorner(Handle h) {
  return h == Handle::NE || h == Handle::NW || h == Handle::SE || h == Handle::SW;
}

// Ratios per axis for a drag (already in box space) of the handle h relative
// to the pivot p.
Point ratios(Handle handle, Point hp, Point drag, bool uniform) {
  Point dir = handleDirection(handle);
  Point r{1, 1};
  // With the handle 100 from the pivot, a drag of 50 gives 1.5 and one of -150 gives -0.5. An axis
  // the handle does not move, or a box with no extent on it, keeps 1 and avoids dividing by zero.
  if (dir.x != 0 && hp.x != 0) r.x = (hp.x + drag.x) / hp.x;
  if (dir.y != 0 && hp.y != 0) r.y = (hp.y + drag.y) / hp.y;
  if (uniform) {
    double u = 1;
    if (isCorner(handle)) {
      double len2 = dot(hp, hp);
      // Projects the dragged corner onto the line from pivot to corner: for hp (100, 100) and a
      // drag of (50, 0) this is 25000 / 20000 = 1.25.
      u = len2 > 0 ? dot(hp + drag, hp) / len2 : 1;
    } else {
      u = dir.x != 0 ? r.x : r.y;
    }
    r = {u, u};
  }
  return {guardRatio(r.x), guardRatio(r.y)};
}

struct HandlePivot {
  Point handle;
  Point pivot;
};

HandlePivot handleAndPivot(Point center, Point size, Handle handle, bool fromCentre) {
  Point dir = handleDirection(handle);
  Point h{center.x + dir.x * size.x / 2, center.y + dir.y * size.y / 2};
  // The pivot sets how strongly a drag acts: on a box 200 wide, dragging the east edge by 50 gives
  // 1.25 from the opposite edge but 1.5 from the centre.
  Point p =
      fromCentre ? center : Point{center.x - dir.x * size.x / 2, center.y - dir.y * size.y / 2};
  return {h, p};
}

// From 0 up to 4, with the sign dropped: 450 and -90 both give 1. That is enough to tell whether
// the axes line up and whether they are swapped.
double normalisedQuarterTurns(double degrees) { return std::fmod(std::abs(degrees), 360.0) / 90.0; }
bool multipleOf90(double degrees) {
  double q = normalisedQuarterTurns(degrees);
  return std::abs(q - std::round(q)) < 1e-9;
}
// Meaningful only for angles that pass multipleOf90, since it rounds: 270 gives 3, odd, and 180
// gives 2, even.
bool oddQuarter(double degrees) {
  double q = std::round(normalisedQuarterTurns(degrees));
  return static_cast<long long>(q) % 2 == 1;
}

// Takes a movement, not a point, so the parent's position must play no part; worldPosition maps a
// point and does include it.
Point toLocal(const std::optional<LayerTransform>& parent, Point worldDelta) {
  return parent ? inverseVector(*parent, worldDelta) : worldDelta;
}

Point worldPosition(const std::optional<LayerTransform>& parent, Point local) {
  return parent ? applyTransform(*parent, local) : local;
}

}  // namespace

ResizeResult resizeFromHandle(const LayerGeometry& g, Handle handle, Point drag, bool uniform,
                              bool fromCentre) {
  HandlePivot hp = handleAndPivot(g.center, g.size, handle, fromCentre);
  Point local = inverseVector(g.transform, drag);
  Point r = ratios(handle, hp.handle - hp.pivot, local, uniform);
  LayerTransform next = g.transform;
  next.scale = {g.transform.scale.x * r.x, g.transform.scale.y * r.y};
  // The copied matrix was made before the scale changed, so it has to go before `next` is applied
  // below.
  if (next.matrix) next.matrix.reset();
  Point before = applyTransform(g.transform, hp.pivot);
  Point after = applyTransform(next, hp.pivot);
  // The new scale moves the pivot on the canvas; shifting the position by the difference puts it
  // back.
  return {g.transform.position + (before - after), next.scale, r};
}

MultiResize resizeSelection(const LayerGeometry& combined, const std::vector<ResizeTarget>& targets,
                            Handle handle, Point drag, bool uniform, bool fromCentre) {
  MultiResize out;
  HandlePivot hp = handleAndPivot(combined.center, combined.size, handle, fromCentre);
  Point r = ratios(handle, hp.handle - hp.pivot, drag, uniform);
  bool nonUniform = std::abs(r.x - r.y) > 1e-12;
  // A layer turns on the canvas by its own rotation plus its parent's: that
  // sum decides whether the ratios can be swapped instead of skewing it.
  auto canvasRotation = [](const ResizeTarget& t) {
    return t.transform.rotation + (t.parentWorld ? t.parentWorld->rotation : 0);
  };
  // At other angles different ratios would skew a layer. A single such layer, or a null, refuses
  // the whole selection. Equal ratios need no check.
  if (nonUniform) {
    for (const auto& t : targets) {
      if (t.isNull || !multipleOf90(canvasRotation(t))) {
        out.refusal = kNonUniformMultiRefusal;
        return out;
      }
    }
  }
  for (const auto& t : targets) {
    Point world = worldPosition(t.parentWorld, t.transform.position);
    // Scales the distance from the pivot: with the pivot at 100, a layer at 300 and a ratio of 1.5
    // it moves to 400. Only the movement is then taken back into the parent's space.
    Point moved{hp.pivot.x + (world.x - hp.pivot.x) * r.x,
                hp.pivot.y + (world.y - hp.pivot.y) * r.y};
    Point position = t.transform.position + toLocal(t.parentWorld, moved - world);
    // After a quarter turn the layer's x axis lies along the canvas y axis, so canvas ratios (2,
    // 1) scale the layer by (1, 2).
    Point own = oddQuarter(canvasRotation(t)) ? Point{r.y, r.x} : r;
    out.layers.push_back(
        {t.id, position, {t.transform.scale.x * own.x, t.transform.scale.y * own.y}});
  }
  return out;
}

double rotationFromDrag(Point centre, Point start, Point current, double startRotation, bool snap) {
  double a0 = std::atan2(start.y - centre.y, start.x - centre.x);
  double a1 = std::atan2(current.y - centre.y, current.x - centre.x);
  double angle = startRotation + radiansToDegrees(a1 - a0);
  // Snaps the resulting angle, not the turn: 10 degrees dragged by 12 makes 22 and snaps to 15.
  if (snap) angle = std::round(angle / 15) * 15;
  return angle;
}

MultiRotate rotateSelection(Point centre, const std::vector<RotateTarget>& targets, Point start,
                            Point current, bool snap) {
  MultiRotate out;
  for (const auto& t : targets) {
    if (!t.parentWorld) continue;
    Point s = t.parentWorld->scale;
    // Scale (-2, -2) passes because it equals a half turn; (2, -2) mirrors, which would reverse
    // the direction of the turn.
    if (std::abs(std::abs(s.x) - std::abs(s.y)) > 1e-6 || s.x * s.y < 0) {
      out.refusal = kRotationRefusal;
      return out;
    }
  }
  // Starting from 0 yields one turn for all layers, so snapping rounds the turn and the layers
  // keep their angles to each other: one at 10 turned by 15 ends at 25.
  out.delta = rotationFromDrag(centre, start, current, 0, snap);
  for (const auto& t : targets) {
    Point world = worldPosition(t.parentWorld, t.transform.position);
    Point moved = centre + rotateVector(world - centre, out.delta);
    out.layers.push_back({t.id, t.transform.position + toLocal(t.parentWorld, moved - world),
                          t.transform.rotation + out.delta});
  }
  return out;
}

std::string resizeCursor(Handle handle, const LayerTransform& t) {
  double base = 0;
  switch (handle) {
    case Handle::E:
    case Handle::W:
      base = 0;
      break;
    case Handle::SE:
    case Handle::NW:
      base = 45;
      break;
    case Handle::N:
    case Handle::S:
      base = 90;
      break;
    case Handle::NE:
    case Handle::SW:
      base = 135;
      break;
  }
  // Mirroring on one axis swaps the diagonals, so a corner's angle is negated; edges look the same
  // either way.
  if (isCorner(handle) && t.scale.x * t.scale.y < 0) base = -base;
  long long step = static_cast<long long>(std::round((base + t.rotation) / 45));
  static const char* names[] = {"ew-resize", "nwse-resize", "ns-resize", "nesw-resize"};
  // The remainder of a negative step is negative in C++, hence the added 4: step -1 picks index 3,
  // nesw-resize.
  return names[((step % 4) + 4) % 4];
}

std::optional<Bounds> drawBox(Point press, Point current, bool square, bool fromCentre) {
  Point extent = current - press;
  // Both axes must be short, so a drag of 200 by 1 still draws a box.
  if (std::abs(extent.x) < 3 && std::abs(extent.y) < 3) return std::nullopt;
  if (square) {
    // The longer side wins and each axis keeps its direction: (40, -10) becomes (40, -40).
    double side = std::max(std::abs(extent.x), std::abs(extent.y));
    extent = {extent.x < 0 ? -side : side, extent.y < 0 ? -side : side};
  }
  Point a = fromCentre ? press - extent : press;
  Point b = press + extent;
  // Sorting the corners keeps the minimum first when the drag runs left or up.
  return Bounds{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

}  // namespace qm::model
