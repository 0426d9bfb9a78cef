#include <gtest/gtest.h>

#include "tests/widgets/widget_fixture.h"
#include "widgets/kvt_layer.h"

namespace {

// Taken during static initialisation, before any test has made a layer.
const float kDpBeforeAnyLayer = KVTLayer::DP(50);

TEST(KVTLayerScale, DpIsZeroBeforeTheFirstLayer) { EXPECT_EQ(kDpBeforeAnyLayer, 0.0f); }

TEST(KVTLayerScale, FactorFromDiagonalAndDensity) {
  struct Case {
    float w, h;
    int dpi;
    float expected;
  };
  const Case cases[] = {
      {1080, 1920, 480, 1.9558f},  // 4.59-inch phone
      {1920, 1080, 480, 1.9558f},  // the same phone turned: same diagonal
      {720, 1280, 320, 1.3039f},
      {1536, 2048, 320, 1.5329f},  // 8-inch tablet
      {480, 800, 240, 0.9426f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(KVTLayer::scaleFactorFor(c.w, c.h, c.dpi), c.expected, 5e-5f) << c.w << "x" << c.h << "@" << c.dpi;
}

using widget_test::WidgetTest;

TEST_F(WidgetTest, LayerTakesWindowNameAndDensity) {
  EXPECT_EQ(root->name(), "KVTLayer");
  EXPECT_EQ(root->contentSize(), eng::Size(1080, 1920));
  EXPECT_NEAR(KVTLayer::scale_factor, 1.9558f, 5e-5f);
  EXPECT_NEAR(KVTLayer::DP(50), 97.792f, 5e-3f);
}

TEST_F(WidgetTest, RotationResizesAndRescales) {
  rotateTo(2048, 1536, 320);
  EXPECT_EQ(root->contentSize(), eng::Size(2048, 1536));
  EXPECT_NEAR(KVTLayer::scale_factor, 1.5329f, 5e-5f);
}

// A shown layer claims every touch nothing above it took; a hidden one
// lets them through to the editor.
TEST_F(WidgetTest, ShownLayerIsModal) {
  KVTLayer* cover = KVTLayer::create();
  root->addChild(cover);
  step(1.0 / 60);
  tap(centre());
  EXPECT_EQ(editorTaps, 1);
  cover->shown = true;
  tap(centre());
  EXPECT_EQ(editorTaps, 1);
  cover->shown = false;
  tap(centre());
  EXPECT_EQ(editorTaps, 2);
}

}  // namespace
