/*
 * Tests the splash scene's layout, background, hand-over and missing-logo case on the fixture's
 * 1080 x 1920 window. The layout tests read the splash layer's nodes directly; the hand-over tests
 * run the scene and step the virtual clock past its delay and the transition. Which scene follows
 * depends on the scene argument and on a static factory that outlives each test.
 */
#include <gtest/gtest.h>

#include "engine/sprite.h"
#include "tests/widgets/widget_fixture.h"
#include "widgets/kvt_splash.h"

namespace {

using widget_test::WidgetTest;

class SplashTest : public WidgetTest {
 protected:
  void TearDown() override {
    // The factories set below capture test locals by reference, so one left in this static would
    // dangle once its test returned.
    KVTSplashScene::editorSceneFactory = nullptr;
    WidgetTest::TearDown();
  }
  KVTSplashScene* layerOf(eng::Scene* s) { return dynamic_cast<KVTSplashScene*>(s->childByName("KVTLayer")); }
};

TEST_F(SplashTest, LayoutOnAPhone) {
  // The scene is never run here, so these values must already be in place when scene() returns.
  eng::Scene* s = KVTSplashScene::scene("logo.png", "www.kivent.example", nullptr, 0.01f, eng::Color4(0, 0, 0, 255));
  KVTSplashScene* splash = layerOf(s);
  ASSERT_NE(splash, nullptr);
  ASSERT_EQ(splash->logo->contentSize(), eng::Size(512, 512));
  EXPECT_NEAR(splash->logo->scale(), 1.6875f, 1e-5f);  // 0.8 x min(2.109, 3.75)
  EXPECT_EQ(splash->logo->position(), eng::Vec2(540, 960));
  // 432 is half the drawn logo height: 512 x 1.6875 / 2.
  EXPECT_NEAR(splash->captionText->position().y, 960 - (KVTLayer::DP(10) + 432), 1e-3f);
  EXPECT_NEAR(splash->captionText->fontSize(), KVTLayer::DP(30), 1e-3f);
  EXPECT_EQ(splash->backdrop->polygonCount(), 1u);
}

TEST_F(SplashTest, BackgroundCoversTheWindowAfterARotation) {
  eng::Scene* s = KVTSplashScene::scene("logo.png", "www.kivent.example", nullptr, 10, eng::Color4(200, 30, 30, 255));
  eng::Stage::instance().runScene(s);
  useWindow(1920, 1080, 480);  // the fixture's own scene is gone
  // useWindow() does not notify layers, so the test passes the size change on itself.
  layerOf(s)->onScreenSizeChange();
  step(1.0 / 60);
  eng::Image shot = gl().capture();
  ASSERT_EQ(shot.width(), 1920);
  // Corners are the background colour; the middle is the logo.
  for (auto [x, y] : {std::pair{2, 2}, {1917, 2}, {2, 1077}, {1917, 1077}}) {
    const uint8_t* p = eng::test::pixel(shot, x, y);
    EXPECT_NEAR(p[0], 200, 2);
    EXPECT_NEAR(p[1], 30, 2);
    EXPECT_NEAR(p[2], 30, 2);
  }
  // Same 1.6875 as in portrait, since the shorter side is still 1080.
  EXPECT_NEAR(layerOf(s)->logo->scale(), 0.8 * 1080 / 512.0, 1e-5);
}

TEST_F(SplashTest, HandsOverToTheGivenScene) {
  int editors = 0;
  KVTSplashScene::editorSceneFactory = [&] {
    ++editors;
    return eng::Scene::create();
  };
  eng::Scene* next = eng::Scene::create();
  eng::Stage::instance().runScene(KVTSplashScene::scene("logo.png", "x", next, 0.01f, eng::Color4(0, 0, 0, 255)));
  // One frame, about 0.0167 s, already outlasts the 0.01 s delay.
  step(1.0 / 60);
  EXPECT_TRUE(eng::Stage::instance().inTransition());
  step(0.55);
  EXPECT_EQ(eng::Stage::instance().runningScene(), next);
  EXPECT_EQ(editors, 0);
}

TEST_F(SplashTest, HandsOverToTheEditorOnlyAfterItsDelay) {
  eng::Scene* editorScene = nullptr;
  KVTSplashScene::editorSceneFactory = [&] { return editorScene = eng::Scene::create(); };
  eng::Stage::instance().runScene(KVTSplashScene::scene("logo.png", "x", nullptr, 0.5f, eng::Color4(0, 0, 0, 255)));
  // 27 frames, short of the 0.5 s delay; the next 6 bring it to 0.55 s.
  step(0.45);
  EXPECT_EQ(editorScene, nullptr);
  step(0.1);
  ASSERT_NE(editorScene, nullptr);
  step(0.55);
  EXPECT_EQ(eng::Stage::instance().runningScene(), editorScene);
}

TEST_F(SplashTest, PlaceholderWithoutAnEditor) {
  eng::Stage::instance().runScene(KVTSplashScene::scene("logo.png", "x", nullptr, 0.01f, eng::Color4(0, 0, 0, 255)));
  step(0.6);
  eng::Scene* s = eng::Stage::instance().runningScene();
  ASSERT_EQ(s->childCount(), 1u);
  auto* text = dynamic_cast<eng::ui::Text*>(s->children()[0]);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->string(), "Orvella");
}

TEST_F(SplashTest, MissingLogoStillShowsTheCaption) {
  eng::Scene* s = KVTSplashScene::scene("no-such-logo.png", "caption", nullptr, 10, eng::Color4(0, 0, 0, 255));
  KVTSplashScene* splash = layerOf(s);
  ASSERT_NE(splash, nullptr);
  // Without a logo the 432 drops out, leaving only the DP(10) gap below the centre.
  EXPECT_EQ(splash->captionText->position().y, 960 - KVTLayer::DP(10));
}

}  // namespace
