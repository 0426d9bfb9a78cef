// Every text of the editor and its popups in every language, at a phone's,
// a tablet's and a desktop's screen: each stays inside its box (caption slot,
// slider track, tile, dialog, window), none runs into another, and the
// compare label and the dialogs stay clear of the sliders. The language
// store is switched in the running application and the texts are set again
// where the editor sets them; the bounds are the text nodes' own measure of
// their drawn lines. Two screenshots are checked on their pixels too.
//
// Time passes as in the application (tasks, timers, animations, one frame
// every 1/60 s), but only the frames a check reads are drawn: the last frame
// of every wait, and the screenshots. The checks read the nodes as a drawn
// frame leaves them (a list lays out its entries when it is drawn); a frame
// no check reads would only cost a whole screen of software rendering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/editor_commands.h"
#include "editor/editor_globals.h"
#include "editor/fix_scene.h"
#include "engine/image.h"
#include "engine/stage.h"
#include "engine/surface.h"
#include "engine/ui/controls.h"
#include "engine/ui/scroll.h"
#include "gpu/process_image.h"
#include "i18n/language_store.h"
#include "model/catalogue.h"
#include "model/fix_items.h"
#include "tests/editor/fit_screens.h"
#include "tests/flows/flow_session.h"
#include "tests/support/gl_test.h"
#include "widgets/kvt_dialog.h"
#include "widgets/kvt_list.h"
#include "widgets/kvt_toast.h"

namespace {

using eng::Rect;
using eng::Vec2;
using eng::ui::Text;

using fit::kLanguages;
using fit::Language;
using fit::Screen;

// A text as drawn: its lines and the box they must keep to, in world units.
struct Placed {
  std::string what;
  Rect lines, box;
  bool cutByItsBitmap;  // the lines overhang the node's own content
  bool ellipsis;        // the last resort of fitting
};

// Half a pixel of rounding either way is not a fault.
constexpr float kSlack = 0.5f;

Rect bound(const eng::Affine& m, Rect r) {
  Vec2 p[] = {m.apply(r.origin), m.apply({r.maxX(), r.minY()}), m.apply({r.minX(), r.maxY()}),
              m.apply({r.maxX(), r.maxY()})};
  float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (const Vec2& q : p) {
    x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
  }
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect worldRect(const eng::Node* n) {
  return bound(n->nodeToWorldTransform(), Rect(0, 0, n->contentSize().width, n->contentSize().height));
}

bool inside(Rect inner, Rect outer) {
  return inner.minX() >= outer.minX() - kSlack && inner.maxX() <= outer.maxX() + kSlack &&
         inner.minY() >= outer.minY() - kSlack && inner.maxY() <= outer.maxY() + kSlack;
}

bool overlap(Rect a, Rect b) {
  float w = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
  float h = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
  return w > 1 && h > 1;
}

std::string describe(Rect r) {
  char buf[96];
  snprintf(buf, sizeof buf, "[%.1f..%.1f] x [%.1f..%.1f]", r.minX(), r.maxX(), r.minY(), r.maxY());
  return buf;
}

bool shownInTree(const eng::Node* n) {
  for (; n; n = n->parent())
    if (!n->isVisible()) return false;
  return true;
}

Placed place(const Text* t, const eng::Affine& world, Rect box, const std::string& what) {
  Rect b = t->textBounds();
  Rect own(0, 0, t->contentSize().width, t->contentSize().height);
  return {what + " \"" + t->drawnString() + "\"", bound(world, b), box, !inside(b, own), t->isCut()};
}

class TextFit : public ::testing::TestWithParam<Screen> {
 protected:
  void SetUp() override {
    const Screen& s = GetParam();
    flows::endSession();  // another test's session may have another screen
    auto& session = flows::session(s.w, s.h, s.dpi);
    if (!session.driver || !session.driver->editorUp()) GTEST_SKIP() << "the headless application did not start";
    win_ = eng::Stage::instance().windowSize();
    broken_ = eng::test::freshDir("textfit") + "broken.jpg";
    FILE* f = fopen(broken_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("not a photo", f);
    fclose(f);
    photo_ = flows::writeTestPhoto("textfit.jpg", 800, 600);
    surface_ = eng::Stage::instance().surface();
    eng::Stage::instance().setSurface(nullptr);  // frames draw nothing until look()
  }
  void TearDown() override {
    if (surface_) eng::Stage::instance().setSurface(surface_);
    KVTLanguageStore::loadLanguages("en", "US");
    flows::endSession();
  }
  HeadlessHost& host() { return *flows::session().host; }
  EditorDriver& driver() { return *flows::session().driver; }
  FixItems* items() { return ProcessImage::instance()->fixItems; }
  Rect window() const { return Rect(0, 0, win_.width, win_.height); }

  // One frame, drawn: what the checks and the screenshots read.
  void look() {
    eng::Stage::instance().setSurface(surface_);
    host().frames(1);
    eng::Stage::instance().setSurface(nullptr);
  }
  // `seconds` of frames, the last of them drawn.
  void settle(double seconds) {
    host().frames(std::max(0, int(std::lround(seconds * 60.0)) - 1));
    look();
  }

  // The language as a fresh launch would show it: the store, the names the
  // catalogue took from it, the captions the editor made from it.
  void switchTo(const Language& l) {
    lang_ = std::string(l.code) + "-" + l.region;
    KVTLanguageStore::loadLanguages(l.code, l.region);
    for (auto* g : items()->groups) g->name = _(g->id);
    for (auto* s : items()->sets) s->name = _(s->id);
    for (auto* i : items()->items) i->name = _(i->id);
    const std::pair<eng::ui::Button*, const char*> captions[] = {{fixScene->buttonOpen, "idOpen"},
                                                                 {fixScene->buttonHistory, "idHistory"},
                                                                 {fixScene->buttonEffects, "idEffects"},
                                                                 {fixScene->buttonCompare, "idCompare"},
                                                                 {fixScene->buttonSave, "idSave"}};
    for (const auto& [button, id] : captions)
      if (auto* t = dynamic_cast<Text*>(button->childByName("btnText"))) t->setString(_(id));
    fixScene->onScreenSizeChange();
  }

  // The bottom captions, the history count and the shown slider labels.
  std::vector<Placed> mainTexts() {
    std::vector<Placed> out;
    float s = fixScene->buttonSize.width;
    for (eng::ui::Button* b : {fixScene->buttonOpen, fixScene->buttonHistory, fixScene->buttonEffects,
                               fixScene->buttonCompare, fixScene->buttonSave}) {
      auto* t = dynamic_cast<Text*>(b->childByName("btnText"));
      if (!t || !shownInTree(t)) continue;
      // Its slot, from the bottom edge up to where it hangs from the button.
      Rect pic = worldRect(b);
      float cx = pic.minX() + pic.size.width * 0.5f;
      Rect slot(cx - s * 0.5f, 0, s, pic.minY() + KVTLayer::DP(7));
      out.push_back(place(t, t->nodeToWorldTransform(), slot, "caption"));
    }
    out.push_back(place(fixScene->historyBadge, fixScene->historyBadge->nodeToWorldTransform(), window(), "badge"));
    for (KVTSlider* slider : fixScene->sliders) {
      auto* t = dynamic_cast<Text*>(slider->childByTag(111));
      if (!shownInTree(slider) || !t) continue;
      out.push_back(place(t, t->nodeToWorldTransform(), worldRect(slider), "slider label"));
    }
    return out;
  }

  // Every text of the open list: each keeps to its tile, cell or header.
  std::vector<Placed> listTexts(KVTList* list) {
    std::vector<Placed> out;
    std::vector<const eng::Node*> stack(list->listView->items().begin(), list->listView->items().end());
    while (!stack.empty()) {
      const eng::Node* n = stack.back();
      stack.pop_back();
      for (const eng::Node* c : n->children()) stack.push_back(c);
      auto* t = dynamic_cast<const Text*>(n);
      if (!t || t->string().empty()) continue;
      const eng::Node* box = t->parent();
      while (box && !dynamic_cast<const eng::ui::Layout*>(box)) box = box->parent();
      out.push_back(place(t, t->nodeToWorldTransform(), box ? worldRect(box) : window(), "list text"));
    }
    return out;
  }

  // The dialog's message (within the dialog's width) and button titles.
  std::vector<Placed> dialogTexts() {
    std::vector<Placed> out;
    float width = std::min(KVTLayer::DP(450), 0.8f * win_.width);
    Rect column(win_.width * 0.5f - width * 0.5f, 0, width, win_.height);
    if (dialog->messageText)
      out.push_back(place(dialog->messageText, dialog->messageText->nodeToWorldTransform(), column, "message"));
    for (eng::ui::Button* b : dialog->buttons) {
      Text* t = b->titleRenderer();
      if (!t) continue;
      out.push_back(place(t, b->nodeToWorldTransform() * t->nodeToParentTransform(), worldRect(b), "button title"));
    }
    return out;
  }

  std::vector<Rect> sliderRects() {
    std::vector<Rect> out;
    for (KVTSlider* s : fixScene->sliders)
      if (shownInTree(s)) out.push_back(worldRect(s));
    return out;
  }

  void check(const std::vector<Placed>& texts, const std::string& where, bool inWindow = true) {
    std::string at = lang_ + " " + GetParam().tag + " " + where + ": ";
    for (size_t i = 0; i < texts.size(); ++i) {
      const Placed& p = texts[i];
      EXPECT_TRUE(inside(p.lines, p.box)) << at << p.what << " at " << describe(p.lines) << " leaves its box "
                                          << describe(p.box);
      EXPECT_FALSE(p.cutByItsBitmap) << at << p.what << " is cut off by its own box";
      // Shrinking and wrapping are enough for every text at these screens.
      EXPECT_FALSE(p.ellipsis) << at << p.what << " needed an ellipsis";
      if (inWindow) {
        EXPECT_TRUE(inside(p.lines, window())) << at << p.what << " runs off the screen";
      }
      for (size_t j = i + 1; j < texts.size(); ++j)
        EXPECT_FALSE(overlap(p.lines, texts[j].lines)) << at << p.what << " runs into " << texts[j].what;
    }
  }

  void clear(const std::vector<Rect>& rects, const std::vector<Rect>& of, const std::string& what,
             const std::string& ofWhat = "a slider") {
    for (const Rect& r : rects)
      for (const Rect& o : of)
        EXPECT_FALSE(overlap(r, o)) << lang_ << " " << GetParam().tag << ": " << what << " " << describe(r)
                                    << " overlaps " << ofWhat << " " << describe(o);
  }

  // The sliders of the selected set as they stand once popped in.
  void showSlidersAtOnce() {
    fixScene->showSliders(true);
    for (KVTSlider* s : fixScene->sliders) {
      s->stopAllActions();
      s->setScale(fixScene->sliderScaleX, fixScene->sliderScaleY);
    }
  }

  // Each item at whichever of its values gives the longest label.
  void longestLabels() {
    for (auto* item : items()->items) {
      std::string longest;
      float best = item->defaultValue;
      for (float v : {0.0f, 0.5f, 1.0f}) {
        item->value = item->doSnap(v);
        if (item->displayValue().size() > longest.size()) longest = item->displayValue(), best = item->value;
      }
      item->value = best;
    }
  }

  eng::Image shot(const std::string& what) {
    std::string path = eng::test::outputPath("textfit_" + lang_ + "_" + GetParam().tag + "_" + what + ".png");
    host().screenshot(path);
    eng::Image img;
    img.initWithFile(path);
    return img;
  }
  // Ink of a white caption over the dark backdrop at (x, y up).
  bool brightAt(const eng::Image& img, float x, float yUp) {
    int px = std::clamp(int(x), 0, img.width() - 1), py = std::clamp(int(win_.height - 1 - yUp), 0, img.height() - 1);
    const uint8_t* p = eng::test::pixel(img, px, py);
    return std::max({p[0], p[1], p[2]}) > 150;
  }

  eng::Size win_;
  eng::Surface* surface_ = nullptr;  // the session's, while frames are not drawn
  std::string lang_, broken_, photo_;
};

TEST_P(TextFit, EveryTextFitsItsPlaceInEveryLanguage) {
  FixItems::Set* biggest = nullptr;
  for (auto* s : items()->sets)
    if (!biggest || s->items.size() > biggest->items.size()) biggest = s;
  for (const Language& l : kLanguages) {
    switchTo(l);
    longestLabels();

    // The editor with each set on the sliders.
    for (auto* set : items()->sets) {
      ProcessImage::instance()->selectedSet = set;
      showSlidersAtOnce();
      check(mainTexts(), "editor with " + set->id);
    }

    // Pixels: no caption ink on the borders between slots, nor at the
    // screen's edges ("Vergleichen" into "Speichern", "Сохранить" off the edge).
    if (lang_ == "de-DE" || lang_ == "ru-RU") {
      look();
      eng::Image img = shot("editor");
      float s = fixScene->buttonSize.width, x0 = fixScene->firstButtonPosition.x - s * 0.5f;
      Rect pic = worldRect(fixScene->buttonOpen);
      for (int k = 0; k <= 5; ++k) {
        float x = std::clamp(x0 + float(k) * s, 0.0f, win_.width - 1);
        int ink = 0;
        for (float y = 0; y < pic.minY(); ++y) ink += brightAt(img, x, y) || brightAt(img, x + 1, y);
        EXPECT_EQ(ink, 0) << lang_ << " " << GetParam().tag << ": caption ink on the border " << k << " at x " << x;
      }
    }

    // The compare label while compare is held, with the biggest set up.
    ProcessImage::instance()->selectedSet = biggest;
    showSlidersAtOnce();
    Vec2 compare = driver().pixelsOf(fixScene->buttonCompare);
    host().touchDown(1, compare);
    settle(0.35);  // slid and faded in
    ASSERT_NE(toast->label, nullptr);
    {
      std::vector<Placed> texts = mainTexts();
      texts.push_back(place(toast->label, toast->label->nodeToWorldTransform(), window(), "compare label"));
      check(texts, "compare held");
      clear({texts.back().lines}, sliderRects(), "the compare label");
      clear({texts.back().lines}, {worldRect(fixScene->buttonCompare)}, "the compare label", "its button");
    }
    if (lang_ == "de-DE" || lang_ == "ru-RU") shot("compare");
    host().touchUp(1, compare);
    settle(0.3);  // compare takes touches again

    // The adjustment menu.
    ASSERT_TRUE(driver().pressButton(FixScene::kTagEffects));
    settle(0.3);  // open
    ASSERT_TRUE(kvt_list->shown);
    check(listTexts(kvt_list), "menu", false);
    if (lang_ == "de-DE" && GetParam().w == 1080) {
      // Pixels: the title of a tile keeps clear of the tile's top edge and of
      // the body (a title wrapped in its one-line box is cut at both).
      eng::Image img = shot("menu");
      int checked = 0;
      for (const Placed& p : listTexts(kvt_list)) {
        if (p.what.find("Verwacklung entfernen\"") == std::string::npos || p.box.maxY() > win_.height) continue;
        if (p.lines.maxY() < p.box.maxY() - KVTLayer::DP(40)) continue;  // the body's entry, not the title
        ++checked;
        int ink = 0;
        for (float x = p.box.minX() + 2; x < p.box.maxX() - 2; ++x) {
          const uint8_t* q = eng::test::pixel(img, int(x), int(win_.height - 1 - (p.box.maxY() - 2)));
          ink += std::max({q[0], q[1], q[2]}) < 100;
        }
        EXPECT_EQ(ink, 0) << "ink along the top of the tile: the title is cut off";
      }
      EXPECT_EQ(checked, 1) << "the tile is not in sight";
    }
    kvt_list->close();
    settle(0.2);

    // The history with every item changed.
    for (auto* item : items()->items)
      if (!item->updated()) item->value = item->doSnap(item->defaultValue > 0.5f ? 0.0f : 1.0f);
    fixScene->showSliders(true);
    ASSERT_TRUE(driver().pressButton(FixScene::kTagHistory));
    settle(0.3);
    ASSERT_TRUE(undo_list->shown);
    check(listTexts(undo_list), "history", false);
    undo_list->close();
    settle(0.2);

    // The dialogs, over the biggest set of sliders.
    ProcessImage::instance()->selectedSet = biggest;
    showSlidersAtOnce();
    struct Shown {
      const char* what;
      const char* file;
      void (*show)();
    } dialogs[] = {
        {"saved", "saved", [] { fixScene->onSaved("content://media/external/images/media/7"); }},
        {"save failed", "failed", [] { fixScene->onSaved(""); }},
        // A desktop's: the file named under the home folder, and Show in folder.
        {"saved on a desktop", "saved_desktop",
         [] {
           FixScene::offerShowInFolder = true;
           const char* home = std::getenv("HOME");
           fixScene->onSaved(std::string("file://") + (home ? home : "/home/ann") + "/Pictures/Kivent/20261223_104502.jpg");
           FixScene::offerShowInFolder = false;
         }},
        // Closing the window with an edit not saved.
        {"close question", "close",
         [] {
           idFillLight->value = 0.7f;
           editor::askBeforeClosing([] {});
         }},
    };
    for (const Shown& d : dialogs) {
      d.show();  // the next show replaces it at once
      settle(0.27);  // slid in
      if (lang_ == "de-DE" || lang_ == "ru-RU") shot(std::string("dialog_") + d.file);
      std::vector<Placed> texts = dialogTexts();
      check(texts, d.what);
      std::vector<Rect> buttons;
      for (eng::ui::Button* b : dialog->buttons) buttons.push_back(worldRect(b));
      clear(buttons, sliderRects(), std::string("a button of the ") + d.what + " dialog");
    }
    // A shown dialog takes every touch: close it before the next button.
    dialog->close(KVTDialog::Mode::Default);
    settle(0.3);
    ASSERT_TRUE(driver().pressButton(FixScene::kTagInfo));
    settle(0.27);
    check(dialogTexts(), "about");
    dialog->close(KVTDialog::Mode::Default);
    settle(0.3);
    // A photo that does not decode: the load-failed dialog.
    host().answerPickerWith(broken_);
    ASSERT_TRUE(driver().pressButton(FixScene::kTagOpen));
    settle(0.4);
    ASSERT_TRUE(dialog->shown);
    check(dialogTexts(), "load failed");
    ASSERT_TRUE(driver().tapDialogButton(0));
    settle(0.3);
    // And a photo that does, for the next language.
    host().answerPickerWith(photo_);
    ASSERT_TRUE(driver().pressButton(FixScene::kTagOpen));
    ASSERT_TRUE(host().waitUntil([] { return kvt_wait_obj->showCount == 0; }, 10));
    settle(0.2);

    for (auto* item : items()->items) item->value = item->doSnap(item->defaultValue);
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, TextFit,
                         ::testing::Values(Screen{1080, 1920, 480, "phone"}, Screen{1536, 2048, 320, "tablet"},
                                           Screen{1920, 1080, 160, "desktop"}),
                         [](const ::testing::TestParamInfo<Screen>& i) { return std::string(i.param.tag); });

}  // namespace
