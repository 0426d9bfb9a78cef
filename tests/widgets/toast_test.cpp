#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/device.h"
#include "engine/log.h"
#include "settings/settings.h"
#include "tests/widgets/widget_fixture.h"
#include "widgets/kvt_toast.h"

namespace {

using widget_test::WidgetTest;

class ToastTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    if (IsSkipped()) return;
    toast = popup(KVTToast::create(root));
  }
  KVTToast* toast = nullptr;
  const eng::Vec2 from{540, 900}, to{540, 1000};
};

// With hold 0.5 and fade 0.25: in by 0.25 s, visible until 0.75 s, out by
// 1.0 s, removed at 1.25 s.
TEST_F(ToastTest, Timeline) {
  toast->showToast("Original", eng::Color3(255, 255, 255), from, to, 0.5f, 0.25f);
  EXPECT_EQ(toast->parent(), root);
  struct Moment {
    double at;
    int minOpacity, maxOpacity;
    bool attached;
  };
  const Moment moments[] = {
      {0.10, 60, 150, true},  {0.25, 255, 255, true}, {0.70, 255, 255, true},
      {0.85, 60, 150, true},  {1.00, 0, 0, true},     {1.2, 0, 0, true},
      {1.25, 0, 0, false},
  };
  double now = 0;
  for (const Moment& m : moments) {
    step(m.at - now);
    now = m.at;
    EXPECT_EQ(toast->parent() == root, m.attached) << "at " << m.at;
    if (!m.attached) break;
    ASSERT_NE(toast->label, nullptr);
    EXPECT_GE(toast->label->opacity(), m.minOpacity) << "at " << m.at;
    EXPECT_LE(toast->label->opacity(), m.maxOpacity) << "at " << m.at;
  }
  EXPECT_EQ(toast->label, nullptr);
}

TEST_F(ToastTest, ArrivesAtItsDestination) {
  toast->showToast("Original", eng::Color3(255, 0, 0), from, to, 0.5f, 0.25f);
  step(0.3);
  EXPECT_EQ(toast->label->position(), to);
  EXPECT_NEAR(toast->label->fontSize(), KVTLayer::DP(25), 0.01f);
  EXPECT_EQ(toast->label->textColor(), eng::Color4(255, 255, 255, 255));  // the colour is not applied
}

// The second toast replaces the first at once; the first's fade-out and
// removal never touch the second.
TEST_F(ToastTest, SecondToastReplacesFirst) {
  toast->showToast("Original", eng::Color3(255, 255, 255), from, to, 0.5f, 0.25f);
  step(0.5);
  toast->showToast("Fixed", eng::Color3(255, 255, 255), from, to, 1.5f, 0.25f);
  EXPECT_EQ(toast->childCount(), 1u);
  EXPECT_EQ(toast->label->string(), "Fixed");
  // Past the first toast's fade-out (0.75 s) and removal (1.25 s).
  step(0.9);
  EXPECT_EQ(toast->parent(), root);
  EXPECT_EQ(toast->label->opacity(), 255);
  step(1.3);  // 2.0 s after the second: fading out
  ASSERT_NE(toast->label, nullptr);
  EXPECT_LT(toast->label->opacity(), 255);
  step(0.3);
  EXPECT_EQ(toast->parent(), nullptr);
}

TEST_F(ToastTest, NeverTakesTouches) {
  toast->showToast("Original", eng::Color3(255, 255, 255), from, to, 0.5f, 0.25f);
  step(0.3);
  tap(to);
  EXPECT_EQ(editorTaps, 1);
}

// ---------------------------------------------------------------- banner

std::vector<std::string> gOpened;
void recordUrl(const std::string& url) { gOpened.push_back(url); }

TEST_F(WidgetTest, BannerRotatesSlogansAndOpensTheSite) {
  EXPECT_EQ(KVTBanner::getBannerHeight(), 97);  // DP(50) = 97.79 at 1.9558
  eng::device::setUrlOpener(&recordUrl);
  gOpened.clear();

  KVTBanner* banner = popup(KVTBanner::create(root));
  int first = KVTBanner::sloganIndex();
  banner->showBanner();
  step(1.0 / 60);
  EXPECT_EQ(banner->strip->contentSize(), eng::Size(1080, KVTLayer::DP(50)));
  EXPECT_EQ(banner->strip->position(), eng::Vec2(0, 1920 - KVTLayer::DP(50)));

  std::vector<std::string> seen;
  step(0.25);
  seen.push_back(banner->sloganText->string());
  for (int i = 0; i < 4; ++i) {
    step(5.5);
    seen.push_back(banner->sloganText->string());
  }
  for (int i = 0; i < 5; ++i) EXPECT_EQ(seen[i], settings::bannerSlogan(first + i)) << i;

  // A tap while the slogan slides in still opens the site.
  step(5.5 - 0.25 + 0.1);
  eng::LogCapture log;
  tap(eng::Vec2(540, 1920 - 20));
  EXPECT_TRUE(log.contains("Banner clicked"));
  EXPECT_EQ(gOpened, std::vector<std::string>{settings::makerUrl()});
  EXPECT_EQ(editorTaps, 0);

  // A banner made later goes on where the index stands.
  banner->removeFromParent(0);
  int next = KVTBanner::sloganIndex();
  KVTBanner* later = popup(KVTBanner::create(root));
  later->showBanner();
  step(0.3);
  EXPECT_EQ(later->sloganText->string(), settings::bannerSlogan(next));
  eng::device::setUrlOpener(nullptr);
}

}  // namespace
