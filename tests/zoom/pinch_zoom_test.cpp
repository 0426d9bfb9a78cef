// Pinch zoom driven like a user drives it: scripted touches through the
// engine's touch router onto the real display sprite of a running scene, and
// the virtual clock for the fling frames.
#include "zoom/pinch_zoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/clock.h"
#include "engine/image.h"
#include "engine/node.h"
#include "engine/renderer.h"
#include "engine/sprite.h"
#include "engine/stage.h"
#include "engine/surface.h"
#include "engine/texture.h"
#include "engine/touch.h"
#include "engine/view.h"
#include "tests/support/gl_test.h"

namespace {

constexpr int kView = 1000;

// A running scene with one fitted sprite, as the processing engine sets it
// up: scale s = min(view) / max(texture), y mirrored.
class PinchZoomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    eng::test::HeadlessGl& gl = eng::test::HeadlessGl::shared();
    ASSERT_TRUE(gl.start(kView, kView));
    eng::Stage::instance().reset();
    gl.installOnStage();
    eng::clock::useVirtual(true);
    destroyPinchZoom();
  }

  void TearDown() override {
    destroyPinchZoom();
    eng::TouchRouter::instance().clear();
    if (sprite_) sprite_->release();
    sprite_ = nullptr;
    eng::Stage::instance().reset();
    eng::clock::useVirtual(false);
  }

  // Builds the scene and the controller for a texture of tw x th pixels.
  void setup(int tw, int th, int left = 0, int right = 0, int top = 0, int bottom = 0) {
    eng::Image image;
    eng::PixelBytes px(size_t(tw) * th * 4, 128);
    ASSERT_TRUE(image.initWithBuffer(std::move(px), tw, th, 4));
    eng::Texture* tex = eng::Texture::create(image);
    ASSERT_NE(tex, nullptr);
    sprite_ = eng::Sprite::createWithTexture(tex);
    sprite_->retain();
    float s = float(kView) / float(std::max(tw, th));
    sprite_->setScale(s, -s);
    eng::Scene* scene = eng::Scene::create();
    scene->addChild(sprite_, -1);
    eng::Stage::instance().runScene(scene);
    eng::Stage::instance().frame(1.0f / 60);
    setupPinchZoom(sprite_, left, right, top, bottom);
    ASSERT_NE(mPinchZoomListener, nullptr);
    // Start centred; the controller raises a new image slightly.
    state().panX = 0.5f;
    state().panY = 0.5f;
    listener().updateSprite();
  }

  PinchZoomListener& listener() { return *mPinchZoomListener; }
  DynamicZoomControl& control() { return mPinchZoomListener->control; }
  ZoomPanState& state() { return mPinchZoomListener->control.state; }

  void advance(int ms) { eng::clock::advanceVirtual(ms / 1000.0); }
  eng::TouchRouter& router() { return eng::TouchRouter::instance(); }

  // One finger from `from`, moved by `step` `moves` times, 16 ms apart.
  void drag(eng::Vec2 from, eng::Vec2 step, int moves, bool release = true) {
    router().touchBegan(1, from);
    eng::Vec2 p = from;
    for (int i = 0; i < moves; ++i) {
      advance(16);
      p = p + step;
      router().touchMoved(1, p);
    }
    if (release) router().touchEnded(1, p);
  }

  // Runs fling frames of 16 ms until the fling stops (at most 10 s).
  int settle() {
    int frames = 0;
    while (control().flingActive && frames < 625) {
      advance(16);
      control().mUpdateRunnable();
      ++frames;
    }
    return frames;
  }

  eng::Sprite* sprite_ = nullptr;
};

TEST_F(PinchZoomTest, FirstSetupCentresAndRaisesTheImage) {
  setup(800, 600);
  destroyPinchZoom();
  setupPinchZoom(sprite_, 0, 0, 0, 0);
  EXPECT_FLOAT_EQ(state().zoom, 1.0f);
  EXPECT_FLOAT_EQ(state().panX, 0.5f);
  EXPECT_FLOAT_EQ(state().panY, 0.6f);
  // Displaced by zoom * view * (pan - 0.5).
  EXPECT_FLOAT_EQ(sprite_->position().x, 500.0f);
  EXPECT_NEAR(sprite_->position().y, 600.0f, 1e-3);
}

TEST_F(PinchZoomTest, SetupKeepsZoomPanAndEnabledOfThePreviousController) {
  setup(800, 600);
  state().zoom = 2.5f;
  state().panX = 0.3f;
  state().panY = 0.7f;
  listener().setEnabled(false);
  size_t listeners = router().listenerCount();
  setupPinchZoom(sprite_, 0, 0, 0, 0);
  // The old controller's listener left the router with it.
  EXPECT_EQ(router().listenerCount(), listeners);
  EXPECT_FLOAT_EQ(state().zoom, 2.5f);
  EXPECT_FLOAT_EQ(state().panX, 0.3f);
  EXPECT_FLOAT_EQ(state().panY, 0.7f);
  EXPECT_FALSE(listener().enabled);
  EXPECT_FALSE(listener().touchListener->enabled());
  EXPECT_FLOAT_EQ(sprite_->scaleX(), 2.5f * listener().baseScaleX);
  // The disabled controller ignores a drag.
  drag({500, 500}, {30, 0}, 5);
  EXPECT_FLOAT_EQ(state().panX, 0.3f);
}

// Zoom 1 without covered margins: limits all 0.5; beyond them a drag moves
// the image by 0.4 of the finger, and the release springs it back.
TEST_F(PinchZoomTest, EdgeResistanceAndSpringBackAtZoomOne) {
  setup(kView, kView);
  router().touchBegan(1, {500, 500});
  advance(16);
  router().touchMoved(1, {520, 500});  // past the slop: pan starts with the next move
  EXPECT_EQ(listener().mode, 1);
  EXPECT_FLOAT_EQ(state().panX, 0.5f);
  advance(16);
  router().touchMoved(1, {540, 500});  // still at the limit: full step
  EXPECT_FLOAT_EQ(state().panX, 0.52f);
  EXPECT_FLOAT_EQ(control().panMinX, 0.5f);
  EXPECT_FLOAT_EQ(control().panMaxX, 0.5f);
  EXPECT_FLOAT_EQ(control().panMinY, 0.5f);
  EXPECT_FLOAT_EQ(control().panMaxY, 0.5f);
  advance(16);
  router().touchMoved(1, {560, 500});  // beyond it: 0.4 of the step
  EXPECT_NEAR(state().panX, 0.52f + 0.4f * 0.02f, 1e-6);
  advance(16);
  router().touchMoved(1, {540, 500});  // back towards the range: full step
  EXPECT_NEAR(state().panX, 0.528f - 0.02f, 1e-6);
  router().touchEnded(1, {540, 500});
  EXPECT_TRUE(control().flingActive);
  settle();
  EXPECT_FALSE(control().flingActive);
  EXPECT_NEAR(state().panX, 0.5f, 0.01f);
  EXPECT_NEAR(state().panY, 0.5f, 0.01f);
  EXPECT_NEAR(sprite_->position().x, 500.0f, 10.0f);
}

TEST_F(PinchZoomTest, TouchSlopDecidesWhenAPanStarts) {
  struct Row { float distance; int mode; };
  for (Row row : {Row{10.0f, 0}, Row{10.2f, 1}}) {
    SCOPED_TRACE(row.distance);
    setup(kView, kView);
    state().zoom = 4;  // room to move
    control().updatePanLimits();
    router().touchBegan(1, {500, 500});
    router().touchMoved(1, {500 + row.distance, 500});
    EXPECT_EQ(listener().mode, row.mode);
    EXPECT_FLOAT_EQ(state().panX, 0.5f);  // never on the slop move itself
    router().touchMoved(1, {500 + row.distance + 40, 500});
    if (row.mode == 1) {
      EXPECT_NEAR(state().panX, 0.5f + 40.0f / kView / 4, 1e-6);
    } else {
      EXPECT_EQ(listener().mode, 1);  // the next move starts it
    }
    router().touchEnded(1, {500 + row.distance + 40, 500});
    TearDown();
    SetUp();
  }
}

// A 100-pixel banner over the top of a 1000-pixel view: the square image is
// fitted into the 900 pixels left. At zoom 1 it has one place, centred in
// that area (pan 0.45); at zoom 2 (1800 pixels) it may move until its edges
// reach the area's edges. Dragged far beyond, it springs back to the limit.
TEST_F(PinchZoomTest, CoveredMarginBoundsThePanToTheArea) {
  struct Row { int top; float zoom, expectMinY, expectMaxY; };
  for (Row row : {Row{0, 1, 0.5f, 0.5f}, Row{100, 1, 0.45f, 0.45f}, Row{100, 2, 0.25f, 0.7f}}) {
    SCOPED_TRACE(testing::Message() << row.top << " zoom " << row.zoom);
    setup(kView, kView, 0, 0, row.top, 0);
    EXPECT_NEAR(listener().baseScaleX, (kView - row.top) / float(kView), 1e-6);
    EXPECT_NEAR(extraMarginTop, row.top / 1000.0f, 1e-6);
    state().zoom = row.zoom;
    control().updatePanLimits();
    EXPECT_NEAR(control().panMinY, row.expectMinY, 1e-6);
    EXPECT_NEAR(control().panMaxY, row.expectMaxY, 1e-6);
    // Drag down (y falls) far beyond the limit.
    drag({500, 900}, {0, -40}, 20);
    EXPECT_LT(state().panY, row.expectMinY);
    settle();
    EXPECT_FLOAT_EQ(state().panY, row.expectMinY);
    TearDown();
    SetUp();
  }
}

// The image's rectangle on screen, in view pixels.
struct ScreenRect {
  float left, bottom, right, top;
};
ScreenRect rectOf(const eng::Sprite* s) {
  float w = s->texture()->pixelWidth() * std::abs(s->scaleX());
  float h = s->texture()->pixelHeight() * std::abs(s->scaleY());
  return {s->position().x - w / 2, s->position().y - h / 2, s->position().x + w / 2, s->position().y + h / 2};
}

// Regression: zoomed in, panned to a side, and zoomed back out to 1 by a
// zoom step (the buttons) or by a pinch (the wheel), the image stayed where
// the pan had left it, its left part outside the view and a gap on the
// right. With the sliders covering the lower 400 pixels, the limits at zoom
// 1 also let it rest anywhere between the view's centre and the area's.
// Now it springs back, whole and centred in the area above the sliders.
TEST_F(PinchZoomTest, BackAtZoomOneTheImageEndsWholeAndCentredInItsArea) {
  for (bool byPinch : {false, true}) {
    SCOPED_TRACE(byPinch ? "pinch" : "zoom step");
    setup(800, 600, 0, 0, 0, 400);
    // Area 1000 x 600 above the panel: fitted at scale 1, 800 x 600.
    EXPECT_FLOAT_EQ(listener().baseScaleX, 1.0f);
    state().zoom = 3;
    control().updatePanLimits();
    drag({500, 500}, {-30, 0}, 10);  // pan towards the left
    settle();
    ASSERT_LT(state().panX, 0.45f);
    if (byPinch) {
      router().touchBegan(1, {300, 700});
      router().touchBegan(2, {700, 700});
      router().touchMoved(2, {320, 700});  // fingers close: down to zoom 1
      router().touchEnded(2, {320, 700});
      router().touchEnded(1, {300, 700});
    } else {
      state().zoom = 1;  // what a zoom-out step ends with
      control().limitZoom();
      listener().updateSprite();
    }
    ASSERT_FLOAT_EQ(state().zoom, 1.0f);
    for (int i = 0; i < 120; ++i) {  // two seconds of frames
      advance(16);
      control().mUpdateRunnable();
    }
    EXPECT_FALSE(control().flingActive);
    EXPECT_FLOAT_EQ(state().panX, 0.5f);
    EXPECT_FLOAT_EQ(state().panY, 0.7f);
    ScreenRect r = rectOf(sprite_);
    EXPECT_NEAR(r.left, 100, 1e-3);
    EXPECT_NEAR(r.right, 900, 1e-3);
    EXPECT_NEAR(r.bottom, 400, 1e-3);  // on the panel's edge, not under it
    EXPECT_NEAR(r.top, 1000, 1e-3);
    TearDown();
    SetUp();
  }
}

TEST_F(PinchZoomTest, PinchDoublesZoomAndKeepsThePointUnderTheFingers) {
  setup(800, 600);
  eng::Vec2 mid(300, 620);
  eng::Vec2 before = sprite_->convertToNodeSpace(mid);
  router().touchBegan(1, {mid.x - 50, mid.y});
  router().touchBegan(2, {mid.x + 50, mid.y});
  EXPECT_EQ(listener().mode, 2);
  // Fingers part in steps, one finger at a time.
  for (int i = 1; i <= 5; ++i) {
    router().touchMoved(1, {mid.x - 50 - 10.0f * i, mid.y});
    router().touchMoved(2, {mid.x + 50 + 10.0f * i, mid.y});
  }
  EXPECT_NEAR(state().zoom, 2.0f, 1e-5);
  eng::Vec2 after = sprite_->convertToNodeSpace(mid);
  EXPECT_NEAR(after.x, before.x, 1e-2);
  EXPECT_NEAR(after.y, before.y, 1e-2);
  EXPECT_NEAR(sprite_->scaleX(), 2.0f * listener().baseScaleX, 1e-5);
  router().touchEnded(2, {mid.x + 100, mid.y});
  EXPECT_EQ(listener().mode, 0);
  EXPECT_FALSE(control().flingActive);  // a pinch release never flings
}

TEST_F(PinchZoomTest, PinchStopsAtTheZoomLimits) {
  struct Row { float from, to, startZoom, expect; };
  for (Row row : {Row{20, 900, 50, 100}, Row{400, 20, 2, 1}}) {
    SCOPED_TRACE(row.to);
    setup(kView, kView);
    state().zoom = row.startZoom;
    router().touchBegan(1, {500 - row.from / 2, 500});
    router().touchBegan(2, {500 + row.from / 2, 500});
    router().touchMoved(2, {500 - row.from / 2 + row.to, 500});
    EXPECT_FLOAT_EQ(state().zoom, row.expect);
    router().touchEnded(1, {0, 0});
    router().touchEnded(2, {0, 0});
    TearDown();
    SetUp();
  }
}

TEST_F(PinchZoomTest, APanRightAfterAPinchDoesNotFling) {
  struct Row { int waitMs; bool flings; };
  for (Row row : {Row{60, false}, Row{150, true}}) {
    SCOPED_TRACE(row.waitMs);
    setup(kView, kView);
    state().zoom = 3;
    control().updatePanLimits();
    router().touchBegan(1, {400, 500});
    router().touchBegan(2, {600, 500});
    router().touchMoved(2, {650, 500});
    router().touchEnded(2, {650, 500});  // one finger left over
    EXPECT_EQ(listener().mode, 0);
    int moves = row.waitMs / 20;
    eng::Vec2 p(400, 500);
    for (int i = 0; i < moves; ++i) {
      advance(20);
      p = p + eng::Vec2(15, 0);
      router().touchMoved(1, p);
    }
    advance(row.waitMs - moves * 20);
    EXPECT_EQ(listener().mode, 1);
    router().touchEnded(1, p);
    EXPECT_EQ(control().flingActive, row.flings);
    TearDown();
    SetUp();
  }
}

// Regression: with the 32-bit millisecond clock past 2^31 (24.8 days of
// uptime) "now > flingBlockedUntil" was false for ever and no pan flung.
TEST_F(PinchZoomTest, FlingsStillStartAfterTheClockWraps) {
  setup(kView, kView);
  state().zoom = 3;
  control().updatePanLimits();
  eng::clock::advanceVirtual(25.0 * 24 * 3600);
  ASSERT_LT(zoomNowMillis(), 0);
  drag({500, 500}, {20, 0}, 5);
  EXPECT_TRUE(control().flingActive);
  float before = state().panX;
  advance(16);
  control().mUpdateRunnable();
  EXPECT_GT(state().panX, before);  // a 16 ms step, not a jump or a stall
  EXPECT_LT(state().panX, before + 0.05f);
}

TEST_F(PinchZoomTest, FastFlickIsLimitedToTheMaximumSpeed) {
  setup(kView, kView);
  state().zoom = 5;
  control().updatePanLimits();
  // 300 px per 10 ms: 30000 px/s.
  router().touchBegan(1, {200, 500});
  eng::Vec2 p(200, 500);
  for (int i = 0; i < 3; ++i) {
    advance(10);
    p = p + eng::Vec2(300, 0);
    router().touchMoved(1, p);
  }
  EXPECT_FLOAT_EQ(listener().tracker.getVelocityX(), -10000.0f);
  router().touchEnded(1, p);
  ASSERT_TRUE(control().flingActive);
  // Pan units per second: the clamped finger speed / view width / zoom.
  EXPECT_FLOAT_EQ(control().panDynamicsX.velocity, 10000.0f / kView / 5);
  EXPECT_FLOAT_EQ(control().panDynamicsY.velocity, 0.0f);
}

TEST_F(PinchZoomTest, FlingStepAfterALongPauseAdvancesAtMostFiftyMs) {
  setup(kView, kView);
  state().zoom = 4;
  control().updatePanLimits();
  drag({500, 500}, {12, 6}, 6);
  ASSERT_TRUE(control().flingActive);
  SpringDynamics expectX = control().panDynamicsX;
  SpringDynamics expectY = control().panDynamicsY;
  expectX.onUpdate(50);
  expectY.onUpdate(50);
  advance(5000);
  control().mUpdateRunnable();
  EXPECT_FLOAT_EQ(control().panDynamicsX.position, expectX.position);
  EXPECT_FLOAT_EQ(control().panDynamicsX.velocity, expectX.velocity);
  EXPECT_FLOAT_EQ(control().panDynamicsY.position, expectY.position);
  EXPECT_FLOAT_EQ(state().panX, expectX.position);
  EXPECT_EQ(control().panDynamicsX.lastTime, zoomNowMillis());
}

// Inside the limits a fling glides with friction: the speed decays about as
// exp(-2 t), the distance covered approaches v0 / 2.
TEST_F(PinchZoomTest, FlingInsideTheLimitsGlidesToAStop) {
  setup(kView, kView);
  state().zoom = 50;
  control().updatePanLimits();
  control().startFling(0.1f, 0.0f, zoomNowMillis());
  float x0 = state().panX;
  for (int i = 0; i < 31; ++i) {  // ~0.5 s
    advance(16);
    control().mUpdateRunnable();
  }
  EXPECT_NEAR(control().panDynamicsX.velocity, 0.1f * std::exp(-2.0f * 0.496f), 2e-3);
  settle();
  EXPECT_NEAR(state().panX - x0, 0.1f / 2, 0.005f);
  EXPECT_FALSE(control().flingActive);
}

TEST_F(PinchZoomTest, AThirdFingerIsTrackedAFourthRefused) {
  setup(kView, kView);
  router().touchBegan(1, {100, 100});
  router().touchBegan(2, {300, 100});
  router().touchBegan(3, {500, 100});
  router().touchBegan(4, {700, 100});
  EXPECT_EQ(listener().touches.size(), 3u);
  for (int id = 1; id <= 4; ++id) router().touchEnded(id, {0, 0});
  EXPECT_TRUE(listener().touches.empty());
}

// Regression: a finger lifted while the image was hidden stayed tracked,
// and three such fingers locked the zoom for good.
TEST_F(PinchZoomTest, HiddenImageRefusesTouchesButForgetsLiftedFingers) {
  setup(kView, kView);
  auto* touch = new eng::Touch(7);
  touch->setLocation({500, 500}, true);
  EXPECT_TRUE(listener().onTouchBegan(touch));
  sprite_->setVisible(false);
  listener().onTouchEnded(touch);
  EXPECT_TRUE(listener().touches.empty());
  EXPECT_FALSE(listener().onTouchBegan(touch));
  EXPECT_TRUE(listener().touches.empty());
  touch->release();
}

TEST_F(PinchZoomTest, ResizingTheViewKeepsTheRelativeOffset) {
  setup(kView, kView);
  state().panX = 0.7f;
  listener().setHeightWidth(500, 2000, 0, 0, 0, 0);
  EXPECT_NEAR(state().panX, 0.5f + 0.2f * 1000 / 2000, 1e-6);
  EXPECT_NEAR(state().panY, 0.5f, 1e-6);
  EXPECT_FLOAT_EQ(listener().centerX, 1000.0f);
  EXPECT_FLOAT_EQ(listener().centerY, 250.0f);
  // An unsized view must not divide by zero.
  listener().setHeightWidth(0, 0, 0, 0, 0, 0);
  EXPECT_TRUE(std::isfinite(state().panX));
  EXPECT_TRUE(std::isfinite(panMarginLeft));
}

}  // namespace
