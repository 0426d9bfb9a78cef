/*
 * Drives KVTCropRect through real touches and checks the corners, handles, buttons and size label
 * that result. The fixture opens the popup in a 1000 x 2000 window, and its drag helper sends a
 * whole gesture through the touch router. Coordinates are window coordinates with y up. The
 * corners in points run top left, bottom left, bottom right, top right, and the tests index them
 * in that order.
 */
#include <gtest/gtest.h>

#include "tests/widgets/widget_fixture.h"
#include "widgets/kvt_crop_rect.h"

namespace {

using eng::ui::TouchEvent;
using eng::Vec2;

class CropTest : public widget_test::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // A skip in the base SetUp ends only that function, so this one must return as well before it
    // builds a popup.
    if (IsSkipped()) return;
    // Set before the popup is created, because the rectangle is laid out from the window: 20 % and
    // 80 % of it give x 200 to 800 and y 400 to 1600.
    useWindow(1000, 2000, 320);
    crop = popup(KVTCropRect::create(root));
    crop->show();
    step(0.3);
  }
  // A finger on a handle's centre, moved to `to` and lifted.
  void drag(int handle, Vec2 to) {
    // Read before the first touch, since the handle moves during the drag.
    Vec2 from = crop->handles[handle]->position();
    auto& t = eng::TouchRouter::instance();
    t.touchBegan(3, from);
    t.touchMoved(3, to);
    t.touchEnded(3, to);
  }
  KVTCropRect* crop = nullptr;
};

TEST_F(CropTest, StartsAtTheCentredSixtyPercent) {
  EXPECT_EQ(crop->points[0], Vec2(200, 1600));
  EXPECT_EQ(crop->points[1], Vec2(200, 400));
  EXPECT_EQ(crop->points[2], Vec2(800, 400));
  EXPECT_EQ(crop->points[3], Vec2(800, 1600));
  EXPECT_EQ(crop->sizeLabel->titleText(), "600 x 1200");
  EXPECT_EQ(crop->handles[KVTCropRect::kLeft]->position(), Vec2(200, 1000));
  EXPECT_EQ(crop->handles[KVTCropRect::kBottom]->position(), Vec2(500, 400));
  EXPECT_EQ(crop->handles[KVTCropRect::kRight]->position(), Vec2(800, 1000));
  EXPECT_EQ(crop->handles[KVTCropRect::kTop]->position(), Vec2(500, 1600));
  EXPECT_EQ(crop->handles[KVTCropRect::kMove]->position(), Vec2(200, 1600));
  EXPECT_EQ(crop->checkButton->position(), Vec2(800, 400));
  EXPECT_EQ(crop->crossButton->position(), Vec2(800, 1600));
  EXPECT_EQ(crop->lines->segmentCount(), 8u);  // outline and four guides
}

TEST_F(CropTest, EdgeLimits) {
  struct Case {
    int handle;
    Vec2 to;
    int point;  // a corner the handle moves
    Vec2 expected;
  };
  // An ignored move expects the default corner: 800 - 775 = 25 is under 30. For the bottom edge
  // the reference is y 1000, so 980 (20 away) is refused and 960 (40 away) is taken.
  const Case cases[] = {
      {KVTCropRect::kLeft, Vec2(300, 1000), 0, Vec2(300, 1600)},    // moves
      {KVTCropRect::kLeft, Vec2(775, 1000), 1, Vec2(200, 400)},     // within 30 of the right: ignored
      {KVTCropRect::kRight, Vec2(225, 1000), 2, Vec2(800, 400)},    // within 30 of the left: ignored
      {KVTCropRect::kRight, Vec2(900, 1000), 3, Vec2(900, 1600)},
      {KVTCropRect::kTop, Vec2(500, 420), 0, Vec2(200, 1600)},      // within 30 of the bottom: ignored
      {KVTCropRect::kTop, Vec2(500, 1700), 3, Vec2(800, 1700)},
      // The bottom edge is held 30 below the right handle, at mid-height.
      {KVTCropRect::kBottom, Vec2(500, 980), 1, Vec2(200, 400)},
      {KVTCropRect::kBottom, Vec2(500, 960), 2, Vec2(800, 960)},
  };
  for (const Case& c : cases) {
    crop->onScreenSizeChange();  // back to the default rectangle
    drag(c.handle, c.to);
    EXPECT_EQ(crop->points[c.point], c.expected) << "handle " << c.handle << " to " << c.to.x << "," << c.to.y;
  }
}

TEST_F(CropTest, MoveHandleShiftsAllCorners) {
  // The handle starts at (200, 1600), so the drag is +10, -20 and (800, 400) becomes (810, 380).
  drag(KVTCropRect::kMove, Vec2(210, 1580));
  EXPECT_EQ(crop->points[0], Vec2(210, 1580));
  EXPECT_EQ(crop->points[1], Vec2(210, 380));
  EXPECT_EQ(crop->points[2], Vec2(810, 380));
  EXPECT_EQ(crop->points[3], Vec2(810, 1580));
  EXPECT_EQ(crop->sizeLabel->titleText(), "600 x 1200");
}

TEST_F(CropTest, BothButtonsClose) {
  for (eng::ui::Button* b : {crop->checkButton, crop->crossButton}) {
    // The second pass needs this, as the first one closed the popup.
    crop->show();
    step(0.3);
    drag(KVTCropRect::kLeft, Vec2(300, 1000));
    tap(b->position());
    EXPECT_FALSE(crop->shown);
    EXPECT_EQ(crop->parent(), nullptr);
    EXPECT_EQ(crop->points[0], Vec2(300, 1600));  // the rectangle is kept for its owner
  }
  // Touches beside the handles always reach the editor.
  tap(Vec2(50, 50));
  // A count of 1 also shows that neither button tap was passed on to the editor.
  EXPECT_EQ(editorTaps, 1);
}

TEST_F(CropTest, RotationResetsToTheNewWindow) {
  rotateTo(2000, 1000, 320);
  crop->onScreenSizeChange();
  EXPECT_EQ(crop->points[0], Vec2(400, 800));
  EXPECT_EQ(crop->points[2], Vec2(1600, 200));
  EXPECT_EQ(crop->position(), Vec2(1000, 500));
  EXPECT_EQ(crop->sizeLabel->titleText(), "1200 x 600");
}

}  // namespace
