// The editor end to end through the headless host: real scene, real touches
// on the widgets where they are drawn, real files, screenshots. The tests
// run in order on one session; each leaves the editor idle.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "bridge/os_support.h"
#include "editor/editor_globals.h"
#include "editor/fix_scene.h"
#include "engine/config.h"
#include "engine/log.h"
#include "gpu/gpu_state.h"
#include "gpu/process_image.h"
#include "model/catalogue.h"
#include "tests/flows/flow_session.h"
#include "tests/support/gl_test.h"
#include "widgets/kvt_dialog.h"
#include "widgets/kvt_list.h"

namespace {

using flows::analyticsLines;
using flows::findRecord;
using flows::session;

HeadlessHost& host() { return *session().host; }
EditorDriver& driver() { return *session().driver; }
ProcessImage* engine() { return ProcessImage::instance(); }

bool fileExists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

class EditorFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!session().driver || !driver().editorUp()) GTEST_SKIP() << "the headless application did not start";
  }
};

TEST_F(EditorFlow, LaunchShowsTheEditorWithHistoryAndCompareDisabled) {
  ASSERT_NE(fixScene, nullptr);
  EXPECT_TRUE(FixScene::sceneLoaded);
  EXPECT_EQ(fixScene->buttonHistory->opacity(), 80);
  EXPECT_EQ(fixScene->buttonCompare->opacity(), 80);
  EXPECT_FALSE(fixScene->buttonHistory->isEnabled());
  for (auto* b : {fixScene->buttonOpen, fixScene->buttonSave, fixScene->buttonEffects, fixScene->buttonInfo})
    EXPECT_EQ(b->opacity(), 255);
  EXPECT_EQ(kvt_wait_obj->showCount, 0);
  auto lines = analyticsLines();
  EXPECT_GE(findRecord(lines, {"\"host\"", "gai_event", "\"UI\"", "\"Launch\""}), 0);
  host().screenshot(eng::test::outputPath("flow_launch_1080x1920.png"));
}

TEST_F(EditorFlow, OpeningAPhotoSetsItUpWithDefaults) {
  std::string photo = flows::writeTestPhoto("open.jpg", 1600, 1200);
  idExposure->value = 0.8f;  // a leftover adjustment the open must reset
  host().answerPickerWith(photo);
  ASSERT_TRUE(driver().pressButton(FixScene::kTagOpen));
  host().wait(0.5);
  ASSERT_NE(os.loadedImage, nullptr);
  EXPECT_EQ(os.loadedImage->width(), 1600);
  EXPECT_EQ(os.maxSide, 1600);
  EXPECT_FLOAT_EQ(idExposure->value, idExposure->defaultValue);
  EXPECT_EQ(imageTexture->pixelWidth(), 1600);
  EXPECT_EQ(kvt_wait_obj->showCount, 0);
  auto lines = analyticsLines();
  int open = findRecord(lines, {"gai_event", "\"ButtonOpen\""});
  EXPECT_GE(open, 0);
  EXPECT_GT(findRecord(lines, {"gai_event", "\"ImageOpened\""}, open), open);
  EXPECT_GE(findRecord(lines, {"gai_timing", "\"Open\""}, open), 0);
}

TEST_F(EditorFlow, ASliderDragRunsOneExecutionAfterTheRelease) {
  // The lights set fills the lowest four slots: fill light is slot 3.
  ASSERT_EQ(engine()->selectedSet->id, "idLights");
  eng::LogCapture log;
  ASSERT_TRUE(driver().dragSlider(3, 70));
  EXPECT_EQ(log.count("Base Execute Called"), 0) << "processing started during the drag";
  host().wait(0.2);
  EXPECT_EQ(log.count("Base Execute Called"), 1);
  EXPECT_NEAR(idFillLight->value, 0.70f, 0.011f);
  EXPECT_TRUE(idFillLight->updated());
  EXPECT_EQ(kvt_wait_obj->showCount, 0);
  EXPECT_EQ(fixScene->buttonHistory->opacity(), 255);
  EXPECT_EQ(fixScene->historyBadge->string(), "1");
  auto lines = analyticsLines();
  EXPECT_GE(findRecord(lines, {"gai_event", "\"SliderMoveEnd\"", "\"idFillLight\""}), 0);
}

TEST_F(EditorFlow, TheMenuChoosesASetAndTheSlidersFollow) {
  ASSERT_TRUE(driver().pressButton(FixScene::kTagEffects));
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
  ASSERT_TRUE(driver().dragSlider(3, 62));
  host().wait(0.2);
  EXPECT_TRUE(idExposure->updated());
}

TEST_F(EditorFlow, ComparePressShowsTheOriginalAndReleaseBringsTheResultBack) {
  std::unique_ptr<eng::Image> before(engine()->getImage());
  ASSERT_TRUE(before);
  ASSERT_TRUE(fixScene->buttonCompare->isEnabled());
  eng::Vec2 at = driver().pixelsOf(fixScene->buttonCompare);
  host().touchDown(0, at);
  host().frames(2);
  std::unique_ptr<eng::Image> original(engine()->getImage());
  host().touchUp(0, at);
  host().frames(3);
  EXPECT_FALSE(fixScene->buttonCompare->isEnabled()) << "disabled for 0.25 s after the release";
  host().wait(0.3);
  EXPECT_TRUE(fixScene->buttonCompare->isEnabled());
  std::unique_ptr<eng::Image> after(engine()->getImage());
  EXPECT_EQ(dstRenderTexture, originalDstRenderTexture);
  EXPECT_EQ(eng::test::compareImages(*before, *after, 0).maxDiff, 0);
  EXPECT_GT(eng::test::compareImages(*before, *original, 2).over, 0) << "the original looked like the result";
}

TEST_F(EditorFlow, HistoryShowsTheWholeSetOfAChangedItem) {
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
  ASSERT_TRUE(driver().pressButton(FixScene::kTagSave));
  ASSERT_TRUE(driver().waitForSave(60)) << driver().lastError();
  ASSERT_FALSE(host().galleryPaths().empty());
  std::string saved = host().galleryPaths().back();
  EXPECT_EQ(saved.rfind(session().saveDir + "Kivent/", 0), 0u) << saved;
  eng::Image img;
  ASSERT_TRUE(img.initWithFile(saved));
  EXPECT_EQ(img.width(), 1600);
  EXPECT_EQ(img.height(), 1200);
  EXPECT_EQ(kvt_wait_obj->showCount, 0);
  ASSERT_TRUE(dialog->shown);
  ASSERT_EQ(dialog->buttons.size(), 2u);
  host().screenshot(eng::test::outputPath("flow_saved_1080x1920.png"));
  ASSERT_TRUE(driver().tapDialogButton(0));  // share
  host().wait(0.6);
  ASSERT_FALSE(host().shared().empty());
  EXPECT_EQ(host().shared().back(), "file://" + saved);
  auto lines = analyticsLines();
  int save = findRecord(lines, {"gai_event", "\"ButtonSave\""});
  ASSERT_GE(save, 0);
  int stats = findRecord(lines, {"gai_event", "\"SaveStats\"", "\"SavedImagesCount\""}, save);
  int slider = findRecord(lines, {"gai_event", "\"SliderOnSave\""}, save);
  int share = findRecord(lines, {"gai_event", "\"ShareStart\""}, save);
  EXPECT_GT(stats, save);
  EXPECT_GT(slider, stats);
  EXPECT_GT(share, slider);
}

TEST_F(EditorFlow, TwoSavesWithinASecondKeepBothPhotos) {
  size_t before = host().galleryPaths().size();
  ASSERT_TRUE(driver().pressButton(FixScene::kTagSave));
  ASSERT_TRUE(driver().waitForSave(60));
  driver().tapDialogButton(1);
  host().wait(0.6);
  ASSERT_TRUE(driver().pressButton(FixScene::kTagSave));
  ASSERT_TRUE(driver().waitForSave(60));
  driver().tapDialogButton(1);
  host().wait(0.6);
  ASSERT_EQ(host().galleryPaths().size(), before + 2);
  const auto& g = host().galleryPaths();
  EXPECT_NE(g[before], g[before + 1]);
  EXPECT_TRUE(fileExists(g[before]));
  EXPECT_TRUE(fileExists(g[before + 1]));
}

TEST_F(EditorFlow, AFailedSaveTellsTheUser) {
  std::string blocker = eng::test::freshDir("flow-blocked") + "not-a-folder";
  FILE* f = fopen(blocker.c_str(), "wb");
  fclose(f);
  host().setSaveDir(blocker + "/");  // "Kivent" cannot be made under a file
  size_t saved = host().galleryPaths().size();
  ASSERT_TRUE(driver().pressButton(FixScene::kTagSave));
  ASSERT_TRUE(driver().waitForSave(60));
  EXPECT_EQ(host().galleryPaths().size(), saved);
  ASSERT_TRUE(dialog->shown);
  ASSERT_EQ(dialog->buttons.size(), 1u) << "offered to share a photo that was not saved";
  EXPECT_EQ(kvt_wait_obj->showCount, 0);
  driver().tapDialogButton(0);
  host().wait(0.6);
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
  EXPECT_EQ(img.width(), 32);
  EXPECT_EQ(img.height(), 48);
  driver().tapDialogButton(1);
  host().wait(0.6);
}

TEST_F(EditorFlow, EverySetOfTheMenuDrivesItsSliders) {
  auto& sets = engine()->fixItems->sets;
  for (FixItems::Set* set : sets) {
    ASSERT_TRUE(driver().pressButton(FixScene::kTagEffects)) << set->id;
    host().wait(0.5);
    ASSERT_TRUE(driver().tapMenuSet(set->id)) << set->id << ": " << driver().lastError();
    host().wait(0.5);
    ASSERT_EQ(engine()->selectedSet, set);
    int n = int(set->items.size());
    for (int i = 0; i < FixScene::kSliderCount; ++i)
      EXPECT_EQ(fixScene->sliders[i]->isVisible(), i >= FixScene::kSliderCount - n) << set->id << " slot " << i;
    // The first slider of the set moves its first item.
    FixItems::Item* item = set->items[0];
    ASSERT_TRUE(driver().dragSlider(FixScene::kSliderCount - n, 80)) << set->id;
    host().wait(0.3);
    EXPECT_NEAR(item->value, 0.8f, 0.06f) << set->id;
  }
  EXPECT_EQ(kvt_wait_obj->showCount, 0);
  host().screenshot(eng::test::outputPath("flow_everything_on_1080x1920.png"));
}

TEST_F(EditorFlow, APhotoDeliveredWithoutARequestIsTakenOver) {
  host().deliverPhotoFile(flows::writeTestPhoto("unasked.jpg", 700, 500));
  host().wait(0.5);
  ASSERT_NE(os.loadedImage, nullptr);
  EXPECT_EQ(os.loadedImage->width(), 700);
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
  size_t urls = host().openedUrls().size();
  ASSERT_TRUE(driver().tapDialogButton(1));
  host().wait(0.6);
  EXPECT_FALSE(dialog->shown);
  ASSERT_EQ(host().openedUrls().size(), urls + 1);
  EXPECT_NE(host().openedUrls().back().find("privacy"), std::string::npos);
}

TEST_F(EditorFlow, ReturningFromTheBackgroundKeepsThePhotoAndItsAdjustments) {
  float fill = idFillLight->value;
  std::unique_ptr<eng::Image> before(engine()->getImage());
  ASSERT_TRUE(before);
  eng::LogCapture log;
  host().enterBackground();
  host().enterForeground();
  host().wait(0.3);
  EXPECT_EQ(log.count("Base Execute Called"), 1) << "the photo was not set up again";
  EXPECT_FLOAT_EQ(idFillLight->value, fill);
  std::unique_ptr<eng::Image> after(engine()->getImage());
  EXPECT_EQ(eng::test::compareImages(*before, *after, 0).maxDiff, 0);
  EXPECT_EQ(kvt_wait_obj->showCount, 0);
}

TEST_F(EditorFlow, APhotoDeliveredMeanwhileOpensInsteadWithDefaults) {
  std::string photo = flows::writeTestPhoto("delivered.jpg", 900, 1400);
  host().enterBackground();
  host().deliverPhotoFile(photo);
  host().enterForeground();
  host().wait(0.5);
  ASSERT_NE(os.loadedImage, nullptr);
  EXPECT_EQ(os.loadedImage->width(), 900);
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
  ASSERT_EQ(dialog->buttons.size(), 1u);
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
  host().resize(1080, 1920);
  host().wait(0.5);
  EXPECT_FLOAT_EQ(fixScene->contentSize().width, 1080);
}

TEST_F(EditorFlow, ALostContextRestartsWithTheSamePhotoAndAdjustments) {
  engine()->selectedSet = engine()->fixItems->sets[0];  // the lights
  fixScene->showSliders(true);
  host().wait(0.3);
  ASSERT_TRUE(driver().dragSlider(3, 75));
  host().wait(0.3);
  float fill = idFillLight->value;
  int width = os.loadedImage->width();
  std::unique_ptr<eng::Image> before(engine()->getImage());
  host().enterBackground();
  host().loseContext();
  host().enterForeground();
  ASSERT_TRUE(driver().waitForEditor(30));
  EXPECT_EQ(host().restarts(), 1);
  EXPECT_FLOAT_EQ(idFillLight->value, fill);
  EXPECT_EQ(os.loadedImage->width(), width);
  std::unique_ptr<eng::Image> after(engine()->getImage());
  ASSERT_TRUE(after);
  EXPECT_LE(eng::test::compareImages(*before, *after, 0).maxDiff, 0);
  EXPECT_EQ(kvt_wait_obj->showCount, 0);
  auto lines = analyticsLines();
  EXPECT_GE(findRecord(lines, {"gai_exception", "appForegrnd restartActivity"}), 0);
  host().screenshot(eng::test::outputPath("flow_after_restart_1080x1920.png"));
}

TEST_F(EditorFlow, TabletAndDesktopLayoutsLookRight) {
  // A device of each kind: a fresh launch at its size and density.
  struct Screen {
    int width, height, dpi;
    const char* name;
  } screens[] = {{1536, 2048, 320, "1536x2048"}, {1920, 1080, 160, "1920x1080"}};
  for (const Screen& s : screens) {
    flows::endSession();
    auto& fresh = session(s.width, s.height, s.dpi);
    ASSERT_TRUE(fresh.driver && fresh.driver->editorUp()) << s.name;
    EXPECT_FLOAT_EQ(fixScene->contentSize().width, float(s.width)) << s.name;
    // Every button lies inside the window.
    for (auto* b : {fixScene->buttonOpen, fixScene->buttonSave, fixScene->buttonInfo, fixScene->buttonZoomIn}) {
      eng::Vec2 p = b->convertToWorldSpace({0, 0});
      EXPECT_GE(p.x, 0) << s.name << " tag " << b->tag();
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
