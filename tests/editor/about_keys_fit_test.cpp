// The desktop's keys in the about dialog, in every language, at a phone's,
// a tablet's and a desktop's screen and in the desktop window's first size,
// with the largest set of sliders up
// (which lifts the dialog): the dialog's "Keys and mouse" offer keeps clear
// of its message and buttons, and the keys page shows every row whole, in
// the user's language, at no less than its minimum size, with no text
// running into another, off the screen or over the page's OK button.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "editor/editor_commands.h"
#include "editor/editor_globals.h"
#include "editor/fix_scene.h"
#include "engine/stage.h"
#include "engine/ui/controls.h"
#include "gpu/process_image.h"
#include "hosts/desktop/key_table.h"
#include "i18n/language_store.h"
#include "model/fix_items.h"
#include "tests/editor/fit_screens.h"
#include "tests/flows/flow_session.h"
#include "tests/support/gl_test.h"
#include "widgets/kvt_dialog.h"

namespace {

using eng::Rect;
using eng::ui::Text;

using fit::kLanguages;
using fit::Language;
using fit::Screen;

// A rectangle through a transform (the dialog at rest neither turns nor
// mirrors: two corners give it), and a node's box or a text's drawn lines
// in world units.
Rect bound(const eng::Affine& m, Rect local) {
  eng::Vec2 a = m.apply(local.origin), b = m.apply({local.maxX(), local.maxY()});
  return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}
Rect worldRect(const eng::Node* n, Rect local) { return bound(n->nodeToWorldTransform(), local); }
Rect box(const eng::Node* n) { return worldRect(n, Rect(0, 0, n->contentSize().width, n->contentSize().height)); }
Rect lines(const Text* t) { return worldRect(t, t->textBounds()); }

bool inside(Rect a, Rect b) {
  return a.minX() >= b.minX() - 0.5f && a.maxX() <= b.maxX() + 0.5f && a.minY() >= b.minY() - 0.5f &&
         a.maxY() <= b.maxY() + 0.5f;
}
bool overlap(Rect a, Rect b) {
  return std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX()) > 1 &&
         std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY()) > 1;
}

class AboutKeysFit : public ::testing::TestWithParam<Screen> {
 protected:
  void SetUp() override {
    const Screen& s = GetParam();
    flows::endSession();
    auto& session = flows::session(s.w, s.h, s.dpi);
    if (!session.driver || !session.driver->editorUp()) GTEST_SKIP() << "the headless application did not start";
    FixScene::keysHelp = keysHelpLines();
  }
  void TearDown() override {
    FixScene::keysHelp.clear();
    KVTLanguageStore::loadLanguages("en", "US");
    flows::endSession();
  }
  HeadlessHost& host() { return *flows::session().host; }
  EditorDriver& driver() { return *flows::session().driver; }

  // The page's texts as the user reads them: the heading, then key and
  // text of each row.
  std::vector<std::string> pageStrings() {
    std::vector<std::string> out;
    for (const eng::Node* n : fixScene->keysPanel->children())
      if (auto* t = dynamic_cast<const Text*>(n)) out.push_back(t->drawnString());
    return out;
  }
};

TEST_P(AboutKeysFit, TheKeysPageFitsInEveryLanguage) {
  const std::string at = GetParam().tag;
  eng::Size win = eng::Stage::instance().windowSize();
  Rect screen(0, 0, win.width, win.height);
  FixItems* items = ProcessImage::instance()->fixItems;
  FixItems::Set* biggest = items->sets[0];
  for (FixItems::Set* s : items->sets)
    if (s->items.size() > biggest->items.size()) biggest = s;

  std::vector<std::string> english;
  for (const Language& l : kLanguages) {
    std::string lang = std::string(l.code) + "-" + l.region + " " + at;
    SCOPED_TRACE(lang);
    KVTLanguageStore::loadLanguages(l.code, l.region);
    ProcessImage::instance()->selectedSet = biggest;
    fixScene->showSliders(true);
    host().wait(0.4);

    // The about dialog and its offer.
    ASSERT_TRUE(driver().pressButton(FixScene::kTagInfo));
    host().wait(0.35);
    ASSERT_TRUE(dialog->shown);
    ASSERT_TRUE(fixScene->keysLink);
    Text* title = fixScene->keysLink->titleRenderer();
    EXPECT_EQ(title->string(), _("idKeysTitle") + " >");
    EXPECT_FALSE(title->isCut());
    // A button's title is drawn in the button's space, not as a child.
    Rect titleLines = bound(fixScene->keysLink->nodeToWorldTransform() * title->nodeToParentTransform(),
                            title->textBounds());
    EXPECT_TRUE(inside(titleLines, box(fixScene->keysLink.get())));
    EXPECT_TRUE(inside(box(fixScene->keysLink.get()), screen));
    EXPECT_FALSE(overlap(box(fixScene->keysLink.get()), lines(dialog->messageText))) << "over the message";
    for (eng::ui::Button* b : dialog->buttons)
      EXPECT_FALSE(overlap(box(fixScene->keysLink.get()), box(b))) << "over " << b->titleText();
    if (lang.rfind("de", 0) == 0 || lang.rfind("ru", 0) == 0)
      host().screenshot(eng::test::outputPath("about_keys_" + std::string(l.code) + "_" + at + "_about.png"));

    // The page it opens.
    host().tap(driver().pixelsOf(fixScene->keysLink.get()));
    host().wait(0.35);
    ASSERT_TRUE(dialog->shown);
    ASSERT_TRUE(fixScene->keysPanel);
    ASSERT_EQ(dialog->buttons.size(), 1u);
    Rect ok = box(dialog->buttons[0]);
    std::vector<Text*> texts;
    for (eng::Node* n : fixScene->keysPanel->children())
      if (auto* t = dynamic_cast<Text*>(n)) texts.push_back(t);
    ASSERT_EQ(texts.size(), 1 + 2 * FixScene::keysHelp.size());
    EXPECT_GE(editor::keysFontSize(), KVTLayer::DP(editor::kKeysMinDp) - 0.01f);
    for (size_t i = 0; i < texts.size(); ++i) {
      Text* t = texts[i];
      std::string what = "\"" + t->drawnString() + "\"";
      EXPECT_FALSE(t->isCut()) << what << " needed an ellipsis";
      EXPECT_TRUE(inside(lines(t), screen)) << what << " runs off the screen";
      EXPECT_FALSE(overlap(lines(t), ok)) << what << " runs into the OK button";
      if (i > 0) {
        EXPECT_GE(t->drawnFontSize(), KVTLayer::DP(editor::kKeysMinDp) - 0.01f) << what;
      }
      for (size_t j = i + 1; j < texts.size(); ++j)
        EXPECT_FALSE(overlap(lines(t), lines(texts[j]))) << what << " runs into \"" << texts[j]->drawnString() << "\"";
    }
    // Each row: the keys beside their text, top-aligned, below the row before.
    for (size_t r = 0; r < FixScene::keysHelp.size(); ++r) {
      Text* keys = texts[1 + 2 * r];
      Text* does = texts[2 + 2 * r];
      EXPECT_LT(lines(keys).maxX(), lines(does).minX()) << keys->drawnString();
      EXPECT_NEAR(lines(keys).maxY(), lines(does).maxY(), 0.5f) << keys->drawnString();
      if (r > 0) {
        EXPECT_LT(lines(keys).maxY(), lines(texts[2 * r]).minY() + 0.5f) << keys->drawnString();
      }
      const editor::KeyHelp& k = FixScene::keysHelp[r];
      EXPECT_EQ(does->string(), editor::inputText(k.does));
      EXPECT_EQ(keys->string(), k.keys.empty() ? editor::inputText(k.gesture) : editor::keyNames(k.keys));
    }

    // In the user's language: English only where English is the language;
    // there, the page says what `orvella --help` says.
    std::vector<std::string> shown = pageStrings();
    if (english.empty()) {
      english = shown;
      std::string help = keysHelpText(false, true);
      for (size_t r = 0; r < FixScene::keysHelp.size(); ++r)
        EXPECT_NE(help.find(shown[2 + 2 * r]), std::string::npos) << shown[2 + 2 * r] << " is not in --help";
    } else {
      ASSERT_EQ(shown.size(), english.size());
      EXPECT_NE(shown[0], english[0]) << "the heading is English";
      for (size_t r = 0; r < FixScene::keysHelp.size(); ++r) {
        EXPECT_NE(shown[2 + 2 * r], english[2 + 2 * r]) << "an English copy";
        if (FixScene::keysHelp[r].keys.empty()) {
          EXPECT_NE(shown[1 + 2 * r], english[1 + 2 * r]) << "an English gesture name";
        }
      }
    }
    if (lang.rfind("de", 0) == 0) {
      // A German keyboard's words; "+" is the key itself, not a joint.
      EXPECT_NE(std::find(shown.begin(), shown.end(), "Strg+Umschalt+Z, Strg+Y"), shown.end());
      EXPECT_NE(std::find(shown.begin(), shown.end(), "Leertaste, \\"), shown.end());
      EXPECT_NE(std::find(shown.begin(), shown.end(), "+"), shown.end());
    }
    if (lang.rfind("de", 0) == 0 || lang.rfind("ru", 0) == 0)
      host().screenshot(eng::test::outputPath("about_keys_" + std::string(l.code) + "_" + at + "_page.png"));
    ASSERT_TRUE(editor::back());
    host().wait(0.3);
    ASSERT_FALSE(dialog->shown);
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, AboutKeysFit,
                         ::testing::Values(Screen{1080, 1920, 480, "phone"}, Screen{1536, 2048, 320, "tablet"},
                                           Screen{1920, 1080, 160, "desktop"},
                                           // The desktop window as it first opens.
                                           Screen{540, 960, 240, "window"}),
                         [](const ::testing::TestParamInfo<Screen>& i) { return std::string(i.param.tag); });

}  // namespace
