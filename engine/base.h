// Small value types shared by the whole platform layer: points, sizes,
// rectangles, colours and the 2D affine transform used by the scene graph.
#pragma once
#include <cmath>
#include <cstdint>

namespace eng {

// Plain value type, passed and returned by copy. A default Vec2 is the origin, and the arithmetic
// operators build new values rather than changing their operands.
struct Vec2 {
  float x = 0, y = 0;
  constexpr Vec2() = default;
  constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
  Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
  Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
  Vec2 operator*(float s) const { return {x * s, y * s}; }
  // Compares exactly, with no tolerance, so two results that differ by rounding count as
  // different. A NaN component makes a vector unequal even to itself.
  bool operator==(Vec2 o) const { return x == o.x && y == o.y; }
  bool operator!=(Vec2 o) const { return !(*this == o); }
  float length() const { return std::sqrt(x * x + y * y); }
  float distance(Vec2 o) const { return (*this - o).length(); }
};

struct Size {
  float width = 0, height = 0;
  constexpr Size() = default;
  constexpr Size(float w, float h) : width(w), height(h) {}
  Size operator*(float s) const { return {width * s, height * s}; }
  Size operator/(float s) const { return {width / s, height / s}; }
  bool operator==(Size o) const { return width == o.width && height == o.height; }
  bool operator!=(Size o) const { return !(*this == o); }
};

struct Rect {
  Vec2 origin;
  Size size;
  constexpr Rect() = default;
  constexpr Rect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}
  float minX() const { return origin.x; }
  float minY() const { return origin.y; }
  float maxX() const { return origin.x + size.width; }
  float maxY() const { return origin.y + size.height; }
  // All four edges count as inside: a rect at 0, 0 of size 10 by 10 contains (10, 10), and two
  // rects that share an edge both contain the points on it. A negative width or height contains
  // nothing.
  bool contains(Vec2 p) const { return p.x >= minX() && p.x <= maxX() && p.y >= minY() && p.y <= maxY(); }
};

struct Color3 {
  uint8_t r = 255, g = 255, b = 255;
  constexpr Color3() = default;
  constexpr Color3(uint8_t r_, uint8_t g_, uint8_t b_) : r(r_), g(g_), b(b_) {}
  bool operator==(Color3 o) const { return r == o.r && g == o.g && b == o.b; }
  static constexpr Color3 white() { return {255, 255, 255}; }
  static constexpr Color3 black() { return {0, 0, 0}; }
};

struct Color4 {
  uint8_t r = 255, g = 255, b = 255, a = 255;
  constexpr Color4() = default;
  constexpr Color4(uint8_t r_, uint8_t g_, uint8_t b_, uint8_t a_) : r(r_), g(g_), b(b_), a(a_) {}
  bool operator==(Color4 o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

struct Color4F {
  float r = 1, g = 1, b = 1, a = 1;
};

// Column-major 2D affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct Affine {
  // The defaults are the identity, which is why identity() and the singular case of inverse() can
  // return {}.
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  static Affine identity() { return {}; }
  static Affine translate(float x, float y) { Affine m; m.tx = x; m.ty = y; return m; }
  Vec2 apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // (*this) applied after `o`: result(p) = this(o(p)).
  Affine operator*(const Affine& o) const {
    // The last two entries send o's translation through this matrix before adding its own:
    // translate(10, 0) times a scale by 2 takes (1, 0) to (2, 0), then to (12, 0).
    return {a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d, b * o.c + d * o.d,
            a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
  }
  Affine inverse() const {
    float det = a * d - b * c;
    // A matrix that flattens the plane, such as a scale of 0 on one axis, has no inverse; the
    // caller gets the identity with no sign of failure.
    if (det == 0) return {};
    float id = 1.0f / det;
    Affine r{d * id, -b * id, -c * id, a * id, 0, 0};
    // Uses the already inverted a to d, so that the old translation maps back to zero. With scale
    // 2 and tx 10, r.a is 0.5 and r.tx is -5, so 12 returns to 1.
    r.tx = -(r.a * tx + r.c * ty);
    r.ty = -(r.b * tx + r.d * ty);
    return r;
  }
};

}  // namespace eng
