// The about dialog's settings row in every language at a phone's, a
// tablet's and a desktop's screen, over the largest set of sliders: the row
// stays on the screen, clear of the sliders, of the dialog's buttons and of
// its message; its text keeps to the row beside the check box, whole (no
// ellipsis). The German and Russian screenshots are checked on their
// pixels: the text's ink lies inside the row, right of the box, whose
// border is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "editor/about_settings.h"
#include "editor/editor_globals.h"
#include "editor/fix_scene.h"
#include "engine/image.h"
#include "engine/sprite.h"
#include "engine/stage.h"
#include "engine/ui/controls.h"
#include "gpu/process_image.h"
#include "i18n/language_store.h"
#include "tests/editor/fit_screens.h"
#include "tests/flows/flow_session.h"
#include "tests/support/gl_test.h"
#include "widgets/kvt_dialog.h"

namespace {

using eng::Rect;
using eng::Vec2;

using fit::kLanguages;
using fit::Screen;

Rect bound(const eng::Affine& m, Rect r) {
  Vec2 p[] = {m.apply(r.origin), m.apply({r.maxX(), r.minY()}), m.apply({r.minX(), r.maxY()}),
              m.apply({r.maxX(), r.maxY()})};
  float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (const Vec2& q : p) x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
  return Rect(x0, y0, x1 - x0, y1 - y0);
}
Rect worldRect(const eng::Node* n) {
  return bound(n->nodeToWorldTransform(), Rect(0, 0, n->contentSize().width, n->contentSize().height));
}
// Half a pixel of rounding either way is not a fault.
bool inside(Rect in, Rect out) {
  return in.minX() >= out.minX() - 0.5f && in.maxX() <= out.maxX() + 0.5f && in.minY() >= out.minY() - 0.5f &&
         in.maxY() <= out.maxY() + 0.5f;
}
bool overlap(Rect a, Rect b) {
  return std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX()) > 1 &&
         std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY()) > 1;
}
std::string describe(Rect r) {
  char buf[96];
  snprintf(buf, sizeof buf, "[%.1f..%.1f] x [%.1f..%.1f]", r.minX(), r.maxX(), r.minY(), r.maxY());
  return buf;
}

class AboutSettingsFit : public ::testing::TestWithParam<Screen> {
 protected:
  void SetUp() override {
    const Screen& s = GetParam();
    flows::endSession();  // another test's session may have another screen
    auto& session = flows::session(s.w, s.h, s.dpi);
    if (!session.driver || !session.driver->editorUp()) GTEST_SKIP() << "the headless application did not start";
  }
  void TearDown() override {
    KVTLanguageStore::loadLanguages("en", "US");
    flows::endSession();
  }
  HeadlessHost& host() { return *flows::session().host; }
  EditorDriver& driver() { return *flows::session().driver; }
};

TEST_P(AboutSettingsFit, TheRowAndItsTextFitInEveryLanguage) {
  const Screen& screen = GetParam();
  const eng::Size win = eng::Stage::instance().windowSize();
  const Rect window(0, 0, win.width, win.height);
  // The largest set of sliders lifts the dialog the most.
  ProcessImage* engine = ProcessImage::instance();
  for (auto* set : engine->fixItems->sets)
    if (set->items.size() > engine->selectedSet->items.size()) engine->selectedSet = set;
  fixScene->showSliders(true);
  host().wait(0.3);
  editor::setRemovesLocation(true);  // the tick drawn too

  for (const auto& [code, region] : kLanguages) {
    const std::string at = std::string(code) + "-" + region + " " + screen.tag + ": ";
    KVTLanguageStore::loadLanguages(code, region);
    ASSERT_TRUE(driver().pressButton(FixScene::kTagInfo));
    host().wait(0.4);  // slid in
    ASSERT_TRUE(dialog->shown) << at;
    eng::ui::Button* row = fixScene->settingsRow.get();
    ASSERT_NE(row, nullptr) << at;
    auto* text = dynamic_cast<eng::ui::Text*>(row->childByTag(2));
    auto* box = dynamic_cast<eng::Shapes*>(row->childByTag(1));
    ASSERT_NE(text, nullptr);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(text->string(), _("idRemoveLocation")) << at;
    EXPECT_NE(text->string(), "idRemoveLocation") << at << "no translation";

    const Rect rowRect = worldRect(row);
    const Rect lines = bound(text->nodeToWorldTransform(), text->textBounds());
    const float side = KVTLayer::DP(34);
    const Rect boxRect = bound(box->nodeToWorldTransform(), Rect(0, 0, side, side));
    EXPECT_TRUE(inside(rowRect, window)) << at << "the row " << describe(rowRect) << " is off the screen";
    EXPECT_TRUE(inside(lines, rowRect)) << at << "the text " << describe(lines) << " leaves the row " << describe(rowRect);
    EXPECT_TRUE(inside(boxRect, rowRect)) << at << "the box leaves the row";
    EXPECT_GT(lines.minX(), boxRect.maxX()) << at << "the text runs into the box";
    EXPECT_FALSE(text->isCut()) << at << "\"" << text->drawnString() << "\" needed an ellipsis";
    EXPECT_TRUE(inside(text->textBounds(), Rect(0, 0, text->contentSize().width, text->contentSize().height)))
        << at << "the text is cut off by its own box";
    for (eng::ui::Button* b : dialog->buttons)
      EXPECT_FALSE(overlap(rowRect, worldRect(b))) << at << "the row overlaps the button " << b->titleText();
    const Rect message = bound(dialog->messageText->nodeToWorldTransform(), dialog->messageText->textBounds());
    EXPECT_FALSE(overlap(rowRect, message)) << at << "the row overlaps the message";
    EXPECT_TRUE(inside(message, window)) << at << "the message is off the screen";
    for (KVTSlider* s : fixScene->sliders) {
      if (!s->isVisible()) continue;
      EXPECT_FALSE(overlap(rowRect, worldRect(s))) << at << "the row " << describe(rowRect) << " overlaps a slider "
                                                   << describe(worldRect(s));
    }

    if (std::string(code) == "de" || std::string(code) == "ru") {
      const std::string path = eng::test::outputPath(std::string("about_settings_") + code + "_" + screen.tag + ".png");
      ASSERT_TRUE(host().screenshot(path));
      eng::Image shot;
      ASSERT_TRUE(shot.initWithFile(path));
      // Dark ink (the text and the box are dark on the light row) counted
      // per area, in pixels of the picture (y down).
      auto dark = [&](Rect r) {
        int n = 0;
        for (int y = int(win.height - r.maxY()); y < int(win.height - r.minY()); ++y)
          for (int x = int(r.minX()); x < int(r.maxX()); ++x) {
            if (x < 0 || y < 0 || x >= shot.width() || y >= shot.height()) continue;
            const uint8_t* p = eng::test::pixel(shot, x, y);
            n += std::max({p[0], p[1], p[2]}) < 120;
          }
        return n;
      };
      const Rect rightOfBox(boxRect.maxX() + 2, rowRect.minY(), rowRect.maxX() - boxRect.maxX() - 2, rowRect.size.height);
      EXPECT_GT(dark(lines), int(lines.size.width * lines.size.height * 0.05f)) << at << "no text drawn";
      // Two pixels of the glyphs' smoothing either way.
      const Rect around(lines.minX() - 2, lines.minY() - 2, lines.size.width + 4, lines.size.height + 4);
      EXPECT_EQ(dark(rightOfBox) - dark(around), 0) << at << "ink right of the box outside the text's lines";
      EXPECT_GT(dark(boxRect), int(side * side * 0.4f)) << at << "no ticked box drawn";
    }
    dialog->close(KVTDialog::Mode::Default);
    host().wait(0.3);
  }
  editor::setRemovesLocation(false);
}

INSTANTIATE_TEST_SUITE_P(Screens, AboutSettingsFit,
                         ::testing::Values(Screen{1080, 1920, 480, "phone"}, Screen{1536, 2048, 320, "tablet"},
                                           Screen{1920, 1080, 160, "desktop"}),
                         [](const ::testing::TestParamInfo<Screen>& i) { return std::string(i.param.tag); });

}  // namespace
