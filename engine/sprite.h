// Sprites draw a texture (or a part of it) tinted by colour and opacity;
// nine-slice sprites stretch a picture keeping its corners (cap insets give
// the stretchable centre in picture pixels); shapes draw segments and filled
// polygons with a border.
#pragma once
#include <string>
#include <vector>

#include "engine/node.h"
#include "engine/renderer.h"
#include "engine/texture.h"

namespace eng {

class Sprite : public Node {
 public:
  static Sprite* create(const std::string& pictureName);  // null if it does not load
  static Sprite* createWithTexture(Texture* texture);
  static Sprite* create();  // no texture: draws nothing
  ~Sprite() override;

  void setTexture(Texture* texture);  // content size becomes the texture size
  Texture* texture() const { return texture_; }
  void setFlippedY(bool f) { flippedY_ = f; }
  void draw(Renderer& renderer, const Affine& transform, uint8_t opacity) override;

 protected:
  Sprite() { setAnchorPoint({0.5f, 0.5f}); }
  Texture* texture_ = nullptr;
  bool flippedY_ = false;
  std::vector<QuadVertex> verts_;  // reused every frame
};

class NineSlice : public Node {
 public:
  static NineSlice* create(const std::string& pictureName);  // may be ""; null if a named picture fails
  static NineSlice* createWithTexture(Texture* texture);
  ~NineSlice() override;

  void setTexture(Texture* texture);
  Texture* texture() const { return texture_; }
  // Centre rectangle in picture pixels (x, y from the top-left). A rectangle
  // covering the whole picture stretches it uniformly. Default: the whole picture.
  void setCapInsets(Rect insets);
  Rect capInsets() const { return insets_; }
  Size originalSize() const;

  // The 16 grid positions (4 x 4, in node space) and texture coordinates of
  // the nine quads, bottom row first; exposed for tests.
  struct Grid { float x[4], y[4], u[4], v[4]; };
  Grid grid() const;
  void draw(Renderer& renderer, const Affine& transform, uint8_t opacity) override;

 protected:
  NineSlice() { setAnchorPoint({0.5f, 0.5f}); }
  Texture* texture_ = nullptr;
  Rect insets_;
  bool insetsSet_ = false;
  std::vector<QuadVertex> verts_;
};

class Shapes : public Node {
 public:
  static Shapes* create(float defaultLineWidth = 2);
  void clear();
  void drawSegment(Vec2 from, Vec2 to, float width, Color4F colour);
  void drawPolygon(const std::vector<Vec2>& points, Color4F fill, float borderWidth, Color4F border);
  void setLineWidth(float w) { lineWidth_ = w; }
  float lineWidth() const { return lineWidth_; }
  size_t segmentCount() const { return segments_.size(); }
  size_t polygonCount() const { return polygons_.size(); }
  void draw(Renderer& renderer, const Affine& transform, uint8_t opacity) override;

 protected:
  Shapes() = default;
  struct Segment { Vec2 a, b; float width; Color4F colour; };
  struct Polygon { std::vector<Vec2> points; Color4F fill; float border; Color4F borderColour; };
  std::vector<Segment> segments_;
  std::vector<Polygon> polygons_;
  float lineWidth_ = 2;
  std::vector<QuadVertex> verts_;
};

}  // namespace eng
