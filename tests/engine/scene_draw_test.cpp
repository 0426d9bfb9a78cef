// Drawing on real GL: sprites, nine-slice grids, shapes, text and the fade,
// read back from the headless surface and checked against the colours and
// positions worked out here on the CPU. Tolerance: 2 per 8-bit channel for
// blended colours (one rounding in the blend, one in the vertex colour).
#include <gtest/gtest.h>

#include <cmath>

#include "engine/font.h"
#include "engine/node.h"
#include "engine/object.h"
#include "engine/sprite.h"
#include "engine/stage.h"
#include "engine/texture.h"
#include "engine/ui/controls.h"
#include "tests/support/gl_test.h"

namespace {

using eng::Vec2;

// Readings where nothing is blended pass 0 instead: block colours must come back exactly.
constexpr int kTol = 2;

struct Rgb { int r, g, b; };

// The stage is a singleton, so each test resets it on entry and exit. A test builds nodes under
// scene_, calls frame() and reads single pixels from the returned image.
class SceneDrawTest : public eng::test::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    // A skip raised in the base SetUp only leaves that function, so it has to be asked for here.
    // Without this return the lines below would use the stage in a test already marked as skipped.
    if (IsSkipped()) return;
    eng::Stage::instance().reset();
    eng::Stage::instance().setClearColor({0, 0, 0, 1});
    scene_ = eng::Scene::create();
    eng::Stage::instance().runScene(scene_);
  }
  // The framework calls this after a skipped SetUp too, so the reset must also work on a stage
  // that got no scene.
  void TearDown() override { eng::Stage::instance().reset(); }

  // Draws one frame and reads it back (top row first).
  eng::Image frame() {
    // This moves stage time on by 1/60 s. Tests that need exact times step the stage themselves
    // and call gl().capture().
    eng::Stage::instance().frame(1.0f / 60);
    return gl().capture();
  }
  // The pixel at design (x, y), y up.
  static Rgb at(const eng::Image& img, int x, int y) {
    // Rows are stored from the top, so y is turned over: in an image 480 rows high, y = 0 reads
    // row 479 and y = 479 reads row 0. One design unit is taken as one pixel.
    const uint8_t* p = eng::test::pixel(img, x, img.height() - 1 - y);
    return {p[0], p[1], p[2]};
  }
  static void expectNear(Rgb got, Rgb want, int tol, const std::string& where) {
    EXPECT_NEAR(got.r, want.r, tol) << where;
    EXPECT_NEAR(got.g, want.g, tol) << where;
    EXPECT_NEAR(got.b, want.b, tol) << where;
  }
  static eng::Texture* texture(const eng::Image& image) {
    // A failed creation is recorded as a test failure but does not stop the test, and the null is
    // passed on to the caller.
    eng::Texture* t = eng::Texture::create(image);
    EXPECT_NE(t, nullptr);
    if (t) t->setAliased(true);  // block colours without filtering seams
    return t;
  }
  eng::Scene* scene_ = nullptr;
};

// A 2 x 2 picture: red, green / blue, white (top row first).
eng::Image quadrants() {
  return eng::test::makeImage(2, 2, 4, [](int x, int y, uint8_t* p) {
    static const uint8_t c[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    // Row-major index: (1, 0) gives 1, green, and (0, 1) gives 2, blue.
    const uint8_t* q = c[y * 2 + x];
    p[0] = q[0];
    p[1] = q[1];
    p[2] = q[2];
    p[3] = 255;
  });
}

// The corners have four different colours, so the one found at the top left tells which corner was
// moved there. A clockwise quarter turn brings up the blue bottom-left corner; a turn the other
// way would bring green.
TEST_F(SceneDrawTest, SpritePlacementScaleRotationAndFlip) {
  struct Row { const char* name; Vec2 scale; float rotation; bool flip; Rgb topLeft; };
  // Where the red (top-left) texel lands after each transform, read at the
  // top-left quarter of the sprite's box on screen.
  const Row rows[] = {
      {"plain", {50, 50}, 0, false, {255, 0, 0}},
      {"mirrored x", {-50, 50}, 0, false, {0, 255, 0}},
      {"mirrored y", {50, -50}, 0, false, {0, 0, 255}},
      {"flipped", {50, 50}, 0, true, {0, 0, 255}},
      {"90 clockwise", {50, 50}, 90, false, {0, 0, 255}},
  };
  for (const Row& r : rows) {
    eng::Sprite* s = eng::Sprite::createWithTexture(texture(quadrants()));
    s->setPosition(320, 240);  // anchor at the centre
    s->setScale(r.scale.x, r.scale.y);
    s->setRotation(r.rotation);
    s->setFlippedY(r.flip);
    scene_->addChild(s);
    eng::Image img = frame();
    // The 2 x 2 picture at scale 50 covers 270..370 by 190..290, so (295, 265) is the middle of
    // the top-left texel, far from any seam. The next reading, at x = 245, is 25 pixels left of
    // the box.
    expectNear(at(img, 320 - 25, 240 + 25), r.topLeft, 0, r.name);
    expectNear(at(img, 320 - 75, 240), {0, 0, 0}, 0, std::string(r.name) + " outside");
    // Each row is drawn alone; a sprite left behind would stay under the later ones.
    s->removeFromParent();
  }
}

TEST_F(SceneDrawTest, TintAndCascadingOpacityBlendOverTheBackground) {
  eng::Image white = eng::test::makeImage(4, 4, 4, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = p[3] = 255; });
  eng::Node* parent = eng::Node::create();
  parent->setOpacity(128);
  scene_->addChild(parent);
  eng::Sprite* s = eng::Sprite::createWithTexture(texture(white));
  s->setScale(25);
  s->setPosition(100, 100);
  s->setColor({200, 100, 50});
  s->setOpacity(200);
  parent->addChild(s);
  eng::Image img = frame();
  // Displayed alpha 200 * 128 / 255 = 100; over black: tint * 100 / 255.
  float a = float(200 * 128 / 255) / 255.0f;
  // With a = 100 / 255 the wanted colour is (78, 39, 20).
  expectNear(at(img, 100, 100), {int(200 * a + 0.5f), int(100 * a + 0.5f), int(50 * a + 0.5f)}, kTol, "tinted");
  EXPECT_EQ(s->displayedOpacity(), 100);
}

// 30 x 30: 10-pixel corners red (TL), green (TR), blue (BL), white (BR),
// grey edges, black centre.
eng::Image ninePatch() {
  return eng::test::makeImage(30, 30, 4, [](int x, int y, uint8_t* p) {
    // Thirds of the picture: 0..9 is cell 0, 10..19 is cell 1, 20..29 is cell 2. The four edge
    // cells match none of the tests below and keep the grey.
    int cx = x < 10 ? 0 : x < 20 ? 1 : 2, cy = y < 10 ? 0 : y < 20 ? 1 : 2;
    uint8_t r = 128, g = 128, b = 128;
    if (cx == 1 && cy == 1) r = g = b = 0;
    if (cx == 0 && cy == 0) r = 255, g = b = 0;
    if (cx == 2 && cy == 0) g = 255, r = b = 0;
    if (cx == 0 && cy == 2) b = 255, r = g = 0;
    if (cx == 2 && cy == 2) r = g = b = 255;
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = 255;
  });
}

TEST_F(SceneDrawTest, NineSliceGridKeepsCorners) {
  // The insets are the stretchable centre as x, y, width and height from the picture's top left,
  // not four margins. For "uneven", {10, 5, 10, 5} leaves 5 pixels above and 30 - 5 - 5 = 20
  // below, so y has lines at 20 and 80 - 5 = 75. In "too small", two 10-pixel corners share a
  // width of 15 and shrink to 7.5 each, while u still takes the full thirds.
  struct Row { const char* name; eng::Rect insets; bool set; eng::Size size; eng::NineSlice::Grid want; };
  // Grid rows: x, y (node units, bottom first), u, v (v = 0 at the top).
  const Row rows[] = {
      {"centre 10", {10, 10, 10, 10}, true, {200, 100},
       {{0, 10, 190, 200}, {0, 10, 90, 100}, {0, 1 / 3.f, 2 / 3.f, 1}, {1, 2 / 3.f, 1 / 3.f, 0}}},
      {"uneven", {10, 5, 10, 5}, true, {100, 80},
       {{0, 10, 90, 100}, {0, 20, 75, 80}, {0, 1 / 3.f, 2 / 3.f, 1}, {1, 1 / 3.f, 1 / 6.f, 0}}},
      {"whole picture", {0, 0, 30, 30}, true, {90, 60}, {{0, 0, 90, 90}, {0, 0, 60, 60}, {0, 0, 1, 1}, {1, 1, 0, 0}}},
      {"default", {}, false, {90, 60}, {{0, 0, 90, 90}, {0, 0, 60, 60}, {0, 0, 1, 1}, {1, 1, 0, 0}}},
      {"too small: corners shrink", {10, 10, 10, 10}, true, {15, 30},
       {{0, 7.5f, 7.5f, 15}, {0, 10, 20, 30}, {0, 1 / 3.f, 2 / 3.f, 1}, {1, 2 / 3.f, 1 / 3.f, 0}}},
      {"insets past the picture are clamped", {20, 20, 50, 50}, true, {60, 60},
       {{0, 20, 60, 60}, {0, 0, 40, 60}, {0, 2 / 3.f, 1, 1}, {1, 1, 2 / 3.f, 0}}},
  };
  eng::Texture* t = texture(ninePatch());
  // These slices are never added to the scene; only the computed grid is compared.
  for (const Row& r : rows) {
    eng::NineSlice* n = eng::NineSlice::createWithTexture(t);
    if (r.set) n->setCapInsets(r.insets);
    n->setContentSize(r.size);
    eng::NineSlice::Grid g = n->grid();
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(g.x[i], r.want.x[i], 1e-4) << r.name << " x" << i;
      EXPECT_NEAR(g.y[i], r.want.y[i], 1e-4) << r.name << " y" << i;
      EXPECT_NEAR(g.u[i], r.want.u[i], 1e-5) << r.name << " u" << i;
      EXPECT_NEAR(g.v[i], r.want.v[i], 1e-5) << r.name << " v" << i;
    }
  }

  // On screen: a 200 x 100 slice at (100, 100); the corners stay 10 x 10.
  eng::NineSlice* n = eng::NineSlice::createWithTexture(t);
  n->setCapInsets({10, 10, 10, 10});
  n->setContentSize({200, 100});
  // With the anchor at the bottom left, the slice covers 100..300 by 100..200.
  n->setAnchorPoint({0, 0});
  n->setPosition(100, 100);
  scene_->addChild(n);
  eng::Image img = frame();
  eng::test::HeadlessGl::shared().screenshot(eng::test::outputPath("scene_nine_slice.png"));
  expectNear(at(img, 105, 195), {255, 0, 0}, 0, "top-left corner");
  expectNear(at(img, 295, 195), {0, 255, 0}, 0, "top-right corner");
  expectNear(at(img, 105, 105), {0, 0, 255}, 0, "bottom-left corner");
  expectNear(at(img, 295, 105), {255, 255, 255}, 0, "bottom-right corner");
  // Corners end at x = 110. Had the whole picture been stretched to 200 wide, the red third would
  // reach about x = 167 and this pixel would be red.
  expectNear(at(img, 115, 195), {128, 128, 128}, 0, "top edge just past the corner");
  expectNear(at(img, 200, 150), {0, 0, 0}, 0, "centre");
  expectNear(at(img, 105, 150), {128, 128, 128}, 0, "left edge");
}

TEST_F(SceneDrawTest, ShapesFillPolygonsAndWideSegments) {
  eng::Shapes* s = eng::Shapes::create();
  s->drawPolygon({{50, 50}, {150, 50}, {150, 150}, {50, 150}}, {1, 0, 0, 1}, 4, {0, 0, 1, 1});
  // 10 is the full width: 3 units off the line is inside, 8 is outside. Taken as a half width, it
  // would light the pixel at 308 too.
  s->drawSegment({200, 300}, {400, 300}, 10, {0, 1, 0, 1});
  scene_->addChild(s);
  eng::Image img = frame();
  expectNear(at(img, 100, 100), {255, 0, 0}, 0, "fill");
  expectNear(at(img, 50, 100), {0, 0, 255}, 0, "border on the edge");
  expectNear(at(img, 300, 300), {0, 255, 0}, 0, "segment centre");
  expectNear(at(img, 300, 303), {0, 255, 0}, 0, "inside the width");
  expectNear(at(img, 300, 308), {0, 0, 0}, 0, "past the width");
  expectNear(at(img, 405, 300), {0, 0, 0}, 0, "past the end");
  EXPECT_EQ(s->polygonCount(), 1u);
  s->clear();
  EXPECT_EQ(s->segmentCount(), 0u);
  // The image is a copy of the earlier frame, so the effect of clear() shows only after drawing
  // again.
  img = frame();
  expectNear(at(img, 100, 100), {0, 0, 0}, 0, "cleared");
}

TEST_F(SceneDrawTest, TextRendersTintedPixelsInsideItsBox) {
  // The last two bytes are the UTF-8 form of the degree sign, so text beyond ASCII is covered as
  // well.
  eng::ui::Text* t = eng::ui::Text::create("Photo 23\xC2\xB0", "default", 40);
  t->setPosition(320, 240);
  t->setTextColor({255, 200, 0, 255});
  scene_->addChild(t);
  EXPECT_TRUE(t->hasRenderedPixels());
  eng::Size size = t->contentSize();
  EXPECT_GT(size.width, 100);
  EXPECT_GT(size.height, 30);
  eng::Image img = frame();
  eng::test::HeadlessGl::shared().screenshot(eng::test::outputPath("scene_text.png"));
  int lit = 0, outside = 0, wrongHue = 0;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      Rgb p = at(img, x, y);
      // Black counts as background. Partly covered glyph edges are kept, since over black they
      // only get darker: half coverage gives about (128, 100, 0), still in the ratio checked
      // below.
      if (p.r + p.g + p.b == 0) continue;
      bool inBox = std::fabs(x - 320.0f) <= size.width / 2 + 1 && std::fabs(y - 240.0f) <= size.height / 2 + 1;
      if (!inBox) ++outside;
      ++lit;
      // White text tinted (255, 200, 0) over black: blue stays 0 and green
      // follows red at 200/255.
      if (p.b > kTol || std::abs(p.g - p.r * 200 / 255) > kTol + 1) ++wrongHue;
    }
  }
  EXPECT_GT(lit, 300);
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(wrongHue, 0);
}

TEST_F(SceneDrawTest, FadeThroughAColourCoversTheScreenAtTheMiddle) {
  eng::Image white = eng::test::makeImage(4, 4, 4, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = p[3] = 255; });
  eng::Sprite* s = eng::Sprite::createWithTexture(texture(white));
  // 4 x 200 = 800 units a side, enough to put white behind both points read below.
  s->setScale(200);
  s->setPosition(320, 240);
  scene_->addChild(s);
  frame();
  eng::Stage& stage = eng::Stage::instance();
  stage.replaceScene(eng::Scene::create(), 1.0f, eng::Color3(255, 0, 0));
  // Quarter-second steps are exact in binary, so they add up to exactly 0.5 and 1.0. The fixture's
  // frame() would add 1/60 s and shift every expected mix.
  stage.frame(0.25f);  // a quarter: white half covered by red
  eng::Image img = gl().capture();
  expectNear(at(img, 320, 240), {255, 128, 128}, kTol, "a quarter in");
  stage.frame(0.25f);  // the middle: all red
  img = gl().capture();
  expectNear(at(img, 320, 240), {255, 0, 0}, kTol, "middle");
  expectNear(at(img, 5, 5), {255, 0, 0}, kTol, "middle, corner");
  stage.frame(0.25f);  // the empty new scene shows through half the red
  img = gl().capture();
  expectNear(at(img, 320, 240), {128, 0, 0}, kTol, "three quarters");
  stage.frame(0.25f);
  img = gl().capture();
  expectNear(at(img, 320, 240), {0, 0, 0}, kTol, "done");
  EXPECT_FALSE(stage.inTransition());
}

TEST_F(SceneDrawTest, LostContextTextIsDrawnAgainAfterRestore) {
  eng::ui::Text* t = eng::ui::Text::create("again", "default", 40);
  t->setPosition(320, 240);
  scene_->addChild(t);
  // Drawing once first makes the text go through the old context before that is lost.
  frame();
  eng::Stage::instance().contextLost();
  // The stage is told of the loss before the context goes and of the return only once a new one
  // exists. If none can be made, the test ends here.
  ASSERT_TRUE(gl().loseAndRecreate());
  eng::Stage::instance().contextRestored();
  eng::Image img = frame();
  int lit = 0;
  // Only a window of 140 x 80 around the text is searched; each comparison adds 1 for a bright
  // pixel.
  for (int y = 200; y < 280; ++y)
    for (int x = 250; x < 390; ++x) lit += at(img, x, y).r > 128;
  EXPECT_GT(lit, 50);
}

}  // namespace
