/*
 * Turns sprites, nine-slice pictures and recorded shapes into triangles for the renderer. Each
 * draw() rebuilds its vertices in node coordinates, moves them through the given transform on the
 * CPU and hands them over in one addTriangles call, so a node costs at most one command. The
 * vertex list is a member that is cleared and refilled, which keeps its memory between draws. The
 * nodes that show a texture hold a reference to it from setTexture until it is replaced or the
 * node is destroyed.
 */
#include "engine/sprite.h"

#include <algorithm>
#include <cmath>

#include "engine/log.h"
#include "engine/renderer.h"

namespace eng {

namespace {

void pushQuad(std::vector<QuadVertex>& out, const Affine& m, float x0, float y0, float x1, float y1, float u0,
              float v0, float u1, float v1, Color4 c) {
  // Empty or inverted rectangles add nothing, which is how nine-slice cells without area
  // disappear.
  if (x1 <= x0 || y1 <= y0) return;
  Vec2 p00 = m.apply({x0, y0}), p10 = m.apply({x1, y0}), p01 = m.apply({x0, y1}), p11 = m.apply({x1, y1});
  QuadVertex a{p00.x, p00.y, u0, v0, c.r, c.g, c.b, c.a};
  QuadVertex b{p10.x, p10.y, u1, v0, c.r, c.g, c.b, c.a};
  QuadVertex d{p01.x, p01.y, u0, v1, c.r, c.g, c.b, c.a};
  QuadVertex e{p11.x, p11.y, u1, v1, c.r, c.g, c.b, c.a};
  // Two triangles that share the diagonal from (x0, y0) to (x1, y1).
  out.push_back(a);
  out.push_back(b);
  out.push_back(e);
  out.push_back(a);
  out.push_back(e);
  out.push_back(d);
}

Color4 tint(Color3 c, uint8_t opacity) { return {c.r, c.g, c.b, opacity}; }

// Clamps first, so values outside 0 to 1 cannot wrap around in the byte; 0.5 becomes 128.
uint8_t unit(float f) { return uint8_t(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); }

// Opacity scales only the alpha, which suits the renderer's blending by source alpha. An alpha of
// 0.5 at opacity 128 gives 128 * 128 / 255 = 64.
Color4 toColor4(Color4F c, uint8_t opacity) {
  return {unit(c.r), unit(c.g), unit(c.b), uint8_t(unsigned(unit(c.a)) * opacity / 255)};
}

}  // namespace

// ---------------------------------------------------------------------------
// Sprite

Sprite* Sprite::create(const std::string& pictureName) {
  Texture* t = Texture::fromFile(pictureName);
  if (!t) return nullptr;
  return createWithTexture(t);
}

// A null texture is accepted: the sprite then has no size and draws nothing until setTexture
// supplies one.
Sprite* Sprite::createWithTexture(Texture* texture) {
  Sprite* s = new Sprite();
  s->init();
  s->setTexture(texture);
  s->autorelease();
  return s;
}

Sprite* Sprite::create() { return initAutoreleased(new Sprite()); }

Sprite::~Sprite() {
  if (texture_) texture_->release();
}

void Sprite::setTexture(Texture* texture) {
  // Retained before the old one is released, so setting the same texture again cannot free it in
  // between.
  if (texture) texture->retain();
  if (texture_) texture_->release();
  texture_ = texture;
  setContentSize(texture ? texture->size() : Size());
}

void Sprite::draw(Renderer& renderer, const Affine& transform, uint8_t opacity) {
  // Id 0 must not reach addTriangles, where it means solid colour and would paint a plain
  // rectangle.
  if (!texture_ || texture_->id() == 0) return;
  Size s = contentSize();
  // Pictures are uploaded top row first, so v = 0 is the top edge; a flipped
  // sprite shows a framebuffer texture (bottom row first) upright.
  float vTop = flippedY_ ? 1.0f : 0.0f, vBottom = 1.0f - vTop;
  std::vector<QuadVertex>& v = verts_;
  v.clear();
  pushQuad(v, transform, 0, 0, s.width, s.height, 0, vBottom, 1, vTop, tint(color(), opacity));
  if (!v.empty()) renderer.addTriangles(texture_->id(), v);
}

// ---------------------------------------------------------------------------
// NineSlice

NineSlice* NineSlice::create(const std::string& pictureName) {
  Texture* t = nullptr;
  // An empty name gives a node without a texture, while a named picture that cannot be loaded
  // gives null.
  if (!pictureName.empty()) {
    t = Texture::fromFile(pictureName);
    if (!t) return nullptr;
  }
  return createWithTexture(t);
}

NineSlice* NineSlice::createWithTexture(Texture* texture) {
  NineSlice* n = new NineSlice();
  n->init();
  n->setTexture(texture);
  n->autorelease();
  return n;
}

NineSlice::~NineSlice() {
  if (texture_) texture_->release();
}

void NineSlice::setTexture(Texture* texture) {
  if (texture) texture->retain();
  if (texture_) texture_->release();
  texture_ = texture;
  // Unlike Sprite, removing the texture leaves the node's size as it is.
  if (texture) setContentSize(texture->size());
}

// The rectangle is the stretched centre in picture units, measured from the top left, not the four
// border widths.
void NineSlice::setCapInsets(Rect insets) {
  insets_ = insets;
  insetsSet_ = true;
}

Size NineSlice::originalSize() const { return texture_ ? texture_->size() : Size(); }

// Computes the four cut lines per axis, in node units and in texture coordinates. A 30x30 picture
// with centre {10, 10, 10, 10} on a 100x50 node gives x = 0, 10, 90, 100 and y = 0, 10, 40, 50,
// with u = 0, 1/3, 2/3, 1. Without insets the borders are 0 wide and only the centre cell has an
// area, so the picture stretches as a whole.
NineSlice::Grid NineSlice::grid() const {
  Grid g{};
  Size o = originalSize(), s = contentSize();
  float ow = o.width, oh = o.height;
  // The centre rectangle, clamped to the picture; unset means the whole one.
  float cx0 = 0, cy0 = 0, cx1 = ow, cy1 = oh;
  if (insetsSet_) {
    cx0 = std::clamp(insets_.origin.x, 0.0f, ow);
    cy0 = std::clamp(insets_.origin.y, 0.0f, oh);
    // The lower bound cx0 keeps the centre from having a negative width.
    cx1 = std::clamp(insets_.origin.x + insets_.size.width, cx0, ow);
    cy1 = std::clamp(insets_.origin.y + insets_.size.height, cy0, oh);
  }
  float left = cx0, right = ow - cx1, top = cy0, bottom = oh - cy1;
  // Corners keep their size unless the node is too small for both of them;
  // then they shrink together and the centre vanishes.
  if (left + right > s.width && left + right > 0) {
    // With borders of 10 and 10 on a node 10 wide, k is 0.5 and both inner lines land at 5.
    float k = s.width / (left + right);
    left *= k;
    right *= k;
  }
  if (top + bottom > s.height && top + bottom > 0) {
    float k = s.height / (top + bottom);
    top *= k;
    bottom *= k;
  }
  g.x[0] = 0;
  g.x[1] = left;
  g.x[2] = s.width - right;
  g.x[3] = s.width;
  g.y[0] = 0;
  g.y[1] = bottom;
  g.y[2] = s.height - top;
  g.y[3] = s.height;
  if (ow > 0 && oh > 0) {
    g.u[0] = 0;
    g.u[1] = cx0 / ow;
    g.u[2] = cx1 / ow;
    g.u[3] = 1;
    // Bottom row first; the picture's top row is v = 0.
    g.v[0] = 1;
    g.v[1] = cy1 / oh;
    g.v[2] = cy0 / oh;
    g.v[3] = 0;
  }
  return g;
}

void NineSlice::draw(Renderer& renderer, const Affine& transform, uint8_t opacity) {
  if (!texture_ || texture_->id() == 0) return;
  Grid g = grid();
  Color4 c = tint(color(), opacity);
  std::vector<QuadVertex>& v = verts_;
  v.clear();
  // Rows run from the bottom up, matching the order of g.y and g.v.
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col)
      pushQuad(v, transform, g.x[col], g.y[row], g.x[col + 1], g.y[row + 1], g.u[col], g.v[row], g.u[col + 1],
               g.v[row + 1], c);
  if (!v.empty()) renderer.addTriangles(texture_->id(), v);
}

// ---------------------------------------------------------------------------
// Shapes

Shapes* Shapes::create(float defaultLineWidth) {
  Shapes* s = new Shapes();
  s->init();
  s->lineWidth_ = defaultLineWidth;
  s->autorelease();
  return s;
}

void Shapes::clear() {
  segments_.clear();
  polygons_.clear();
}

// Shapes are only recorded here; they are drawn again on each draw() until clear().
void Shapes::drawSegment(Vec2 from, Vec2 to, float width, Color4F colour) {
  segments_.push_back({from, to, width, colour});
}

void Shapes::drawPolygon(const std::vector<Vec2>& points, Color4F fill, float borderWidth, Color4F border) {
  if (points.size() < 3) return;
  polygons_.push_back({points, fill, borderWidth, border});
}

namespace {

// A segment as a quad of the given width, its ends cut square.
void pushSegment(std::vector<QuadVertex>& out, const Affine& m, Vec2 a, Vec2 b, float width, Color4 c) {
  Vec2 d = b - a;
  float len = d.length();
  // Also keeps the division by len below from dividing by zero.
  if (len <= 0 || width <= 0 || c.a == 0) return;
  // Perpendicular to the segment and half the width long: from (0, 0) to (10, 0) at width 4 it is
  // (0, 2), so the quad spans y from -2 to 2. Being applied before the transform, the width scales
  // with the node.
  Vec2 n(-d.y / len * width * 0.5f, d.x / len * width * 0.5f);
  Vec2 p[4] = {m.apply(a - n), m.apply(b - n), m.apply(b + n), m.apply(a + n)};
  const int order[6] = {0, 1, 2, 0, 2, 3};
  for (int i : order) out.push_back({p[i].x, p[i].y, 0, 0, c.r, c.g, c.b, c.a});
}

}  // namespace

void Shapes::draw(Renderer& renderer, const Affine& transform, uint8_t opacity) {
  if (segments_.empty() && polygons_.empty()) return;
  std::vector<QuadVertex>& v = verts_;
  v.clear();
  for (const Polygon& poly : polygons_) {
    Color4 fill = toColor4(poly.fill, opacity);
    if (fill.a > 0) {
      // A fan: right for the convex shapes this draws (rectangles, panels).
      Vec2 p0 = transform.apply(poly.points[0]);
      // Four points give the triangles 0, 1, 2 and 0, 2, 3.
      for (size_t i = 1; i + 1 < poly.points.size(); ++i) {
        Vec2 p1 = transform.apply(poly.points[i]), p2 = transform.apply(poly.points[i + 1]);
        v.push_back({p0.x, p0.y, 0, 0, fill.r, fill.g, fill.b, fill.a});
        v.push_back({p1.x, p1.y, 0, 0, fill.r, fill.g, fill.b, fill.a});
        v.push_back({p2.x, p2.y, 0, 0, fill.r, fill.g, fill.b, fill.a});
      }
    }
    if (poly.border > 0) {
      Color4 bc = toColor4(poly.borderColour, opacity);
      // The modulo joins the last point to the first. Border quads follow the fill, so they lie
      // over it, centred on the edge.
      for (size_t i = 0; i < poly.points.size(); ++i)
        pushSegment(v, transform, poly.points[i], poly.points[(i + 1) % poly.points.size()], poly.border, bc);
    }
  }
  // Segments come after the polygons and so lie on top, whatever the order of the calls that
  // recorded them.
  for (const Segment& s : segments_) pushSegment(v, transform, s.a, s.b, s.width, toColor4(s.colour, opacity));
  if (!v.empty()) renderer.addTriangles(0, v);
}

}  // namespace eng
