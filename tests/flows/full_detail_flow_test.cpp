// The editor saves a photo larger than its working size with all its
// detail: opened through the picker, adjusted with a slider, saved with the
// save button, judged by the file in the gallery.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bridge/os_support.h"
#include "editor/editor_commands.h"
#include "editor/editor_globals.h"
#include "editor/fix_scene.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/stage.h"
#include "gpu/process_image.h"
#include "model/catalogue.h"
#include "photo/working_photo.h"
#include "tests/flows/flow_session.h"
#include "tests/support/gl_test.h"
#include "widgets/kvt_dialog.h"

namespace {

class FullDetailFlow : public flows::FreshSessionTest {
 protected:
  void SetUp() override {
    flows::endSession();  // a session shared by earlier tests may be in another layout
    if (!flows::session().driver || !driver().editorUp()) GTEST_SKIP() << "the headless application did not start";
  }
  HeadlessHost& host() { return *flows::session().host; }
  EditorDriver& driver() { return *flows::session().driver; }

  eng::Image saveAndRead() {
    eng::Image saved;
    EXPECT_TRUE(driver().pressButton(FixScene::kTagSave));
    EXPECT_TRUE(driver().waitForSave(120)) << driver().lastError();
    EXPECT_FALSE(host().galleryPaths().empty());
    if (!host().galleryPaths().empty()) {
      EXPECT_TRUE(saved.initWithFile(host().galleryPaths().back()));
    }
    driver().tapDialogButton(1);
    host().wait(0.6);
    return saved;
  }
};

// Wider than the working size (2830), with a one-pixel checkerboard over
// ramps: the detail a scaled-up working copy cannot give back.
eng::Image detailed() {
  return eng::test::makeImage(2900, 240, 3, [](int x, int y, uint8_t* p) {
    int fine = ((x + y) & 1) ? 20 : -20;
    p[0] = uint8_t(std::clamp(50 + x * 150 / 2900 + fine, 0, 255));
    p[1] = uint8_t(std::clamp(70 + y / 2 + fine, 0, 255));
    p[2] = uint8_t(std::clamp(100 + (x * 7 + y * 3) % 80 + fine, 0, 255));
  });
}

// Opens the detailed photo (from a fresh folder named `dir`) and raises the
// fill light, a pointwise look whose save renders at the opened size.
void openWideWithFillLight(const char* dir) {
  std::string path = eng::test::freshDir(dir) + "wide.png";
  ASSERT_TRUE(detailed().saveToFile(path));
  flows::session().host->answerPickerWith(path);
  ASSERT_TRUE(flows::session().driver->pressButton(FixScene::kTagOpen));
  flows::session().host->wait(0.6);
  ASSERT_TRUE(flows::session().driver->dragSlider(3, 70)) << flows::session().driver->lastError();
  flows::session().host->wait(0.5);
}

long differing(const eng::Image& a, const eng::Image& b) {
  if (a.width() != b.width() || a.height() != b.height()) return -1;
  long n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      for (int c = 0; c < 3; ++c) n += eng::test::pixel(a, x, y)[c] != eng::test::pixel(b, x, y)[c];
  return n;
}

TEST_F(FullDetailFlow, OpenAndSaveKeepsThePixelsAndAPointwiseLookKeepsTheDetail) {
  std::string path = eng::test::freshDir("full-detail-flow") + "wide.png";
  const eng::Image photo = detailed();
  ASSERT_TRUE(photo.saveToFile(path));
  host().answerPickerWith(path);
  ASSERT_TRUE(driver().pressButton(FixScene::kTagOpen));
  host().wait(0.6);

  // Saved untouched: the opened pixels encoded once (quality 92, 4:2:0).
  eng::Image untouched = saveAndRead();
  std::vector<uint8_t> jpeg;
  eng::codec::EncodeOptions options;
  options.quality = 92;
  ASSERT_TRUE(eng::codec::encodeJpeg(photo.data(), photo.width(), photo.height(), 3, options, jpeg));
  eng::Image expected;
  ASSERT_TRUE(expected.initWithEncoded(jpeg));
  EXPECT_EQ(differing(untouched, expected), 0);

  // Fill light (slot 3 of the lights set) moved: rendered at the opened
  // size, never scaled up from the working copy.
  ASSERT_TRUE(driver().dragSlider(3, 70)) << driver().lastError();
  host().wait(0.5);
  eng::LogCapture log;
  eng::Image lit = saveAndRead();
  EXPECT_TRUE(log.contains("resultToSave: rendered at 2900 x 240"));
  EXPECT_FALSE(log.containsSubstring("onSaveClick::resizing"));
  ASSERT_EQ(lit.width(), 2900);
  ASSERT_EQ(lit.height(), 240);
  EXPECT_GT(differing(lit, expected), 2900L * 240) << "the slider changed nothing";
  // The checkerboard is still there: neighbours differ about as much as in
  // the untouched save (a working copy scaled up keeps about a tenth).
  auto contrast = [](const eng::Image& image) {
    long sum = 0;
    for (int x = 1000; x < 1100; ++x)
      sum += std::abs(int(eng::test::pixel(image, x, 120)[1]) - int(eng::test::pixel(image, x + 1, 120)[1]));
    return sum / 100;
  };
  EXPECT_GT(contrast(expected), 30);
  EXPECT_GT(contrast(lit), contrast(expected) * 3 / 4) << "the one-pixel detail was lost";
}

// The indicator's ring at the window's centre: pixels of `shot` far from
// `before` inside its box, and none outside it but the dimming's (which
// starts at 0 and fades in over 0.25 s).
struct Ring {
  int inside = 0, outside = 0;
};
Ring ringIn(const eng::Image& before, const eng::Image& shot) {
  Ring r;
  const float side = KVTLayer::DP(120) + 4;
  const float cx = shot.width() * 0.5f, cy = shot.height() * 0.5f;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      int most = 0;
      for (int c = 0; c < 3; ++c)
        most = std::max(most, std::abs(int(eng::test::pixel(shot, x, y)[c]) - int(eng::test::pixel(before, x, y)[c])));
      bool inBox = std::abs(x - cx) <= side * 0.5f && std::abs(y - cy) <= side * 0.5f;
      if (inBox && most > 30) ++r.inside;
      if (!inBox && most > 20) ++r.outside;
    }
  return r;
}

// A save that renders the photo at its opened size shows the wait
// indicator first: the frame presented after the tap has it, and nothing is
// rendered or written before that frame. Then the render runs a step a
// frame under the turning indicator, with the values of the tap (an undo
// in the meantime does not reach it), and the photo written is the render
// of those values, as a save in one piece wrote it.
TEST_F(FullDetailFlow, APointwiseSaveShowsTheWaitIndicatorBeforeItRenders) {
  ASSERT_NO_FATAL_FAILURE(openWideWithFillLight("full-detail-wait"));
  ASSERT_TRUE(idFillLight->updated());
  ProcessImage& engine = *ProcessImage::instance();
  // What the save of this look is: resultToSave in one piece, encoded as
  // the save worker encodes it (no metadata in a PNG-born photo).
  std::unique_ptr<eng::Image> render = photo::working().resultToSave(engine);
  ASSERT_TRUE(render);
  ASSERT_EQ(render->width(), 2900);
  engine.execute();  // the display, as it was before the read
  host().frames(2);
  std::vector<uint8_t> jpeg;
  eng::codec::EncodeOptions options;
  options.quality = 92;
  ASSERT_TRUE(eng::codec::encodeJpeg(render->data(), render->width(), render->height(), render->channels(), options, jpeg));
  eng::Image expected;
  ASSERT_TRUE(expected.initWithEncoded(jpeg));

  const std::string beforePath = eng::test::outputPath("full_detail_wait_before.png");
  ASSERT_TRUE(host().screenshot(beforePath));
  eng::Image before;
  ASSERT_TRUE(before.initWithFile(beforePath));
  const size_t saved = host().galleryPaths().size();
  eng::LogCapture log;
  ASSERT_TRUE(driver().pressButton(FixScene::kTagSave));  // down, a frame, up, a frame

  // The frame presented after the tap.
  const std::string shotPath = eng::test::outputPath("full_detail_wait_first_frame.png");
  ASSERT_TRUE(host().screenshot(shotPath));
  eng::Image shot;
  ASSERT_TRUE(shot.initWithFile(shotPath));
  ASSERT_TRUE(kvt_wait_obj->shown);
  EXPECT_EQ(kvt_wait_obj->spinner->parent(), kvt_wait_obj);
  EXPECT_EQ(kvt_wait_obj->parent(), fixScene);
  Ring ring = ringIn(before, shot);
  EXPECT_GT(ring.inside, int(KVTLayer::DP(120) * KVTLayer::DP(120) * 0.1f)) << "no ring in the frame after the tap";
  EXPECT_EQ(ring.outside, 0) << "the frame after the tap changed outside the indicator";
  EXPECT_FALSE(log.containsSubstring("SaveInSteps: opened")) << "the photo was opened before the indicator was drawn";
  EXPECT_FALSE(log.containsSubstring("renderFullSize")) << "the render started before the indicator was drawn";
  EXPECT_FALSE(log.containsSubstring("resultToSave"));
  EXPECT_EQ(os.activeSaves(), 0);
  EXPECT_EQ(host().galleryPaths().size(), saved);

  // A change made while the save renders is the user's next edit, not part
  // of this save.
  ASSERT_TRUE(editor::undo());
  EXPECT_FALSE(idFillLight->updated());
  const float turnedFrom = kvt_wait_obj->spinner->rotation();
  int frames = 0;
  while (!log.containsSubstring("resultToSave: rendered") && frames < 600) {
    ASSERT_TRUE(kvt_wait_obj->shown) << "the indicator went before the render ended";
    host().frames(1);
    ++frames;
  }
  EXPECT_TRUE(log.contains("resultToSave: rendered at 2900 x 240"));
  EXPECT_GE(frames, 2) << "the photo's decode and its render in the same frame";
  EXPECT_NE(kvt_wait_obj->spinner->rotation(), turnedFrom) << "the indicator stood still during the render";
  EXPECT_FALSE(idFillLight->updated()) << "the save's values stayed in the model";

  ASSERT_TRUE(driver().waitForSave(120)) << driver().lastError();
  ASSERT_EQ(host().galleryPaths().size(), saved + 1);
  eng::Image written;
  ASSERT_TRUE(written.initWithFile(host().galleryPaths().back()));
  EXPECT_EQ(differing(written, expected), 0) << "the photo written is not the render of the values at the tap";
  driver().tapDialogButton(1);
  host().wait(0.6);
  EXPECT_EQ(kvt_wait_obj->showCount, 0);
}

// Going to the background while the render runs finishes it there and
// then, in the context it started in; the photo is written as usual.
TEST_F(FullDetailFlow, APointwiseSaveRenderingWhenTheAppGoesToTheBackgroundEndsThere) {
  ASSERT_NO_FATAL_FAILURE(openWideWithFillLight("full-detail-background"));
  eng::LogCapture log;
  ASSERT_TRUE(driver().pressButton(FixScene::kTagSave));
  EXPECT_FALSE(log.containsSubstring("resultToSave"));
  host().enterBackground();
  EXPECT_TRUE(log.contains("resultToSave: rendered at 2900 x 240"));
  host().enterForeground();
  ASSERT_TRUE(driver().waitForSave(120)) << driver().lastError();
  EXPECT_TRUE(driver().lastSaveWrotePhoto()) << driver().lastError();
  eng::Image written;
  ASSERT_TRUE(written.initWithFile(host().galleryPaths().back()));
  EXPECT_EQ(written.width(), 2900);
  driver().tapDialogButton(1);
  host().wait(0.6);
  EXPECT_EQ(kvt_wait_obj->showCount, 0);
}

// Closing the window while the render runs hands the photo to the save
// worker there and then; the window closes once it is written, as after
// any save (no question: the edits on screen are the ones being saved).
TEST_F(FullDetailFlow, ClosingTheWindowWhileAPointwiseSaveRendersWaitsForIt) {
  ASSERT_NO_FATAL_FAILURE(openWideWithFillLight("full-detail-close"));
  eng::LogCapture log;
  ASSERT_TRUE(driver().pressButton(FixScene::kTagSave));
  ASSERT_FALSE(log.containsSubstring("resultToSave"));
  bool closed = false;
  editor::askBeforeClosing([&closed] { closed = true; });
  EXPECT_TRUE(log.contains("resultToSave: rendered at 2900 x 240"));
  EXPECT_FALSE(dialog->shown) << "asked about edits that are being saved";
  EXPECT_TRUE(closed);
  ASSERT_TRUE(host().waitUntil([] { return os.activeSaves() == 0; }, 60));
  host().frames(2);
  ASSERT_FALSE(host().galleryPaths().empty());
  eng::Image written;
  ASSERT_TRUE(written.initWithFile(host().galleryPaths().back()));
  EXPECT_EQ(written.width(), 2900);
}

}  // namespace
