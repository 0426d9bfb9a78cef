// One picture of each popup at a phone's and a tablet's size, and of the
// splash, written to the test output folder for a person to look at. The
// checks are on pixels a broken draw would change.
#include <gtest/gtest.h>

#include <string>

#include "engine/sprite.h"
#include "engine/ui/controls.h"
#include "tests/widgets/widget_fixture.h"
#include "widgets/kvt_crop_rect.h"
#include "widgets/kvt_dialog.h"
#include "widgets/kvt_list.h"
#include "widgets/kvt_splash.h"
#include "widgets/kvt_toast.h"

namespace {

using widget_test::WidgetTest;

struct Screen {
  int w, h, dpi;
  const char* tag;
};

class PopupScreens : public widget_test::WidgetTest, public ::testing::WithParamInterface<Screen> {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    if (IsSkipped()) return;
    const Screen& s = GetParam();
    rotateTo(s.w, s.h, s.dpi);
    // The editor's photo under the popups, so dimming shows.
    eng::Sprite* photo = eng::Sprite::create("onboard.jpg");
    ASSERT_NE(photo, nullptr);
    photo->setScale(window().width / photo->contentSize().width);
    photo->setPosition(centre());
    root->addChild(photo, -1);
  }
  std::string name(const std::string& what) { return std::string("popup_") + what + "_" + GetParam().tag + ".png"; }
  const uint8_t* px(const eng::Image& shot, float x, float yUp) {
    return eng::test::pixel(shot, int(x), int(window().height - 1 - yUp));
  }
};

TEST_P(PopupScreens, Dialog) {
  KVTDialog* dialog = KVTDialog::create(root);
  dialog->show(Mode::Slide, "Orvella by Kivent Technologies", {"kivent.example >", "Privacy Policy >", "OK"},
               [](int) {}, "white.png");
  step(0.6);
  screenshot(name("dialog"));
  eng::Image shot = gl().capture();
  // A button is light (white at opacity 190 over the dimmed photo).
  eng::Vec2 b = dialog->buttons[2]->position();
  EXPECT_GT(px(shot, b.x - dialog->buttons[2]->contentSize().width * 0.4f, b.y)[0], 150);
}

TEST_P(PopupScreens, Wait) {
  KVTWait* wait = KVTWait::create(root, "loader.png");
  wait->show(true, true, 1.0f);
  step(0.4);
  screenshot(name("wait"));
}

TEST_P(PopupScreens, List) {
  KVTList* list = KVTList::create(root);
  list->initialize(
      [list] {
        eng::ui::ListView* lv = list->listView;
        lv->removeAllItems();
        float w = window().width;
        const char* sets[] = {"Lights", "Colours", "Details", "Blur", "Noise", "Grain"};
        for (const char* title : sets) {
          auto* row = eng::ui::Layout::create();
          row->setContentSize(eng::Size(w * 0.8f, KVTLayer::DP(70)));
          row->setBackGroundImage("white.png");
          row->setBackGroundImageScale9Enabled(true);
          row->setBackGroundImageOpacity(220);
          auto* text = eng::ui::Text::create(title, "default", KVTLayer::DP(25));
          text->setTextColor(eng::Color4(0, 0, 0, 255));
          text->setPosition(w * 0.4f, KVTLayer::DP(35));
          row->addChild(text);
          lv->pushBackCustomItem(row);
        }
        lv->setContentSize(eng::Size(w, 6 * KVTLayer::DP(70) + 5 * 30));
        lv->setPosition(w * 0.5f, KVTLayer::DP(160));
      },
      [](eng::ui::Widget*) {}, [] {}, "cross_white.png");
  list->defaultShow();
  step(1.0 / 60);
  list->refresh();
  list->show();
  step(0.8);
  screenshot(name("list"));
}

TEST_P(PopupScreens, Toast) {
  KVTToast* toast = KVTToast::create(root);
  eng::Vec2 c = centre();
  toast->showToast("Original", eng::Color3(255, 255, 255), c - eng::Vec2(0, 100), c, 1.5f, 0.25f);
  step(0.5);
  screenshot(name("toast"));
}

TEST_P(PopupScreens, Banner) {
  KVTBanner* banner = KVTBanner::create(root);
  banner->showBanner();
  step(0.6);
  screenshot(name("banner"));
  eng::Image shot = gl().capture();
  const uint8_t* strip = px(shot, 5, window().height - 3);
  EXPECT_NEAR(strip[0], 56, 2);
}

TEST_P(PopupScreens, CropRect) {
  KVTCropRect* crop = KVTCropRect::create(root);
  crop->show();
  step(0.4);
  screenshot(name("crop"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, PopupScreens,
                         ::testing::Values(Screen{1080, 1920, 480, "1080x1920"}, Screen{1536, 2048, 320, "1536x2048"}),
                         [](const auto& info) { return std::string(info.param.tag); });

TEST_F(WidgetTest, SplashScreenshot) {
  eng::Stage::instance().runScene(
      KVTSplashScene::scene("logo.png", "www.kivent.example", nullptr, 10, eng::Color4(0, 0, 0, 255)));
  step(0.1);
  screenshot("splash_1080x1920.png");
  eng::Image shot = gl().capture();
  EXPECT_LT(eng::test::pixel(shot, 5, 5)[0], 3);  // black around the logo
}

}  // namespace
