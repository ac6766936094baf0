/*
 * Does the 2D geometry for placing layers: angles, bounds, affine matrices, and mapping points
 * between layer and canvas space. A transform is either separate parts (position, anchor, scale,
 * rotation) or a full matrix; the mapping functions test for the matrix first and then ignore the
 * parts. The rotations all go through sinCosDegrees, so the matrix route and the direct route
 * share the same sine and cosine.
 */
#include "engine/model/matrix.h"

#include <algorithm>
#include <cmath>

namespace qm::model {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

double degreesToRadians(double degrees) { return degrees * kPi / 180.0; }
double radiansToDegrees(double radians) { return radians * 180.0 / kPi; }

double hypotenuse(double x, double y) { return std::sqrt(x * x + y * y); }

double length(Point p) { return hypotenuse(p.x, p.y); }

SinCos sinCosDegrees(double degrees) {
  if (!std::isfinite(degrees)) return {NAN, NAN};
  double r = std::fmod(degrees, 360.0);
  if (r < 0) r += 360.0;
  // Quadrant and the rest within +-45 degrees, where the series converge fast.
  double q = std::floor((r + 45) / 90);
  // For 120 degrees, q is 1 and the rest 30 degrees, so the switch returns cos 30 and -sin 30.
  // From 315 degrees up q is 4 with a rest of zero or below, which the `% 4` folds back to
  // quadrant 0.
  double x = degreesToRadians(r - 90 * q);
  double x2 = x * x;
  double s =
      x * (1 + x2 * (-1.0 / 6 +
                     x2 * (1.0 / 120 + x2 * (-1.0 / 5040 +
                                             x2 * (1.0 / 362880 +
                                                   x2 * (-1.0 / 39916800 +
                                                         x2 * (1.0 / 6227020800 +
                                                               x2 * (-1.0 / 1307674368000.0))))))));
  double c =
      1 + x2 * (-0.5 +
                x2 * (1.0 / 24 + x2 * (-1.0 / 720 +
                                       x2 * (1.0 / 40320 +
                                             x2 * (-1.0 / 3628800 +
                                                   x2 * (1.0 / 479001600 +
                                                         x2 * (-1.0 / 87178291200.0 +
                                                               x2 * (1.0 / 20922789888000.0))))))));
  switch (static_cast<int>(q) % 4) {
    case 0:
      return {s, c};
    case 1:
      return {c, -s};
    case 2:
      return {-s, -c};
    default:
      return {-c, s};
  }
}

void unite(std::optional<Bounds>& into, const Bounds& other) {
  // Starting from an unset value rather than a default Bounds keeps the origin from being counted
  // as covered.
  if (!into) {
    into = other;
    return;
  }
  into->left = std::min(into->left, other.left);
  into->top = std::min(into->top, other.top);
  into->right = std::max(into->right, other.right);
  into->bottom = std::max(into->bottom, other.bottom);
}

void unite(std::optional<Bounds>& into, Point p) { unite(into, Bounds{p.x, p.y, p.x, p.y}); }

Matrix multiplyMatrix(const Matrix& m, const Matrix& n) {
  return {
      m.a * n.a + m.c * n.b, m.b * n.a + m.d * n.b,       m.a * n.c + m.c * n.d,
      m.b * n.c + m.d * n.d, m.a * n.e + m.c * n.f + m.e, m.b * n.e + m.d * n.f + m.f,
  };
}

std::optional<Matrix> invertMatrix(const Matrix& m) {
  double det = m.a * m.d - m.b * m.c;
  // Only a practically zero or non-finite determinant is refused; a uniform scale of 1e-6
  // (determinant 1e-12) still inverts.
  if (!std::isfinite(det) || std::abs(det) < 1e-300) return std::nullopt;
  Matrix r;
  r.a = m.d / det;
  r.b = -m.b / det;
  r.c = -m.c / det;
  r.d = m.a / det;
  // The inverse translation is the inverse linear part applied to (e, f) and negated, so r.a to
  // r.d must be ready by now.
  r.e = -(r.a * m.e + r.c * m.f);
  r.f = -(r.b * m.e + r.d * m.f);
  return r;
}

Matrix transformToMatrix(const LayerTransform& t) {
  if (t.matrix) return *t.matrix;
  SinCos sc = sinCosDegrees(t.rotation);
  double cs = sc.cos, sn = sc.sin;
  Matrix m;
  m.a = t.scale.x * cs;
  m.b = t.scale.x * sn;
  m.c = -t.scale.y * sn;
  m.d = t.scale.y * cs;
  // Chosen so that the anchor lands on the position: position x 100, anchor x 10 and scale 2
  // without rotation give e = 80, and 10 * 2 + 80 = 100.
  m.e = t.position.x - (t.anchor.x * m.a + t.anchor.y * m.c);
  m.f = t.position.y - (t.anchor.x * m.b + t.anchor.y * m.d);
  return m;
}

std::optional<LayerTransform> decomposeMatrix(const Matrix& m) {
  // The scales are the matrix's singular values, the larger one first, so they follow neither the
  // x and y axes nor a mirroring sign. For a = 3, d = 2, b = c = 0 this gives (5 + 1) / 2 = 3,
  // then 6 / 3 = 2.
  double sx = (hypotenuse(m.a + m.d, m.b - m.c) + hypotenuse(m.a - m.d, m.b + m.c)) / 2;
  double sy = sx != 0 ? std::abs(m.a * m.d - m.b * m.c) / sx : 0;
  if (!(sy > 0) || !std::isfinite(sy)) return std::nullopt;
  LayerTransform t;
  t.position = {m.e, m.f};
  t.anchor = {0, 0};
  t.rotation = 0;
  t.scale = {sx, sy};
  t.matrix = m;
  return t;
}

Point rotateVector(Point v, double degrees) {
  SinCos sc = sinCosDegrees(degrees);
  double cs = sc.cos, sn = sc.sin;
  return {v.x * cs - v.y * sn, v.x * sn + v.y * cs};
}

Point applyTransform(const LayerTransform& t, Point p) {
  if (t.matrix) return applyMatrix(*t.matrix, p);
  Point local{(p.x - t.anchor.x) * t.scale.x, (p.y - t.anchor.y) * t.scale.y};
  return t.position + rotateVector(local, t.rotation);
}

Point inverseVector(const LayerTransform& t, Point v) {
  if (t.matrix) {
    auto inv = invertMatrix(*t.matrix);
    if (!inv) return {0, 0};
    return applyLinear(*inv, v);
  }
  // Undoes applyTransform in reverse order, rotation before scale. Position and anchor play no
  // part in a displacement.
  Point r = rotateVector(v, -t.rotation);
  return {r.x / t.scale.x, r.y / t.scale.y};
}

Point canvasToLayer(const LayerTransform& t, Point p) {
  if (t.matrix) {
    auto inv = invertMatrix(*t.matrix);
    if (!inv) return {0, 0};
    return applyMatrix(*inv, p);
  }
  // With position x 100, scale 2, anchor x 10 and no rotation, canvas x 120 becomes 20 / 2 + 10 =
  // 20.
  return inverseVector(t, p - t.position) + t.anchor;
}

}  // namespace qm::model
