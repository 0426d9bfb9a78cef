// The desktop's asks of the editor end to end through the headless host:
// undo and redo, the unsaved-edits state and the close question, the back
// key, the saved dialog that names the file, and the keys' zoom steps. Real
// scene, real touches on the widgets, real files. These run after the
// editor flows on the same session and leave the editor idle.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "bridge/os_support.h"
#include "editor/editor_commands.h"
#include "editor/editor_globals.h"
#include "editor/fix_scene.h"
#include "engine/font.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/sprite.h"
#include "gpu/process_image.h"
#include "hosts/desktop/key_table.h"
#include "i18n/language_store.h"
#include "model/catalogue.h"
#include "tests/flows/flow_session.h"
#include "tests/support/gl_test.h"
#include "widgets/kvt_dialog.h"
#include "widgets/kvt_list.h"
#include "zoom/pinch_zoom.h"

namespace {

using flows::session;

HeadlessHost& host() { return *session().host; }
EditorDriver& driver() { return *session().driver; }
ProcessImage* engine() { return ProcessImage::instance(); }

std::string labelOf(int slot) {
  auto* t = dynamic_cast<eng::ui::Text*>(fixScene->sliders[slot]->childByTag(111));
  return t ? t->string() : "";
}

std::string buttonTitle(size_t i) { return i < dialog->buttons.size() ? dialog->buttons[i]->titleText() : ""; }

class DesktopFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!session().driver || !driver().editorUp()) GTEST_SKIP() << "the headless application did not start";
    // A photo of its own: every value at its default, the history new and
    // nothing unsaved.
    host().answerPickerWith(flows::writeTestPhoto("desktop.jpg", 800, 600));
    ASSERT_TRUE(driver().pressButton(FixScene::kTagOpen));
    host().wait(0.5);
    ASSERT_FALSE(editor::hasUnsavedEdits());
    ASSERT_FALSE(editor::canUndo());
    // The lights, whose four sliders the tests drag.
    engine()->selectedSet = engine()->fixItems->sets[0];
    fixScene->showSliders(true);
    host().wait(0.2);
  }
  void TearDown() override {
    FixScene::offerShowInFolder = false;
    while (editor::back()) host().wait(0.4);
  }
};

TEST_F(DesktopFlow, UndoAndRedoWalkTheStepsWithOneExecutionEach) {
  ASSERT_EQ(engine()->selectedSet->id, "idLights");
  ASSERT_TRUE(driver().dragSlider(3, 70));  // fill light +20
  host().wait(0.2);
  ASSERT_TRUE(driver().dragSlider(4, 30));  // the set's second item
  host().wait(0.2);
  float second = fixScene->processImage->selectedSet->items[1]->value;
  std::string secondLabel = labelOf(4);
  ASSERT_TRUE(editor::hasUnsavedEdits());
  EXPECT_EQ(fixScene->historyBadge->string(), "2");

  eng::LogCapture log;
  ASSERT_TRUE(editor::undo());
  host().wait(0.2);
  EXPECT_EQ(log.count("Base Execute Called"), 1);
  EXPECT_FLOAT_EQ(idFillLight->value, 0.70f);
  EXPECT_FLOAT_EQ(fixScene->processImage->selectedSet->items[1]->value,
                  fixScene->processImage->selectedSet->items[1]->defaultValue);
  EXPECT_EQ(fixScene->historyBadge->string(), "1");
  EXPECT_EQ(labelOf(3), idFillLight->name + " +20");

  ASSERT_TRUE(editor::undo());
  host().wait(0.2);
  EXPECT_EQ(log.count("Base Execute Called"), 2);
  EXPECT_FLOAT_EQ(idFillLight->value, idFillLight->defaultValue);
  EXPECT_EQ(fixScene->sliders[3]->percent(), int(idFillLight->defaultValue * 100 + 0.5f));
  EXPECT_FALSE(fixScene->buttonHistory->isEnabled()) << "nothing changed any more";
  EXPECT_FALSE(editor::hasUnsavedEdits()) << "back where the photo was opened";
  EXPECT_FALSE(editor::undo()) << "nothing before the open";

  ASSERT_TRUE(editor::redo());
  ASSERT_TRUE(editor::redo());
  host().wait(0.2);
  EXPECT_EQ(log.count("Base Execute Called"), 3) << "two quick steps, one coalesced run";
  EXPECT_EQ(kvt_wait_obj->showCount, 0);
  EXPECT_FLOAT_EQ(idFillLight->value, 0.70f);
  EXPECT_FLOAT_EQ(fixScene->processImage->selectedSet->items[1]->value, second);
  EXPECT_EQ(labelOf(4), secondLabel);
  EXPECT_FALSE(editor::redo());

  // A new change after an undo drops what could have been redone.
  ASSERT_TRUE(editor::undo());
  host().wait(0.2);
  ASSERT_TRUE(driver().dragSlider(5, 80));
  host().wait(0.2);
  EXPECT_FALSE(editor::canRedo());
}

TEST_F(DesktopFlow, AResetAndAHistoryChoiceAreStepsAndUndoShowsTheirSet) {
  ASSERT_TRUE(driver().dragSlider(3, 70));
  host().wait(0.2);
  // The reset button of the fill-light slider.
  host().tap(driver().pixelsOf(fixScene->sliders[3]->childByTag(112)));
  host().wait(0.2);
  EXPECT_FLOAT_EQ(idFillLight->value, idFillLight->baseValue);
  ASSERT_TRUE(editor::undo());
  host().wait(0.2);
  EXPECT_FLOAT_EQ(idFillLight->value, 0.70f) << "the reset was one step";

  // Another set, changed there; then the history brings the lights back.
  ASSERT_TRUE(driver().pressButton(FixScene::kTagEffects));
  host().wait(0.6);
  ASSERT_TRUE(driver().tapMenuSet("idVibrance"));
  host().wait(0.6);
  ASSERT_TRUE(driver().dragSlider(6, 75));
  host().wait(0.2);
  FixItems::Item* vibrance = engine()->selectedSet->items.back();
  float changed = vibrance->value;
  ASSERT_NE(changed, vibrance->defaultValue);
  ASSERT_TRUE(driver().pressButton(FixScene::kTagHistory));
  host().wait(0.6);
  ASSERT_TRUE(driver().tapHistoryEntry(0));  // fill light, in the lights set
  host().wait(0.6);
  ASSERT_EQ(engine()->selectedSet->id, "idLights");
  // Undo the choice: the vibrance set again, values untouched.
  ASSERT_TRUE(editor::undo());
  host().wait(0.4);
  EXPECT_EQ(engine()->selectedSet->id, "idVibrance");
  EXPECT_FLOAT_EQ(idFillLight->value, 0.70f);
  EXPECT_FLOAT_EQ(vibrance->value, changed) << "the choice was a step of its own";
  // Undo the vibrance change: shown in its own set, back at its default.
  ASSERT_TRUE(editor::undo());
  host().wait(0.4);
  EXPECT_EQ(engine()->selectedSet->id, "idVibrance");
  EXPECT_FLOAT_EQ(vibrance->value, vibrance->defaultValue);
}

TEST_F(DesktopFlow, EscapeClosesThePopupAndNothingElse) {
  EXPECT_FALSE(editor::back()) << "nothing open";
  ASSERT_TRUE(driver().pressButton(FixScene::kTagEffects));
  host().wait(0.6);
  ASSERT_TRUE(editor::popupOpen());
  EXPECT_FALSE(editor::undo()) << "keys do not act under a popup";
  // The wheel scrolls the open list, within its ends.
  host().wait(1.0);  // the opening's scroll hint is over
  eng::ui::ListView* list = kvt_list->listView;
  eng::ui::Layout* inner = list->innerContainer();
  float atTop = std::min(0.0f, list->contentSize().height - inner->contentSize().height);
  ASSERT_LT(atTop, 0.0f) << "the menu should be longer than its view at 1080 x 1920";
  EXPECT_FLOAT_EQ(inner->position().y, atTop);
  ASSERT_TRUE(editor::scrollOpenList(-1));  // a notch towards the end
  EXPECT_GT(inner->position().y, atTop);
  editor::scrollOpenList(-1000);
  EXPECT_FLOAT_EQ(inner->position().y, 0.0f);
  editor::scrollOpenList(1000);
  EXPECT_FLOAT_EQ(inner->position().y, atTop);
  ASSERT_TRUE(editor::back());
  host().wait(0.6);
  EXPECT_FALSE(editor::popupOpen());
  EXPECT_TRUE(fixScene->slidersShown) << "closing by the back key brings the sliders back";
  EXPECT_TRUE(fixScene->buttonEffects->isVisible());

  // The about dialog offers the desktop's keys; a tap on the offer shows
  // them on a page of their own, which Escape closes like any dialog
  // (their fit in every language: tests/editor/about_keys_fit_test.cpp).
  FixScene::keysHelp = keysHelpLines();
  ASSERT_TRUE(driver().pressButton(FixScene::kTagInfo));
  host().wait(0.4);
  ASSERT_TRUE(dialog->shown);
  ASSERT_TRUE(fixScene->keysLink);
  EXPECT_EQ(fixScene->keysLink->parent(), dialog);
  EXPECT_EQ(fixScene->keysLink->titleText(), _("idKeysTitle") + " >");
  EXPECT_FALSE(fixScene->keysPanel);
  host().tap(driver().pixelsOf(fixScene->keysLink.get()));
  host().wait(0.4);
  FixScene::keysHelp.clear();
  ASSERT_TRUE(dialog->shown);
  ASSERT_TRUE(fixScene->keysPanel);
  EXPECT_FALSE(fixScene->keysLink) << "the about dialog's link outlived it";
  std::string shown;
  for (const eng::Node* n : fixScene->keysPanel->children())
    if (auto* t = dynamic_cast<const eng::ui::Text*>(n)) shown += t->string() + "\n";
  EXPECT_NE(shown.find("Ctrl+Shift+Z, Ctrl+Y\n" + _("idKeyRedo") + "\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find(_("idMouseDoubleClickName") + "\n" + _("idMouseDoubleClick") + "\n"), std::string::npos);
  EXPECT_GE(editor::keysFontSize(), KVTLayer::DP(editor::kKeysMinDp));
  host().screenshot(eng::test::outputPath("flow_about_keys_1080x1920.png"));
  ASSERT_TRUE(editor::back());
  host().wait(0.4);
  EXPECT_FALSE(dialog->shown);
  EXPECT_FALSE(editor::back()) << "a second Escape finds nothing to close";
}

TEST_F(DesktopFlow, ClosingWithUnsavedEditsAsksSaveDiscardOrCancel) {
  int closes = 0;
  auto close = [&closes] { ++closes; };
  // Without edits the window closes at once.
  editor::askBeforeClosing(close);
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(dialog->shown);

  ASSERT_TRUE(driver().dragSlider(3, 70));
  host().wait(0.2);
  editor::askBeforeClosing(close);
  host().wait(0.4);
  ASSERT_TRUE(dialog->shown);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(dialog->messageText->string(), _("idUnsavedEdits"));
  ASSERT_EQ(dialog->buttons.size(), 3u);
  EXPECT_EQ(buttonTitle(0), _("idSave"));
  EXPECT_EQ(buttonTitle(1), _("idDiscard"));
  EXPECT_EQ(buttonTitle(2), _("idCancel"));
  host().screenshot(eng::test::outputPath("flow_close_question_1080x1920.png"));

  ASSERT_TRUE(driver().tapDialogButton(2));  // cancel
  host().wait(0.4);
  EXPECT_FALSE(dialog->shown);
  EXPECT_EQ(closes, 1);
  EXPECT_FLOAT_EQ(idFillLight->value, 0.70f);

  editor::askBeforeClosing(close);
  host().wait(0.4);
  ASSERT_TRUE(editor::back());  // Escape is Cancel
  host().wait(0.4);
  EXPECT_EQ(closes, 1);

  editor::askBeforeClosing(close);
  host().wait(0.4);
  ASSERT_TRUE(driver().tapDialogButton(1));  // discard
  EXPECT_EQ(closes, 2);

  // Save: the photo is written first, then the window closes, without the
  // saved dialog in between.
  size_t before = host().galleryPaths().size();
  editor::askBeforeClosing(close);
  host().wait(0.4);
  ASSERT_TRUE(driver().tapDialogButton(0));
  EXPECT_EQ(closes, 2) << "closed before the photo was written";
  ASSERT_TRUE(host().waitUntil([&closes] { return closes == 3; }, 60)) << "no close after the save";
  EXPECT_EQ(os.activeSaves(), 0);
  ASSERT_EQ(host().galleryPaths().size(), before + 1);
  eng::Image written;
  EXPECT_TRUE(written.initWithFile(host().galleryPaths().back()));
  EXPECT_FALSE(dialog->shown);
  EXPECT_FALSE(editor::hasUnsavedEdits());

  // After the save, closing asks nothing.
  editor::askBeforeClosing(close);
  EXPECT_EQ(closes, 4);
}

// A lost GL context rebuilds the editor on the surviving engine: the edits
// stay unsaved (the close question is asked), the history can still be
// undone, and what was saved stays saved.
TEST_F(DesktopFlow, ALostContextKeepsUnsavedEditsUnsaved) {
  auto loseTheContext = [] {
    host().enterBackground();
    host().loseContext();
    host().enterForeground();
    ASSERT_TRUE(driver().waitForEditor(30));
  };
  ASSERT_TRUE(driver().dragSlider(3, 70));
  host().wait(0.2);
  ASSERT_TRUE(driver().dragSlider(4, 30));
  host().wait(0.2);
  // A mark on the layer before the loss (a new layer may reuse its address).
  eng::Node* mark = eng::Node::create();
  mark->setName("layer-before-the-loss");
  fixScene->addChild(mark);
  int restarts = host().restarts();
  loseTheContext();
  ASSERT_EQ(host().restarts(), restarts + 1);
  ASSERT_NE(fixScene, nullptr);
  EXPECT_EQ(fixScene->childByName("layer-before-the-loss"), nullptr) << "the editor was not rebuilt";
  EXPECT_FLOAT_EQ(idFillLight->value, 0.70f);
  EXPECT_TRUE(editor::hasUnsavedEdits()) << "the rebuild counted the edits as saved";
  int closes = 0;
  editor::askBeforeClosing([&closes] { ++closes; });
  host().wait(0.4);
  EXPECT_EQ(closes, 0);
  ASSERT_TRUE(dialog->shown);
  EXPECT_EQ(dialog->messageText->string(), _("idUnsavedEdits"));
  ASSERT_TRUE(editor::back());
  host().wait(0.4);
  // The steps made before the loss undo on the new editor.
  ASSERT_TRUE(editor::undo());
  host().wait(0.2);
  EXPECT_FLOAT_EQ(idFillLight->value, 0.70f);
  ASSERT_TRUE(editor::undo());
  host().wait(0.2);
  EXPECT_FLOAT_EQ(idFillLight->value, idFillLight->defaultValue);
  EXPECT_FALSE(editor::hasUnsavedEdits());
  ASSERT_TRUE(editor::redo());
  host().wait(0.2);

  // Saved, then lost: nothing unsaved, closing asks nothing.
  ASSERT_TRUE(driver().pressButton(FixScene::kTagSave));
  ASSERT_TRUE(driver().waitForSave(60)) << driver().lastError();
  host().wait(0.4);
  ASSERT_TRUE(editor::back());  // the saved dialog
  host().wait(0.4);
  loseTheContext();
  EXPECT_FLOAT_EQ(idFillLight->value, 0.70f);
  EXPECT_FALSE(editor::hasUnsavedEdits());
  editor::askBeforeClosing([&closes] { ++closes; });
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(dialog->shown);
}

TEST_F(DesktopFlow, TheSavedDialogNamesTheFileAndShowsItsFolder) {
  FixScene::offerShowInFolder = true;
  ASSERT_TRUE(driver().dragSlider(3, 64));
  host().wait(0.2);
  ASSERT_TRUE(driver().pressButton(FixScene::kTagSave));
  ASSERT_TRUE(driver().waitForSave(60)) << driver().lastError();
  host().wait(0.4);
  ASSERT_TRUE(dialog->shown);
  EXPECT_FALSE(editor::hasUnsavedEdits());
  std::string saved = host().galleryPaths().back();
  std::string name = saved.substr(saved.find_last_of('/') + 1);
  std::string message = dialog->messageText->string();
  EXPECT_EQ(message.rfind(_("idPhotoSaved") + "\n", 0), 0u) << message;
  EXPECT_NE(message.find("Kivent/" + name), std::string::npos) << message;
  ASSERT_EQ(dialog->buttons.size(), 3u);
  EXPECT_EQ(buttonTitle(0), _("idShare"));
  EXPECT_EQ(buttonTitle(1), _("idShowInFolder"));
  EXPECT_EQ(buttonTitle(2), _("idCancel"));
  host().screenshot(eng::test::outputPath("flow_saved_folder_1080x1920.png"));
  ASSERT_TRUE(driver().tapDialogButton(1));
  host().wait(0.4);
  EXPECT_FALSE(dialog->shown);
  ASSERT_FALSE(host().openedUrls().empty());
  EXPECT_EQ(host().openedUrls().back(), "file://" + session().saveDir + "Kivent/");
}

TEST_F(DesktopFlow, FitAndActualPixelsFromTheKeys) {
  ASSERT_NE(mPinchZoomListener, nullptr);
  ZoomPanState& s = mPinchZoomListener->control.state;
  // 800 x 600 fitted into a 1080-wide view: 100 % is a zoom below 1, so it
  // stays at the fit.
  editor::zoomToActualPixels();
  EXPECT_FLOAT_EQ(s.zoom, 1.0f);
  ASSERT_TRUE(editor::pressButton(FixScene::kTagZoomIn));
  ASSERT_TRUE(editor::pressButton(FixScene::kTagZoomIn));
  EXPECT_NEAR(s.zoom, 1.44f, 1e-4);
  editor::toggleFitAndActualPixels();  // zoomed in: fit
  EXPECT_FLOAT_EQ(s.zoom, 1.0f);
  EXPECT_FLOAT_EQ(s.panX, 0.5f);

  // A photo larger than the view: 100 % puts one photo pixel on one pixel.
  host().answerPickerWith(flows::writeTestPhoto("desktop_big.jpg", 2400, 1800));
  ASSERT_TRUE(driver().pressButton(FixScene::kTagOpen));
  host().wait(0.5);
  ZoomPanState& big = mPinchZoomListener->control.state;  // a new photo, a new controller
  editor::toggleFitAndActualPixels();
  EXPECT_NEAR(big.zoom * mPinchZoomListener->baseScaleX, 1.0f, 1e-4);
  eng::Sprite* sprite = engine()->displayNode();
  ASSERT_NE(sprite, nullptr);
  EXPECT_NEAR(sprite->scaleX(), 1.0f, 1e-4);
  editor::toggleFitAndActualPixels();
  EXPECT_FLOAT_EQ(big.zoom, 1.0f);
}

}  // namespace
