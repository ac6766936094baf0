// Points, bounds, 2D affine matrices and the editor's layer transform model.
#pragma once

#include <optional>

namespace qm::model {

struct Point {
  double x = 0;
  double y = 0;
};

inline Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
inline Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
inline Point operator*(Point a, double k) { return {a.x * k, a.y * k}; }
inline bool operator==(Point a, Point b) { return a.x == b.x && a.y == b.y; }
inline Point lerp(Point a, Point b, double t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}
inline double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
double length(Point p);

struct Bounds {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
};

// Grows `into` so that it also covers `other` (an unset bounds takes it whole).
void unite(std::optional<Bounds>& into, const Bounds& other);
void unite(std::optional<Bounds>& into, Point p);

// 2x3 affine matrix mapping (x, y) to (a x + c y + e, b x + d y + f).
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};
inline Point applyMatrix(const Matrix& m, Point p) {
  return {m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f};
}
// Only the linear part: for displacements and tangents.
inline Point applyLinear(const Matrix& m, Point p) {
  return {m.a * p.x + m.c * p.y, m.b * p.x + m.d * p.y};
}
inline bool isIdentityMatrix(const Matrix& m) {
  return m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.e == 0 && m.f == 0;
}
// N applied first, then M.
Matrix multiplyMatrix(const Matrix& m, const Matrix& n);
std::optional<Matrix> invertMatrix(const Matrix& m);

// A layer's 2D transform; scale as fractions, rotation in degrees clockwise
// on screen (y points down). A point p of layer space lands on
// position + R(rotation) * ((p - anchor) * scale), unless `matrix` is set,
// which then replaces the whole mapping.
struct LayerTransform {
  Point position;
  Point anchor;
  Point scale{1, 1};
  double rotation = 0;
  std::optional<Matrix> matrix;
};

Matrix transformToMatrix(const LayerTransform& t);
// Position (e, f), no anchor, no rotation, the matrix kept; none when the
// matrix is degenerate.
std::optional<LayerTransform> decomposeMatrix(const Matrix& m);
Point applyTransform(const LayerTransform& t, Point p);
// A canvas displacement expressed in layer space.
Point inverseVector(const LayerTransform& t, Point v);
// Canvas point to layer space (position, inverse rotation and scale, anchor).
Point canvasToLayer(const LayerTransform& t, Point p);
// Rotates v by the given angle in degrees.
Point rotateVector(Point v, double degrees);

double degreesToRadians(double degrees);
// Sine and cosine of an angle in degrees, and the length of a vector, from
// basic arithmetic only: the native build and the WebAssembly build then give
// the same bits (their maths libraries differ in the last place), and
// multiples of 90 degrees are exact.
struct SinCos {
  double sin;
  double cos;
};
SinCos sinCosDegrees(double degrees);
double hypotenuse(double x, double y);
double radiansToDegrees(double radians);

}  // namespace qm::model
