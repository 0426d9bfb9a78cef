// The editor end to end through the headless host: real scene, real touches
// on the widgets where they are drawn, real files, screenshots. The tests
// share a session while it is idle on the phone's screen (a fresh one is
// launched when it is not), and each sets up the photo and adjustments it
// needs, so any of them runs alone, in a subset or in any order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <string>

#include "bridge/os_support.h"
#include "editor/editor_globals.h"
#include "editor/fix_scene.h"
#include "editor/live_preview.h"
#include "zoom/pinch_zoom.h"
#include "engine/config.h"
#include "engine/stage.h"
#include "engine/touch.h"
#include "engine/log.h"
#include "gpu/gpu_state.h"
#include "gpu/process_image.h"
#include "i18n/language_store.h"
#include "model/catalogue.h"
#include "tests/flows/flow_session.h"
#include "tests/support/gl_test.h"
#include "widgets/kvt_dialog.h"
#include "widgets/kvt_list.h"

namespace {

using flows::analyticsLines;
using flows::findRecord;
using flows::session;

// These helpers go through session() on each call, so they keep working after a test has ended one
// session and launched another. A reference kept from host() or driver() would not follow that
// change.
HeadlessHost& host() { return *session().host; }
EditorDriver& driver() { return *session().driver; }
ProcessImage* engine() { return ProcessImage::instance(); }

// A slot without a label gives an empty string, so a comparison fails with a message instead of
// crashing on a null pointer.
std::string labelOf(int slot) {
  auto* t = dynamic_cast<eng::ui::Text*>(fixScene->sliders[slot]->childByTag(111));
  return t ? t->string() : "";
}

// Where the layout puts the zoom-in button for the current window.
eng::Vec2 zoomInHome() {
  eng::Size v = eng::Stage::instance().visibleSize();
  // Repeats the layout's formula on purpose, so that a button left partway through its slide is
  // noticed. The height part is two thirds of the window, 1280 of 1920, before the offset.
  return {v.width - fixScene->buttonZoomIn->contentSize().width + KVTLayer::DP(20),
          (v.height + v.height) / 3 + KVTLayer::DP(35)};
}

// The controls a choice from a popup must bring back: the sliders of the
// chosen set at full size, Effects in its slot and both zoom buttons home.
void expectControlsUp(FixItems::Set* set, const std::string& row) {
  // A fatal failure leaves only this helper; the caller carries on with its next row.
  ASSERT_EQ(engine()->selectedSet, set) << row;
  EXPECT_TRUE(fixScene->slidersShown) << row;
  int n = int(set->items.size());
  for (int i = 0; i < FixScene::kSliderCount; ++i) {
    KVTSlider* s = fixScene->sliders[i];
    // A set fills the slots from the end. With seven slots and four items, 0 to 2 are hidden and 3
    // to 6 shown.
    EXPECT_EQ(s->isVisible(), i >= FixScene::kSliderCount - n) << row << " slot " << i;
    if (s->isVisible()) {
      // A slider whose pop-in was interrupted would be visible but at the wrong scale.
      EXPECT_FLOAT_EQ(s->scaleX(), fixScene->sliderScaleX) << row << " slot " << i;
    }
  }
  eng::ui::Button* fx = fixScene->buttonEffects;
  EXPECT_TRUE(fx->isVisible()) << row;
  EXPECT_TRUE(fx->isEnabled()) << row;
  // History is the reference for the height of the bottom bar, so Effects is in its slot when both
  // have the same y.
  EXPECT_FLOAT_EQ(fx->position().y, fixScene->buttonHistory->position().y) << row;
  for (eng::ui::Button* z : {fixScene->buttonZoomIn, fixScene->buttonZoomOut}) {
    EXPECT_TRUE(z->isVisible()) << row;
    EXPECT_TRUE(z->isEnabled()) << row;
  }
  EXPECT_FLOAT_EQ(fixScene->buttonZoomIn->position().x, zoomInHome().x) << row;
  EXPECT_FLOAT_EQ(fixScene->buttonZoomIn->position().y, zoomInHome().y) << row;
  EXPECT_TRUE(fixScene->buttonHistory->isEnabled()) << row;
}

bool fileExists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// The lights (fill light in slot 3) on the sliders, popped in.
void showLights() {
  // The tests address fill light by slot number, which holds only while the lights are the first
  // set.
  ASSERT_EQ(engine()->fixItems->sets[0]->id, "idLights");
  engine()->selectedSet = engine()->fixItems->sets[0];
  fixScene->showSliders(true);
  // Gives the sliders time to finish popping in, so that a drag finds the thumb at its final
  // place.
  host().wait(0.3);
}

// A photo of the user's just opened: every value at its default and a new
// history, the lights on the sliders.
void openFreshPhoto(const std::string& name = "fresh.jpg", int width = 1600, int height = 1200) {
  // The answer must be in place before the button is pressed, because the press is what asks the
  // picker.
  host().answerPickerWith(flows::writeTestPhoto(name, width, height));
  ASSERT_TRUE(driver().pressButton(FixScene::kTagOpen));
  host().wait(0.5);
  ASSERT_NE(os.loadedImage, nullptr);
  // An older photo may still be loaded at this point; the width shows that the new one has
  // replaced it. Tests that rely on this need a size different from the photo before.
  ASSERT_EQ(os.loadedImage->width(), width);
  ASSERT_TRUE(fixScene->buttonSave->isEnabled());
  showLights();
}

// A photo that can be adjusted and saved: the one open if there is one (the
// bundled photo of a launch, or what an earlier test left), else a fresh one.
void ensurePhoto() {
  // Save or Effects being disabled means that the placeholder of a failed open is showing, which
  // counts as having no photo.
  if (!os.loadedImage || !fixScene->buttonSave->isEnabled() || !fixScene->buttonEffects->isEnabled())
    openFreshPhoto();
}

// An adjustment made by hand, so that history and compare have something
// to show: fill light dragged to 70 unless something is changed already.
void ensureAdjusted() {
  // A fatal failure in a helper does not stop its caller, so the helpers are wrapped like this
  // wherever the following steps need their result.
  ASSERT_NO_FATAL_FAILURE(ensurePhoto());
  // Any changed item is enough. The caller must not expect fill light in particular to be the one.
  if (!engine()->fixItems->getUpdatedItems(false).empty()) return;
  ASSERT_NO_FATAL_FAILURE(showLights());
  ASSERT_TRUE(driver().dragSlider(3, 70)) << driver().lastError();
  host().wait(0.3);
}

class EditorFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Asks for a session that is idle, which may launch a new one. Without a running editor the
    // tests are skipped, not failed.
    auto& s = flows::idleSession();
    if (!s.driver || !driver().editorUp()) GTEST_SKIP() << "the headless application did not start";
  }
};

TEST_F(EditorFlow, LaunchShowsTheEditorWithHistoryAndCompareDisabled) {
  // Only a new launch shows the initial state; a session that another test has used is ended and
  // started again.
  if (!flows::justLaunched()) {
    flows::endSession();
    ASSERT_TRUE(session().driver && driver().editorUp());
  }
  ASSERT_NE(fixScene, nullptr);
  EXPECT_TRUE(FixScene::sceneLoaded);
  EXPECT_EQ(fixScene->buttonHistory->opacity(), 80);
  EXPECT_EQ(fixScene->buttonCompare->opacity(), 80);
  EXPECT_FALSE(fixScene->buttonHistory->isEnabled());
  for (auto* b : {fixScene->buttonOpen, fixScene->buttonSave, fixScene->buttonEffects, fixScene->buttonInfo})
    EXPECT_EQ(b->opacity(), 255);
  // The wait display is counted up and down. Zero at the end of a flow means that each show has
  // had its hide.
  EXPECT_EQ(kvt_wait_obj->showCount, 0);
  auto lines = analyticsLines();
  EXPECT_GE(findRecord(lines, {"\"host\"", "gai_event", "\"UI\"", "\"Launch\""}), 0);
  host().screenshot(eng::test::outputPath("flow_launch_1080x1920.png"));
}

TEST_F(EditorFlow, OpeningAPhotoSetsItUpWithDefaults) {
  std::string photo = flows::writeTestPhoto("open.jpg", 1600, 1200);
  idExposure->value = 0.8f;  // a leftover adjustment the open must reset
  // Queues the photo first, then the button asks for it, so the test takes the same route as a
  // user with the real picker.
  host().answerPickerWith(photo);
  ASSERT_TRUE(driver().pressButton(FixScene::kTagOpen));
  host().wait(0.5);
  ASSERT_NE(os.loadedImage, nullptr);
  EXPECT_EQ(os.loadedImage->width(), 1600);
  // The longer side of the photo, here its width.
  EXPECT_EQ(os.maxSide, 1600);
  EXPECT_FLOAT_EQ(idExposure->value, idExposure->defaultValue);
  EXPECT_EQ(imageTexture->pixelWidth(), 1600);
  EXPECT_EQ(kvt_wait_obj->showCount, 0);
  auto lines = analyticsLines();
  int open = findRecord(lines, {"gai_event", "\"ButtonOpen\""});
  EXPECT_GE(open, 0);
  // The search starts at the button's record, so a record of an earlier open in the shared session
  // cannot satisfy it.
  EXPECT_GT(findRecord(lines, {"gai_event", "\"ImageOpened\""}, open), open);
  EXPECT_GE(findRecord(lines, {"gai_timing", "\"Open\""}, open), 0);
}

TEST_F(EditorFlow, ASliderDragRunsOneExecutionAfterTheRelease) {
  // From a photo with every value at its default. The lights set fills the
  // lowest four slots: fill light is slot 3.
  if (!engine()->fixItems->getUpdatedItems(false).empty()) {
    ASSERT_NO_FATAL_FAILURE(openFreshPhoto());
  }
  ASSERT_NO_FATAL_FAILURE(ensurePhoto());
  ASSERT_NO_FATAL_FAILURE(showLights());
  // Started after the photo and the sliders are up, so that executions caused by the set-up are
  // not counted.
  eng::LogCapture log;
  ASSERT_TRUE(driver().dragSlider(3, 70));
  EXPECT_EQ(log.count("Base Execute Called"), 0) << "processing started during the drag";
  host().wait(0.2);
  // All the moves of the drag together cost one execution. More would mean that intermediate
  // values were processed as well.
  EXPECT_EQ(log.count("Base Execute Called"), 1);
  EXPECT_FLOAT_EQ(idFillLight->value, 0.70f);
  // The label shows the distance from the default in hundredths: 0.70 against 0.50 is +20. The
  // analytics record below carries the same 20.
  EXPECT_EQ(labelOf(3), idFillLight->name + " +20");
  EXPECT_EQ(fixScene->sliders[3]->percent(), 70);
  EXPECT_TRUE(idFillLight->updated());
  EXPECT_EQ(kvt_wait_obj->showCount, 0);
  EXPECT_EQ(fixScene->buttonHistory->opacity(), 255);
  EXPECT_EQ(fixScene->historyBadge->string(), "1");
  auto lines = analyticsLines();
  EXPECT_GE(findRecord(lines, {"gai_event", "\"SliderMoveEnd\"", "\"idFillLight\"", "20"}), 0);
}

TEST_F(EditorFlow, ADragEndsOnTheValueItsLabelShowed) {
  ASSERT_NO_FATAL_FAILURE(ensurePhoto());
  // Rows where the thumb used to be one percent short of the value: the
  // release then read it back a step lower.
  struct Row {
    const char* set;
    int slot;
    // The address of the global pointer, which is followed only when the row runs.
    FixItems::Item** item;
    float start;
    int drag;
    float expected;
    const char* label;
  } rows[] = {{"idLights", 4, &idShadows, 0.5f, 35, 0.35f, " -15"},
              {"idLights", 5, &idHighlights, 0.5f, 29, 0.29f, " -21"},
              // Half speed within 0.15 of the start: 0.30 -> 40 gives 0.35.
              {"idVibrance", 4, &idVibrance, 0.30f, 40, 0.35f, " +35"}};
  for (const Row& r : rows) {
    for (auto* set : engine()->fixItems->sets)
      if (set->id == r.set) engine()->selectedSet = set;
    (*r.item)->value = r.start;
    // The value was written straight into the item, so the sliders must be shown again to put the
    // thumb at that start. The drag begins from the thumb.
    fixScene->showSliders(true);
    host().wait(0.3);
    ASSERT_TRUE(driver().dragSlider(r.slot, r.drag)) << driver().lastError();
    host().wait(0.2);
    FixItems::Item* item = *r.item;
    EXPECT_FLOAT_EQ(item->value, r.expected) << item->id;
    EXPECT_EQ(labelOf(r.slot), item->name + r.label) << item->id;
    // Rounded, because a product such as 0.35 * 100 can land just under the whole number and a
    // plain cast would then lose one percent.
    EXPECT_EQ(fixScene->sliders[r.slot]->percent(), int(std::lround(r.expected * 100))) << item->id;
  }
  EXPECT_EQ(kvt_wait_obj->showCount, 0);
}

// A touch taken away mid-drag puts the value, its label, thumb and badge
// and the displayed photo back as they were. The photo is processed only
// when it followed the thumb (live preview, for a set that is cheap on
// this machine), even if the set turned slow before the touch ended: both
// ways are taken here, whatever the machine's speed.
TEST_F(EditorFlow, ACancelledSliderTouchPutsEverythingBack) {
  ASSERT_NO_FATAL_FAILURE(ensurePhoto());
  engine()->selectedSet = engine()->fixItems->sets[0];  // the lights: fill light in slot 3
  fixScene->showSliders(true);
  host().wait(0.3);
  ASSERT_TRUE(driver().dragSlider(3, 70));
  host().wait(0.2);
  float value = idFillLight->value;
  std::string label = labelOf(3);
  int percent = fixScene->sliders[3]->percent();
  std::unique_ptr<eng::Image> before(engine()->getImage());
  KVTSlider* s = fixScene->sliders[3];
  const std::string budget = std::to_string(LivePreview::budgetMs());
  struct Mode {
    const char* budgetMs;  // editor.live_preview_ms
    bool followsThumb;
  } modes[] = {{"0", false}, {"100000", true}};
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.budgetMs);
    eng::config::set("editor.live_preview_ms", mode.budgetMs);
    eng::LogCapture log;
    // The finger goes down on the thumb, drags to 92, back to 90, and the
    // touch is taken away.
    eng::Size cs = s->contentSize();
    eng::Vec2 from = host().toPixels(s->convertToWorldSpace({cs.width * 0.7f, cs.height * 0.5f}));
    eng::Vec2 to = host().toPixels(s->convertToWorldSpace({cs.width * 0.92f, cs.height * 0.5f}));
    host().touchDown(0, from);
    host().frames(1);
    for (int i = 1; i <= 6; ++i) {
      host().touchMove(0, from + (to - from) * (float(i) / 6));
      host().frames(1);
    }
    ASSERT_GT(idFillLight->value, value + 0.1f) << "the drag did not move the value";
    // The set turns slow before the end: the last move is not followed.
    eng::config::set("editor.live_preview_ms", "0");
    host().touchMove(0, from + (to - from) * 0.9f);
    host().frames(2);
    host().touchCancel(0, to);
    host().wait(0.3);
    EXPECT_FLOAT_EQ(idFillLight->value, value);
    EXPECT_EQ(labelOf(3), label);
    EXPECT_EQ(s->percent(), percent);
    EXPECT_EQ(fixScene->historyBadge->string(), engine()->fixItems->getUpdatedCount());
    EXPECT_EQ(log.count("Base Execute Called") > 0, mode.followsThumb);
    std::unique_ptr<eng::Image> shown(engine()->getImage());
    EXPECT_EQ(eng::test::compareImages(*before, *shown, 0).maxDiff, 0) << "the photo shows the dragged value";
    EXPECT_EQ(kvt_wait_obj->showCount, 0);
  }
  eng::config::set("editor.live_preview_ms", budget);
  // The image still matches the slider: a fresh execution gives the same picture.
  engine()->execute();
  std::unique_ptr<eng::Image> after(engine()->getImage());
  EXPECT_EQ(eng::test::compareImages(*before, *after, 0).maxDiff, 0);
}

TEST_F(EditorFlow, AQuickChoiceFromAPopupBringsEveryControlBack) {
  ASSERT_NO_FATAL_FAILURE(ensurePhoto());
  FixItems::Set* lights = engine()->fixItems->sets[0];
  FixItems::Set* vibrance = nullptr;
  for (auto* set : engine()->fixItems->sets)
    if (set->id == "idVibrance") vibrance = set;
  ASSERT_NE(vibrance, nullptr);
  // History needs a changed adjustment.
  engine()->selectedSet = lights;
  fixScene->showSliders(true);
  host().wait(0.3);
  // The photo may come from an earlier test with fill light already changed; only otherwise is it
  // dragged here.
  if (!idFillLight->updated()) {
    ASSERT_TRUE(driver().dragSlider(3, 70));
  }
  host().wait(0.3);
  ASSERT_TRUE(fixScene->buttonHistory->isEnabled());

  // Choosing at different moments after the opening catches its animations at different stages.
  // With two popups, each with and without rotation, this makes twenty cases.
  const double delays[] = {0, 0.05, 0.1, 0.2, 0.3};
  for (bool history : {false, true}) {
    for (bool rotate : {false, true}) {
      for (double delay : delays) {
        std::string row = std::string(history ? "history" : "menu") + (rotate ? " rotated" : "") + " after " +
                          std::to_string(delay) + " s";
        // Start from the other set, so the choice shows a change.
        engine()->selectedSet = history ? vibrance : lights;
        fixScene->showSliders(true);
        host().wait(0.4);
        ASSERT_TRUE(driver().pressButton(history ? FixScene::kTagHistory : FixScene::kTagEffects)) << row;
        KVTList* popup = history ? undo_list : kvt_list;
        ASSERT_TRUE(popup->shown) << row;
        // With a delay of 0 the test adds no wait between the press and the tap.
        if (delay > 0) host().wait(delay);
        bool tapped = history ? driver().tapHistoryEntry(0) : driver().tapMenuSet("idVibrance");
        ASSERT_TRUE(tapped) << row << ": " << driver().lastError();
        // A layout pass while the hides of the opening may still be pending.
        if (rotate) host().resize(1920, 1080);
        host().wait(0.6);
        ASSERT_FALSE(popup->shown) << row << ": the tap did not choose";
        // The first history entry is fill light, so choosing it must select the set that owns it.
        // The menu rows choose vibrance by name.
        FixItems::Set* chosen = history ? idFillLight->set : vibrance;
        expectControlsUp(chosen, row);
        if (rotate) {
          // Turning back is another layout pass, and it must leave the controls at home as well.
          // It also returns the session to portrait for the next row.
          host().resize(1080, 1920);
          host().wait(0.4);
          expectControlsUp(chosen, row + ", turned back");
        }
      }
    }
  }
}

TEST_F(EditorFlow, CaptionsActExactlyWhenTheirButtonsDo) {
  eng::ui::Button* buttons[] = {fixScene->buttonOpen, fixScene->buttonHistory, fixScene->buttonEffects,
                                fixScene->buttonCompare, fixScene->buttonSave};
  // Compares each caption with its button as it is at that moment, without saying which state is
  // right. A failed ASSERT in here leaves only the lambda.
  auto expectCaptionsFollow = [&](const std::string& rule) {
    for (eng::ui::Button* b : buttons) {
      auto* caption = dynamic_cast<eng::ui::Widget*>(b->childByName("btnText"));
      ASSERT_NE(caption, nullptr) << rule;
      EXPECT_EQ(caption->isEnabled(), b->isEnabled()) << rule << ", tag " << b->tag();
    }
  };
  expectCaptionsFollow("idle");
  fixScene->hideBottomButton(true);
  // Two frames stop partway through the slide, where button and caption could differ although both
  // ends of the animation are correct.
  host().frames(2);
  expectCaptionsFollow("bar sliding away");
  host().wait(0.3);
  expectCaptionsFollow("bar away");
  fixScene->showBottomButton(true);
  host().frames(2);
  expectCaptionsFollow("bar sliding in");
  host().wait(0.3);
  expectCaptionsFollow("bar up");
  eng::Vec2 compare = driver().pixelsOf(fixScene->buttonCompare);
  host().touchDown(0, compare);
  host().frames(1);
  host().touchUp(0, compare);
  // Compare is disabled for a short time after its release, and its caption has to follow into
  // that state too. The 0.4 s wait below lets it end.
  host().frames(2);
  expectCaptionsFollow("compare released");
  host().wait(0.4);
  fixScene->disableButtons();
  expectCaptionsFollow("disableButtons");
  fixScene->enableButtons();
  expectCaptionsFollow("enableButtons");

  // After a failed open only open and info act: the word "Save" under the
  // disabled button must not save the placeholder.
  std::string bad = eng::test::freshDir("flow-caption") + "broken.jpg";
  {
    FILE* f = fopen(bad.c_str(), "wb");
    // The file begins like a JPEG, but nothing that could be decoded follows, so the open fails at
    // decoding and not because the file is missing.
    fputs("\xFF\xD8 not a photo", f);
    fclose(f);
  }
  host().answerPickerWith(bad);
  ASSERT_TRUE(driver().pressButton(FixScene::kTagOpen));
  host().wait(0.6);
  expectCaptionsFollow("failed open");
  ASSERT_TRUE(driver().tapDialogButton(0));
  host().wait(0.6);
  ASSERT_FALSE(dialog->shown);
  // Both counts are taken before the taps. The session is shared, so only what is added after them
  // belongs to this test.
  size_t saved = host().galleryPaths().size();
  int events = int(analyticsLines().size());
  for (eng::ui::Button* b : {fixScene->buttonSave, fixScene->buttonEffects, fixScene->buttonHistory,
                             fixScene->buttonCompare}) {
    // Aims at the caption and not at the middle of the button, because the caption is a widget
    // that can take a touch by itself.
    host().tap(driver().pixelsOf(b->childByName("btnText")));
    host().wait(0.5);
  }
  // A save that was started by mistake could still be running. Waiting for it keeps the count
  // below from being read too early.
  host().waitUntil([] { return os.activeSaves() == 0; }, 5);
  EXPECT_EQ(host().galleryPaths().size(), saved) << "the placeholder was saved";
  EXPECT_FALSE(dialog->shown) << "a dialog opened from a disabled caption";
  // On screen: after a launch `shown` stays set with the list's frame hidden.
  EXPECT_FALSE(kvt_list->shown && kvt_list->container->isVisible()) << "the menu opened from a disabled caption";
  auto lines = analyticsLines();
  // A negative result means that no such record was found from the given position on.
  EXPECT_LT(findRecord(lines, {"gai_event", "\"ButtonSave\""}, events), 0);
  EXPECT_LT(findRecord(lines, {"gai_event", "\"ButtonFix\""}, events), 0);
  // A real photo makes them act again.
  host().answerPickerWith(flows::writeTestPhoto("after-caption.jpg", 1600, 1200));
  ASSERT_TRUE(driver().pressButton(FixScene::kTagOpen));
  host().wait(0.6);
  expectCaptionsFollow("opened again");
  EXPECT_TRUE(fixScene->buttonSave->childByName("btnText") &&
              static_cast<eng::ui::Widget*>(fixScene->buttonSave->childByName("btnText"))->isEnabled());
}

TEST_F(EditorFlow, TheMenuChoosesASetAndTheSlidersFollow) {
  ASSERT_NO_FATAL_FAILURE(ensurePhoto());
  ASSERT_TRUE(driver().pressButton(FixScene::kTagEffects));
  // The tap needs the list in its final place, so the opening animation is allowed to end.
  host().wait(0.4);
  ASSERT_TRUE(kvt_list->shown);
  host().screenshot(eng::test::outputPath("flow_menu_1080x1920.png"));
  ASSERT_TRUE(driver().tapMenuSet("idExposure"));
  host().wait(0.5);
  EXPECT_FALSE(kvt_list->shown);
  ASSERT_NE(engine()->selectedSet, nullptr);
  EXPECT_EQ(engine()->selectedSet->id, "idExposure");
  // Four items: slots 3 to 6 shown, 0 to 2 hidden.
  for (int i = 0; i < FixScene::kSliderCount; ++i) EXPECT_EQ(fixScene->sliders[i]->isVisible(), i >= 3) << i;
  // Slot 3 holds the first of the set's four items, which is exposure.
  ASSERT_TRUE(driver().dragSlider(3, 62));
  host().wait(0.2);
  EXPECT_TRUE(idExposure->updated());
}

TEST_F(EditorFlow, ComparePressShowsTheOriginalAndReleaseBringsTheResultBack) {
  ASSERT_NO_FATAL_FAILURE(ensureAdjusted());
  // The result of the adjustments, kept to compare with the picture during the press and after it.
  std::unique_ptr<eng::Image> before(engine()->getImage());
  ASSERT_TRUE(before);
  ASSERT_TRUE(fixScene->buttonCompare->isEnabled());
  eng::Vec2 at = driver().pixelsOf(fixScene->buttonCompare);
  host().touchDown(0, at);
  // The press needs a frame or two to switch pictures before the original can be read.
  host().frames(2);
  std::unique_ptr<eng::Image> original(engine()->getImage());
  host().touchUp(0, at);
  host().frames(3);
  EXPECT_FALSE(fixScene->buttonCompare->isEnabled()) << "disabled for 0.25 s after the release";
  host().wait(0.3);
  EXPECT_TRUE(fixScene->buttonCompare->isEnabled());
  std::unique_ptr<eng::Image> after(engine()->getImage());
  // Compare works by pointing dstRenderTexture elsewhere for as long as it is held, so the release
  // has to put the pointer back.
  EXPECT_EQ(dstRenderTexture, originalDstRenderTexture);
  EXPECT_EQ(eng::test::compareImages(*before, *after, 0).maxDiff, 0);
  // Counts pixels that differ by more than 2, and one is enough. This is why the test needs an
  // adjusted photo: with all values at default the two pictures could be equal.
  EXPECT_GT(eng::test::compareImages(*before, *original, 2).over, 0) << "the original looked like the result";
}

TEST_F(EditorFlow, HistoryShowsTheWholeSetOfAChangedItem) {
  // Older changes could come before fill light in the list, and the test taps the first entry.
  if (!engine()->fixItems->getUpdatedItems(false).empty()) {
    ASSERT_NO_FATAL_FAILURE(openFreshPhoto());
  }
  ASSERT_NO_FATAL_FAILURE(ensurePhoto());
  idFillLight->value = 0.7f;  // the first changed item in the model's order
  // Starts from another set, so that ending on the lights can only come from the tap in the
  // history.
  for (auto* set : engine()->fixItems->sets)
    if (set->id == "idVibrance") engine()->selectedSet = set;
  fixScene->showSliders(true);
  host().wait(0.3);
  ASSERT_TRUE(driver().pressButton(FixScene::kTagHistory));
  host().wait(0.4);
  ASSERT_TRUE(undo_list->shown);
  host().screenshot(eng::test::outputPath("flow_history_1080x1920.png"));
  ASSERT_TRUE(driver().tapHistoryEntry(0));  // fill light, the first changed item
  host().wait(0.5);
  EXPECT_FALSE(undo_list->shown);
  EXPECT_EQ(engine()->selectedSet->id, "idLights");
}

TEST_F(EditorFlow, SaveWritesTheFullSizePhotoAndOffersToShare) {
  // A photo of the user's at 1600 x 1200, adjusted by hand.
  ASSERT_NO_FATAL_FAILURE(openFreshPhoto("save.jpg", 1600, 1200));
  // The photo has just been opened with defaults, so this makes the change that the SliderOnSave
  // record below reports.
  ASSERT_NO_FATAL_FAILURE(ensureAdjusted());
  // Marks the end of the records so far; the searches below start here and skip the saves of
  // earlier tests.
  int from = int(analyticsLines().size());
  ASSERT_TRUE(driver().pressButton(FixScene::kTagSave));
  ASSERT_TRUE(driver().waitForSave(60)) << driver().lastError();
  ASSERT_FALSE(host().galleryPaths().empty());
  std::string saved = host().galleryPaths().back();
  // rfind with position 0 can match only at the start, so this tests that the path begins with the
  // save folder.
  EXPECT_EQ(saved.rfind(session().saveDir + "Kivent/", 0), 0u) << saved;
  eng::Image img;
  ASSERT_TRUE(img.initWithFile(saved));
  EXPECT_EQ(img.width(), 1600);
  EXPECT_EQ(img.height(), 1200);
  EXPECT_EQ(kvt_wait_obj->showCount, 0);
  ASSERT_TRUE(dialog->shown);
  // Two buttons mean a successful save: 0 shares the photo and 1 closes the dialog. A failed save
  // has only one.
  ASSERT_EQ(dialog->buttons.size(), 2u);
  host().screenshot(eng::test::outputPath("flow_saved_1080x1920.png"));
  ASSERT_TRUE(driver().tapDialogButton(0));  // share
  host().wait(0.6);
  ASSERT_FALSE(host().shared().empty());
  EXPECT_EQ(host().shared().back(), "file://" + saved);
  auto lines = analyticsLines();
  int save = findRecord(lines, {"gai_event", "\"ButtonSave\""}, from);
  ASSERT_GE(save, 0);
  int stats = findRecord(lines, {"gai_event", "\"SaveStats\"", "\"SavedImagesCount\""}, save);
  int slider = findRecord(lines, {"gai_event", "\"SliderOnSave\""}, save);
  int share = findRecord(lines, {"gai_event", "\"ShareStart\""}, save);
  // Together with the two checks above this fixes the order of the records: save button,
  // statistics, sliders, share.
  EXPECT_GT(stats, save);
  EXPECT_GT(slider, stats);
  EXPECT_GT(share, slider);
}

TEST_F(EditorFlow, TwoSavesWithinASecondKeepBothPhotos) {
  ASSERT_NO_FATAL_FAILURE(ensurePhoto());
  size_t before = host().galleryPaths().size();
  ASSERT_TRUE(driver().pressButton(FixScene::kTagSave));
  ASSERT_TRUE(driver().waitForSave(60));
  // Closes the dialog without sharing, so that the save button can be reached again.
  driver().tapDialogButton(1);
  host().wait(0.6);
  ASSERT_TRUE(driver().pressButton(FixScene::kTagSave));
  ASSERT_TRUE(driver().waitForSave(60));
  driver().tapDialogButton(1);
  host().wait(0.6);
  ASSERT_EQ(host().galleryPaths().size(), before + 2);
  const auto& g = host().galleryPaths();
  // Two saves this close together would get the same name if it depended on the second alone; the
  // later one would then replace the earlier.
  EXPECT_NE(g[before], g[before + 1]);
  EXPECT_TRUE(fileExists(g[before]));
  EXPECT_TRUE(fileExists(g[before + 1]));
}

TEST_F(EditorFlow, AFailedSaveTellsTheUser) {
  ASSERT_NO_FATAL_FAILURE(ensurePhoto());
  // An ordinary file stands where the save folder would have to be, so making a folder below it
  // fails on any account and with any permissions.
  std::string blocker = eng::test::freshDir("flow-blocked") + "not-a-folder";
  FILE* f = fopen(blocker.c_str(), "wb");
  fclose(f);
  host().setSaveDir(blocker + "/");  // "Kivent" cannot be made under a file
  size_t saved = host().galleryPaths().size();
  ASSERT_TRUE(driver().pressButton(FixScene::kTagSave));
  // Waits for the save to finish, whether it worked or not; the gallery and the dialog below tell
  // which.
  ASSERT_TRUE(driver().waitForSave(60));
  EXPECT_EQ(host().galleryPaths().size(), saved);
  ASSERT_TRUE(dialog->shown);
  ASSERT_EQ(dialog->buttons.size(), 1u) << "offered to share a photo that was not saved";
  EXPECT_EQ(kvt_wait_obj->showCount, 0);
  driver().tapDialogButton(0);
  host().wait(0.6);
  // The session is shared, so later tests need the working folder again.
  host().setSaveDir(session().saveDir);
}

TEST_F(EditorFlow, ASavedPhotoIsUprightAtItsOpenedSize) {
  // A camera file stored sideways (orientation 8): 48 x 32 as stored.
  host().answerPickerWith(std::string(ORVELLA_SOURCE_DIR) + "/tests/image/fixtures/camera_mm.jpg");
  ASSERT_TRUE(driver().pressButton(FixScene::kTagOpen));
  host().wait(0.6);
  ASSERT_TRUE(driver().pressButton(FixScene::kTagSave));
  ASSERT_TRUE(driver().waitForSave(60));
  eng::Image img;
  ASSERT_TRUE(img.initWithFile(host().galleryPaths().back()));
  // Orientation 8 is a quarter turn, so width and height change places: 48 x 32 as stored is saved
  // as 32 x 48.
  EXPECT_EQ(img.width(), 32);
  EXPECT_EQ(img.height(), 48);
  driver().tapDialogButton(1);
  host().wait(0.6);
}

TEST_F(EditorFlow, EverySetOfTheMenuDrivesItsSliders) {
  ASSERT_NO_FATAL_FAILURE(ensurePhoto());
  auto& sets = engine()->fixItems->sets;
  for (FixItems::Set* set : sets) {
    ASSERT_TRUE(driver().pressButton(FixScene::kTagEffects)) << set->id;
    host().wait(0.5);
    // The sets are walked in the model's order and their values stay changed, so the later ones
    // run on top of all the earlier adjustments.
    ASSERT_TRUE(driver().tapMenuSet(set->id)) << set->id << ": " << driver().lastError();
    host().wait(0.5);
    ASSERT_EQ(engine()->selectedSet, set);
    int n = int(set->items.size());
    for (int i = 0; i < FixScene::kSliderCount; ++i)
      EXPECT_EQ(fixScene->sliders[i]->isVisible(), i >= FixScene::kSliderCount - n) << set->id << " slot " << i;
    // The first slider of the set moves its first item.
    FixItems::Item* item = set->items[0];
    // Read before the drag, since the expected value depends on where the thumb started.
    float start = item->value;
    ASSERT_TRUE(driver().dragSlider(FixScene::kSliderCount - n, 80)) << set->id;
    host().wait(0.3);
    // From the thumb at v0: half speed within 0.15 of it, then the item's snap.
    double v0 = start;
    // Follows the slider's rule for a drag to 80. From 0.5 the distance is 0.3, so the value is
    // 0.8; from 0.7 it is only 0.1, so half of it counts and the value is 0.75. The item's own
    // snapping comes on top.
    float p = std::fabs(0.8 - v0) < 0.15 ? float(start + (0.8f - start) * 0.5f) : 0.8f;
    EXPECT_FLOAT_EQ(item->value, item->doSnap(p)) << set->id;
  }
  EXPECT_EQ(kvt_wait_obj->showCount, 0);
  host().screenshot(eng::test::outputPath("flow_everything_on_1080x1920.png"));
}

TEST_F(EditorFlow, APhotoDeliveredWithoutARequestIsTakenOver) {
  // No picker answer is queued and no button pressed: the photo comes from outside while the
  // editor is in front.
  host().deliverPhotoFile(flows::writeTestPhoto("unasked.jpg", 700, 500));
  host().wait(0.5);
  ASSERT_NE(os.loadedImage, nullptr);
  EXPECT_EQ(os.loadedImage->width(), 700);
  // The new photo starts from defaults, whatever an earlier test had set.
  EXPECT_FALSE(idFillLight->updated());
  EXPECT_EQ(imageTexture->pixelWidth(), 700);
  EXPECT_EQ(kvt_wait_obj->showCount, 0);
}

TEST_F(EditorFlow, AboutDialogLinksOpenTheMakersPages) {
  ASSERT_TRUE(driver().pressButton(FixScene::kTagInfo));
  host().wait(0.4);
  ASSERT_TRUE(dialog->shown);
  ASSERT_EQ(dialog->buttons.size(), 3u);
  host().screenshot(eng::test::outputPath("flow_about_1080x1920.png"));
  // Counted before the tap, so that exactly one new address must be opened.
  size_t urls = host().openedUrls().size();
  ASSERT_TRUE(driver().tapDialogButton(1));
  host().wait(0.6);
  EXPECT_FALSE(dialog->shown);
  ASSERT_EQ(host().openedUrls().size(), urls + 1);
  EXPECT_NE(host().openedUrls().back().find("privacy"), std::string::npos);
}

TEST_F(EditorFlow, ReturningFromTheBackgroundKeepsThePhotoAndItsAdjustments) {
  ASSERT_NO_FATAL_FAILURE(ensurePhoto());
  float fill = idFillLight->value;
  std::unique_ptr<eng::Image> before(engine()->getImage());
  ASSERT_TRUE(before);
  eng::LogCapture log;
  host().enterBackground();
  host().enterForeground();
  host().wait(0.3);
  // The return sets the photo up again from its kept values, which takes one execution. None would
  // mean that nothing was rebuilt, and two that the work was done twice.
  EXPECT_EQ(log.count("Base Execute Called"), 1) << "the photo was not set up again";
  EXPECT_FLOAT_EQ(idFillLight->value, fill);
  std::unique_ptr<eng::Image> after(engine()->getImage());
  // Compared without tolerance, so the rebuilt picture has to match in every pixel.
  EXPECT_EQ(eng::test::compareImages(*before, *after, 0).maxDiff, 0);
  EXPECT_EQ(kvt_wait_obj->showCount, 0);
}

TEST_F(EditorFlow, APhotoDeliveredMeanwhileOpensInsteadWithDefaults) {
  std::string photo = flows::writeTestPhoto("delivered.jpg", 900, 1400);
  host().enterBackground();
  // Delivered between background and foreground, so on its return the editor has both the old
  // photo to restore and a new one to open. The new one must win.
  host().deliverPhotoFile(photo);
  host().enterForeground();
  host().wait(0.5);
  ASSERT_NE(os.loadedImage, nullptr);
  EXPECT_EQ(os.loadedImage->width(), 900);
  // The adjustments belonged to the photo that was replaced and must not pass over to this one.
  EXPECT_FALSE(idFillLight->updated());
  EXPECT_EQ(kvt_wait_obj->showCount, 0);
}

TEST_F(EditorFlow, AnUndecodableFileShowsTheFailureDialogOverThePlaceholder) {
  std::string bad = eng::test::freshDir("flow-bad") + "broken.jpg";
  {
    FILE* f = fopen(bad.c_str(), "wb");
    fputs("\xFF\xD8 this is not a photo", f);
    fclose(f);
  }
  host().answerPickerWith(bad);
  ASSERT_TRUE(driver().pressButton(FixScene::kTagOpen));
  host().wait(0.6);
  ASSERT_TRUE(dialog->shown);
  // A single button, because there is nothing to choose after a failed open.
  ASSERT_EQ(dialog->buttons.size(), 1u);
  // Only the placeholder is showing, so saving and effects are off, while open and info stay on to
  // give the user a way forward.
  EXPECT_FALSE(fixScene->buttonSave->isEnabled());
  EXPECT_FALSE(fixScene->buttonEffects->isEnabled());
  EXPECT_TRUE(fixScene->buttonOpen->isEnabled());
  EXPECT_TRUE(fixScene->buttonInfo->isEnabled());
  EXPECT_EQ(kvt_wait_obj->showCount, 0);
  host().screenshot(eng::test::outputPath("flow_open_failed_1080x1920.png"));
  driver().tapDialogButton(0);
  host().wait(0.6);
  // The next good photo makes everything usable again.
  host().answerPickerWith(flows::writeTestPhoto("good.jpg", 800, 600));
  // Shows that the failure leaves no lasting state: the same button and the same steps now give a
  // usable photo.
  ASSERT_TRUE(driver().pressButton(FixScene::kTagOpen));
  host().wait(0.6);
  EXPECT_TRUE(fixScene->buttonSave->isEnabled());
  EXPECT_EQ(os.loadedImage->width(), 800);
}

TEST_F(EditorFlow, ARotationRelaysEverything) {
  host().resize(1920, 1080);
  host().wait(0.5);
  EXPECT_FLOAT_EQ(fixScene->contentSize().width, 1920);
  EXPECT_LT(fixScene->buttonSave->position().x, 1920);
  host().screenshot(eng::test::outputPath("flow_landscape_1920x1080.png"));
  // Turns back to portrait, which the other tests of the shared session expect, and checks the
  // layout in that direction too.
  host().resize(1080, 1920);
  host().wait(0.5);
  EXPECT_FLOAT_EQ(fixScene->contentSize().width, 1080);
}

TEST_F(EditorFlow, ALostContextRestartsWithTheSamePhotoAndAdjustments) {
  ASSERT_NO_FATAL_FAILURE(ensurePhoto());
  engine()->selectedSet = engine()->fixItems->sets[0];  // the lights
  fixScene->showSliders(true);
  host().wait(0.3);
  // A value of its own, different from the default and from the 70 of the other tests, so that the
  // restored value cannot be mistaken for a leftover.
  ASSERT_TRUE(driver().dragSlider(3, 75));
  host().wait(0.3);
  float fill = idFillLight->value;
  int width = os.loadedImage->width();
  // Has to be read while the context still exists, because the picture lives in its render
  // targets.
  std::unique_ptr<eng::Image> before(engine()->getImage());
  host().enterBackground();
  host().loseContext();
  host().enterForeground();
  // The return needs a complete restart here, so the test waits for the editor to be up and not
  // for a fixed time.
  ASSERT_TRUE(driver().waitForEditor(30));
  EXPECT_EQ(host().restarts(), 1);
  EXPECT_FLOAT_EQ(idFillLight->value, fill);
  EXPECT_EQ(os.loadedImage->width(), width);
  std::unique_ptr<eng::Image> after(engine()->getImage());
  ASSERT_TRUE(after);
  // The photo is loaded and processed again in a new context and must still give the same pixels.
  EXPECT_LE(eng::test::compareImages(*before, *after, 0).maxDiff, 0);
  EXPECT_EQ(kvt_wait_obj->showCount, 0);
  auto lines = analyticsLines();
  EXPECT_GE(findRecord(lines, {"gai_exception", "appForegrnd restartActivity"}), 0);
  host().screenshot(eng::test::outputPath("flow_after_restart_1080x1920.png"));
}

TEST_F(EditorFlow, APhotoAfterALostContextFailsCleanlyAndOpensOnceTheContextIsBack) {
  // The photo arrives while the context is gone: delivered by the host, or
  // answering an open request made just before the loss.
  for (bool request : {false, true}) {
    std::string row = request ? "open request" : "delivery";
    // A different width for each round, so that the width alone tells whether the right photo was
    // opened in the end.
    int width = request ? 640 : 720;
    std::string photo = flows::writeTestPhoto("lost-" + std::to_string(width) + ".jpg", width, 480);
    // The second round runs in the session of the first, so restarts are counted from here.
    int restarts = host().restarts();
    eng::LogCapture failure;
    if (request) {
      host().answerPickerWith(photo);
      ASSERT_TRUE(driver().pressButton(FixScene::kTagOpen)) << row;
      // Lost after the press and before any frame, so the answer to the request arrives with the
      // context already gone.
      host().loseContext();
    } else {
      host().loseContext();
      // Lets frames run without a context before the photo comes, unlike the other round, where
      // both happen together.
      host().wait(1);
      host().deliverPhotoFile(photo);
    }
    // Frame by frame up to the one whose set-up fails; the restart it asks
    // for happens at the start of the next frame.
    for (int i = 0; i < 10 && !failure.containsSubstring("render targets could not be made"); ++i) host().frames(1);
    ASSERT_TRUE(failure.containsSubstring("render targets could not be made")) << row;
    // Proves that the checks below still see the failed state and not the one after the restart.
    EXPECT_EQ(host().restarts(), restarts) << row;
    EXPECT_TRUE(failure.contains("Failed to open image")) << row;
    ASSERT_TRUE(dialog->shown) << row;
    EXPECT_EQ(dialog->messageText->string(), _("idImageLoadFailed")) << row;
    // The old node belonged to render targets that no longer exist, so there must be nothing left
    // to show.
    EXPECT_EQ(engine()->displayNode(), nullptr) << row;
    // The pinch zoom holds no sprite that went with the old render targets.
    if (mPinchZoomListener) {
      EXPECT_EQ(mPinchZoomListener->sprite, nullptr) << row;
    }
    for (auto* b : {fixScene->buttonSave, fixScene->buttonEffects, fixScene->buttonZoomIn, fixScene->buttonCompare})
      EXPECT_FALSE(b->isEnabled()) << row << ", tag " << b->tag();
    EXPECT_TRUE(fixScene->buttonOpen->isEnabled()) << row;
    EXPECT_EQ(kvt_wait_obj->showCount, 0) << row;
    // A layout pass in this state reaches the pinch zoom.
    fixScene->onScreenSizeChange();

    // The shader load's state check asks for a restart, which brings a new
    // context; the photo is then set up.
    ASSERT_TRUE(driver().waitForEditor(30)) << row;
    // One restart is enough for the photo that failed before to be opened without a new request.
    EXPECT_EQ(host().restarts(), restarts + 1) << row;
    ASSERT_NE(os.loadedImage, nullptr) << row;
    EXPECT_EQ(os.loadedImage->width(), width) << row;
    ASSERT_NE(engine()->displayNode(), nullptr) << row;
    ASSERT_NE(mPinchZoomListener, nullptr) << row;
    // The listener was without a sprite a moment ago and must now hold the node of the new render
    // targets, or the zoom would not move the picture on screen.
    EXPECT_EQ(mPinchZoomListener->sprite, engine()->displayNode()) << row;
    EXPECT_TRUE(fixScene->buttonSave->isEnabled()) << row;
    EXPECT_FALSE(dialog->shown) << row;
    std::unique_ptr<eng::Image> shown(engine()->getImage());
    ASSERT_TRUE(shown) << row;
    EXPECT_EQ(shown->width(), width) << row;
    engine()->selectedSet = engine()->fixItems->sets[0];
    fixScene->showSliders(true);
    host().wait(0.3);
    // The editor is fully usable again if a drag costs the usual single execution.
    eng::LogCapture log;
    ASSERT_TRUE(driver().dragSlider(3, 80)) << row;
    host().wait(0.2);
    EXPECT_EQ(log.count("Base Execute Called"), 1) << row;
  }
}

TEST_F(EditorFlow, TabletAndDesktopLayoutsLookRight) {
  // A device of each kind: a fresh launch at its size and density.
  struct Screen {
    int width, height, dpi;
    const char* name;
  } screens[] = {{1536, 2048, 320, "1536x2048"}, {1920, 1080, 160, "1920x1080"}};
  for (const Screen& s : screens) {
    // Size and density are given when a session is launched, so the running one has to end first.
    // A mere resize would not test the density.
    flows::endSession();
    auto& fresh = session(s.width, s.height, s.dpi);
    ASSERT_TRUE(fresh.driver && fresh.driver->editorUp()) << s.name;
    EXPECT_FLOAT_EQ(fixScene->contentSize().width, float(s.width)) << s.name;
    // Every button lies inside the window.
    for (auto* b : {fixScene->buttonOpen, fixScene->buttonSave, fixScene->buttonInfo, fixScene->buttonZoomIn}) {
      // The lower left corner in window coordinates, from which the checks below cover the
      // horizontal extent of the button.
      eng::Vec2 p = b->convertToWorldSpace({0, 0});
      EXPECT_GE(p.x, 0) << s.name << " tag " << b->tag();
      // One pixel of tolerance on the right side for positions that are not whole numbers.
      EXPECT_LE(p.x + b->contentSize().width, float(s.width) + 1) << s.name << " tag " << b->tag();
    }
    host().screenshot(eng::test::outputPath(std::string("flow_editor_") + s.name + ".png"));
    ASSERT_TRUE(driver().pressButton(FixScene::kTagEffects));
    host().wait(0.8);
    host().screenshot(eng::test::outputPath(std::string("flow_menu_") + s.name + ".png"));
    ASSERT_TRUE(driver().tapMenuSet("idSharpen"));
    host().wait(0.5);
    host().screenshot(eng::test::outputPath(std::string("flow_sharpen_") + s.name + ".png"));
  }
}

}  // namespace
