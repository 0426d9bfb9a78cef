// One picture of each popup at a phone's and a tablet's size, and of the
// splash, written to the test output folder for a person to look at. Each
// test also measures its picture against the popup's known geometry: where
// the popup is drawn, that its text is drawn, what is dimmed and what is
// left alone. "Before" is a capture of the same screen without the popup,
// so every expected colour is computed from the photo under it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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
  // The screen as drawn now, after one more frame.
  eng::Image captureNow() {
    step(1.0 / 60);
    return gl().capture();
  }

  // Largest per-channel difference, over a grid of points of `box` (window
  // coordinates, y up) that lie outside every rectangle of `skip`, between
  // `shot` and the photo of `before` under black of opacity `dim`/255.
  // dim 0: the popup left those pixels alone.
  int dimError(const eng::Image& before, const eng::Image& shot, eng::Rect box, int dim,
               const std::vector<eng::Rect>& skip = {}) {
    int worst = 0;
    const int n = 24;
    for (int i = 0; i <= n; ++i) {
      for (int j = 0; j <= n; ++j) {
        float x = std::min(box.maxX() - 1, box.minX() + box.size.width * float(i) / n);
        float y = std::min(box.maxY() - 1, box.minY() + box.size.height * float(j) / n);
        bool skipped = false;
        for (const eng::Rect& r : skip) skipped = skipped || r.contains(eng::Vec2(x, y));
        if (skipped) continue;
        const uint8_t* a = px(before, x, y);
        const uint8_t* b = px(shot, x, y);
        for (int c = 0; c < 3; ++c) {
          int expected = int(std::lround(a[c] * (255.0 - dim) / 255.0));
          worst = std::max(worst, std::abs(b[c] - expected));
        }
      }
    }
    return worst;
  }

  // Bounding box (window coordinates) of the pixels of `box` for which
  // `hit(before pixel, shot pixel)` holds, and how many there are.
  template <class Hit>
  std::pair<eng::Rect, int> found(const eng::Image& before, const eng::Image& shot, eng::Rect box, Hit hit) {
    int count = 0;
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    int w = int(window().width), h = int(window().height);
    for (int y = std::max(0, int(box.minY())); y < std::min(h, int(box.maxY())); ++y) {
      for (int x = std::max(0, int(box.minX())); x < std::min(w, int(box.maxX())); ++x) {
        if (!hit(px(before, float(x), float(y)), px(shot, float(x), float(y)))) continue;
        ++count;
        x0 = std::min(x0, float(x));
        y0 = std::min(y0, float(y));
        x1 = std::max(x1, float(x + 1));
        y1 = std::max(y1, float(y + 1));
      }
    }
    if (!count) return {eng::Rect(), 0};
    return {eng::Rect(x0, y0, x1 - x0, y1 - y0), count};
  }

  eng::Rect windowRect() { return eng::Rect(0, 0, window().width, window().height); }
  static eng::Rect around(eng::Vec2 c, float w, float h) { return eng::Rect(c.x - w / 2, c.y - h / 2, w, h); }
};

// A pixel the popup drew over the photo: it moved far from what was there.
bool changed(const uint8_t* before, const uint8_t* shot) {
  int d = 0;
  for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(before[c] - shot[c]));
  return d > 60;
}

TEST_P(PopupScreens, Dialog) {
  KVTDialog* dialog = popup(KVTDialog::create(root));
  dialog->show(Mode::Slide, "Orvella by Kivent Technologies", {"kivent.example >", "Privacy Policy >", "OK"},
               [](int) {}, "white.png");
  step(0.6);
  screenshot(name("dialog"));
  eng::Image shot = gl().capture();
  // A button is light (white at opacity 190 over the dimmed photo).
  eng::Vec2 b = dialog->buttons[2]->position();
  EXPECT_GT(px(shot, b.x - dialog->buttons[2]->contentSize().width * 0.4f, b.y)[0], 150);
}

// The indicator is a ring of DP(120) x scale at the window's centre; with
// dimming, every other pixel is the photo under black at opacity 160, and
// without, the photo itself. Both ways of showing it, as the editor uses
// them: opening (animated, dimmed, full size) and processing (still, not
// dimmed, half size).
TEST_P(PopupScreens, Wait) {
  struct Case {
    bool animate, dim;
    float scale;
    const char* what;
  };
  for (const Case& c : {Case{true, true, 1.0f, "wait"}, Case{false, false, 0.5f, "wait_processing"}}) {
    SCOPED_TRACE(c.what);
    eng::Image before = captureNow();
    KVTWait* wait = popup(KVTWait::create(root, "loader.png"));
    wait->show(c.animate, c.dim, c.scale);
    step(0.4);
    screenshot(name(c.what));
    eng::Image shot = gl().capture();

    float side = KVTLayer::DP(120) * c.scale;
    eng::Rect ring = around(centre(), side, side);
    eng::Rect margin = around(centre(), side + 4, side + 4);
    EXPECT_LE(dimError(before, shot, windowRect(), c.dim ? 160 : 0, {margin}), 3);

    // The ring itself: pixels far from what the backdrop would be, all
    // inside its box and spread over most of it.
    const int dim = c.dim ? 160 : 0;
    auto [box, count] = found(before, shot, margin, [dim](const uint8_t* b, const uint8_t* s) {
      double most = 0;
      for (int k = 0; k < 3; ++k) most = std::max(most, std::fabs(s[k] - b[k] * (255.0 - dim) / 255.0));
      return most > 30;
    });
    EXPECT_GT(count, int(side * side * 0.1f));
    EXPECT_GE(box.minX(), ring.minX() - 2);
    EXPECT_LE(box.maxX(), ring.maxX() + 2);
    EXPECT_GE(box.minY(), ring.minY() - 2);
    EXPECT_LE(box.maxY(), ring.maxY() + 2);
    EXPECT_GT(box.size.width, side * 0.7f);
    EXPECT_GT(box.size.height, side * 0.7f);
    EXPECT_NEAR((box.minX() + box.maxX()) / 2, centre().x, 4);
    EXPECT_NEAR((box.minY() + box.maxY()) / 2, centre().y, 4);
    wait->hide();
  }
}

// Six rows of DP(70), 30 apart, 0.8 W wide, the list's bottom at DP(160):
// each row is white at opacity 220 over the dimmed photo with its title
// drawn dark in its middle; the close button sits DP(50) below the list;
// everything else (the gaps between rows too) is the photo under black at
// opacity 80.
TEST_P(PopupScreens, List) {
  const float rowH = KVTLayer::DP(70), gap = 30, listY = KVTLayer::DP(160);
  const float listH = 6 * rowH + 5 * gap;
  eng::Image before = captureNow();
  KVTList* list = popup(KVTList::create(root));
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
  eng::Image shot = gl().capture();

  const float w = window().width;
  const eng::Vec2 closeAt(w * 0.5f, listY - KVTLayer::DP(50));
  std::vector<eng::Rect> drawn = {around(closeAt, KVTLayer::DP(50) + 4, KVTLayer::DP(50) + 4)};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    float top = listY + listH - float(i) * (rowH + gap);
    eng::Rect row(w * 0.1f, top - rowH, w * 0.8f, rowH);
    drawn.push_back(eng::Rect(row.minX() - 2, row.minY() - 2, row.size.width + 4, row.size.height + 4));
    // The plain part of the row, left and right of its title.
    for (float fx : {0.12f, 0.2f, 0.8f, 0.88f}) {
      for (float fy : {0.15f, 0.5f, 0.85f}) {
        eng::Vec2 p(w * fx, row.minY() + rowH * fy);
        const uint8_t* a = px(before, p.x, p.y);
        const uint8_t* b = px(shot, p.x, p.y);
        for (int c = 0; c < 3; ++c) {
          double dimmed = a[c] * (255.0 - 80) / 255.0;
          EXPECT_NEAR(b[c], dimmed * (255.0 - 220) / 255.0 + 220, 4) << p.x << "," << p.y;
        }
      }
    }
    // The title: dark ink, centred on the row (searched inside its edges,
    // whose pixels are partly the dimmed photo).
    eng::Rect inside(row.minX() + 3, row.minY() + 3, row.size.width - 6, row.size.height - 6);
    auto [ink, count] = found(before, shot, inside, [](const uint8_t*, const uint8_t* s) {
      return s[0] < 90 && s[1] < 90 && s[2] < 90;
    });
    EXPECT_GT(count, 100);
    EXPECT_NEAR((ink.minX() + ink.maxX()) / 2, w * 0.5f, KVTLayer::DP(12));
    EXPECT_NEAR((ink.minY() + ink.maxY()) / 2, row.minY() + rowH * 0.5f, KVTLayer::DP(8));
    EXPECT_LT(ink.size.width, w * 0.4f);
  }
  EXPECT_LE(dimError(before, shot, windowRect(), 80, drawn), 3);

  // The close button: its white cross in its DP(50) square.
  eng::Rect closeBox = around(closeAt, KVTLayer::DP(50) + 4, KVTLayer::DP(50) + 4);
  auto [cross, count] = found(before, shot, closeBox, [](const uint8_t* b, const uint8_t* s) {
    return changed(b, s) && s[0] > 200 && s[1] > 200 && s[2] > 200;
  });
  EXPECT_GT(count, 50);
  EXPECT_NEAR((cross.minX() + cross.maxX()) / 2, closeAt.x, 3);
  EXPECT_NEAR((cross.minY() + cross.maxY()) / 2, closeAt.y, 3);
}

// Fully in, the text is white at its destination (not where it came from),
// and nothing else changes: a toast never dims.
TEST_P(PopupScreens, Toast) {
  eng::Image before = captureNow();
  KVTToast* toast = popup(KVTToast::create(root));
  eng::Vec2 c = centre();
  toast->showToast("Original", eng::Color3(255, 255, 255), c - eng::Vec2(0, 100), c, 1.5f, 0.25f);
  step(0.5);
  screenshot(name("toast"));
  eng::Image shot = gl().capture();

  eng::Rect textBox = around(c, KVTLayer::DP(200), KVTLayer::DP(50));
  EXPECT_LE(dimError(before, shot, windowRect(), 0, {textBox}), 2);
  auto [ink, count] = found(before, shot, around(c, window().width, 300), [](const uint8_t* b, const uint8_t* s) {
    return changed(b, s) && s[0] > 200 && s[1] > 200 && s[2] > 200;
  });
  EXPECT_GT(count, 150);
  EXPECT_NEAR((ink.minX() + ink.maxX()) / 2, c.x, KVTLayer::DP(6));
  EXPECT_NEAR((ink.minY() + ink.maxY()) / 2, c.y, KVTLayer::DP(6));
  EXPECT_GT(ink.size.width, KVTLayer::DP(60));   // eight letters of DP(25)
  EXPECT_LT(ink.size.height, KVTLayer::DP(35));
}

TEST_P(PopupScreens, Banner) {
  KVTBanner* banner = popup(KVTBanner::create(root));
  banner->showBanner();
  step(0.6);
  screenshot(name("banner"));
  eng::Image shot = gl().capture();
  const uint8_t* strip = px(shot, 5, window().height - 3);
  EXPECT_NEAR(strip[0], 56, 2);
}

// The centred 60 % rectangle: an orange outline DP(2) wide and thirds
// guides, the five handles on the edge middles and the top-left corner, the
// confirm button (green) at the bottom-right and the cancel button (red) at
// the top-right, the size in white just below the bottom-left corner; the
// photo inside and around it is left as it was.
TEST_P(PopupScreens, CropRect) {
  eng::Image before = captureNow();
  KVTCropRect* crop = popup(KVTCropRect::create(root));
  crop->show();
  step(0.4);
  screenshot(name("crop"));
  eng::Image shot = gl().capture();

  const float W = window().width, H = window().height, d50 = KVTLayer::DP(50);
  const float left = W * 0.2f, right = W * 0.8f, bottom = H * 0.2f, top = H * 0.8f;
  auto orange = [](const uint8_t* p) { return p[0] > 220 && p[1] > 100 && p[1] < 180 && p[2] < 60; };
  // The orange pixel nearest to (x, y) across the line, within 2 px.
  auto orangeAcross = [&](float x, float y, bool vertical) {
    for (int k = -2; k <= 2; ++k)
      if (orange(px(shot, vertical ? x + float(k) : x, vertical ? y : y + float(k)))) return true;
    return false;
  };
  const float xs[] = {left, left + (right - left) / 3, left + 2 * (right - left) / 3, right};
  const float ys[] = {bottom, bottom + (top - bottom) / 3, bottom + 2 * (top - bottom) / 3, top};
  for (float x : xs)
    for (float f : {0.25f, 0.42f, 0.75f}) EXPECT_TRUE(orangeAcross(x, bottom + (top - bottom) * f, true)) << x;
  for (float y : ys)
    for (float f : {0.25f, 0.42f, 0.75f}) EXPECT_TRUE(orangeAcross(left + (right - left) * f, y, false)) << y;

  const eng::Vec2 handles[] = {{left, (top + bottom) / 2}, {(left + right) / 2, bottom},
                               {right, (top + bottom) / 2}, {(left + right) / 2, top}, {left, top}};
  std::vector<eng::Rect> drawn;
  for (float x : xs) drawn.push_back(eng::Rect(x - 4, bottom - 4, 8, top - bottom + 8));
  for (float y : ys) drawn.push_back(eng::Rect(left - 4, y - 4, right - left + 8, 8));
  for (const eng::Vec2& h : handles) {
    eng::Rect box = around(h, d50, d50);
    drawn.push_back(around(h, d50 + 4, d50 + 4));
    auto [where, count] = found(before, shot, box, [](const uint8_t* b, const uint8_t* s) { return changed(b, s); });
    EXPECT_GT(count, int(d50 * d50 * 0.3f)) << h.x << "," << h.y;
  }
  struct Button {
    eng::Vec2 at;
    int main, other1, other2;  // the channel that dominates the disc
  };
  for (const Button& b : {Button{{right, bottom}, 1, 0, 2}, Button{{right, top}, 0, 1, 2}}) {
    drawn.push_back(around(b.at, d50 + 4, d50 + 4));
    auto [disc, count] = found(before, shot, around(b.at, d50 + 4, d50 + 4), [&](const uint8_t*, const uint8_t* s) {
      return s[b.main] > s[b.other1] + 60 && s[b.main] > s[b.other2] + 60;
    });
    EXPECT_GT(count, int(d50 * d50 * 0.3f)) << b.at.x << "," << b.at.y;
    EXPECT_NEAR((disc.minX() + disc.maxX()) / 2, b.at.x, 4);
    EXPECT_NEAR((disc.minY() + disc.maxY()) / 2, b.at.y, 4);
  }

  // "648 x 1152" (at this size) in white on the label hanging below the corner.
  eng::Rect label(left, bottom - KVTLayer::DP(25) * 1.1f, KVTLayer::DP(105), KVTLayer::DP(25));
  drawn.push_back(eng::Rect(label.minX() - 2, label.minY() - 2, label.size.width + 4, label.size.height + 4));
  // Searched a little beyond the label, short of the bottom handle.
  eng::Rect search(label.minX() - KVTLayer::DP(20), label.minY() - KVTLayer::DP(20),
                   label.size.width + KVTLayer::DP(40), label.size.height + KVTLayer::DP(20));
  auto [text, count] = found(before, shot, search,
                             [](const uint8_t* b, const uint8_t* s) {
                               // White through the label's opacity of 180.
                               return changed(b, s) && s[0] > 120 && s[1] > 120 && s[2] > 120;
                             });
  EXPECT_GT(count, 60);
  EXPECT_GE(text.minX(), label.minX() - 1);
  EXPECT_LE(text.maxX(), label.maxX() + 1);
  EXPECT_GE(text.minY(), label.minY() - 1);
  EXPECT_LE(text.maxY(), label.maxY() + 1);

  EXPECT_LE(dimError(before, shot, windowRect(), 0, drawn), 2);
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
