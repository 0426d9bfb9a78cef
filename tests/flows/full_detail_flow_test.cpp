// The editor saves a photo larger than its working size with all its
// detail: opened through the picker, adjusted with a slider, saved with the
// save button, judged by the file in the gallery.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "editor/fix_scene.h"
#include "engine/image.h"
#include "engine/log.h"
#include "tests/flows/flow_session.h"
#include "tests/support/gl_test.h"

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

}  // namespace
