// A saved photo keeps its detail: `orvella fix` on photos larger than the
// working size, as a user runs it, judged by the files it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/image.h"
#include "engine/log.h"
#include "hosts/common/commands.h"
#include "tests/hosts/host_test_files.h"
#include "tests/support/gl_test.h"

namespace {

int run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return cmdFix(int(args.size()), argv.data());
}

// Wider than the working size (2830), so the editor works on a reduction:
// ramps with a one-pixel checkerboard of detail over them.
constexpr int kW = 2900, kH = 300;
eng::Image detailed(int x0, int w) {
  return eng::test::makeImage(w, kH, 3, [x0](int x, int y, uint8_t* p) {
    int u = x0 + x;
    int fine = ((u + y) & 1) ? 24 : -24;
    p[0] = uint8_t(std::clamp(40 + u * 150 / kW + fine, 0, 255));
    p[1] = uint8_t(std::clamp(60 + y * 120 / kH - fine, 0, 255));
    p[2] = uint8_t(std::clamp(90 + (u * 7 + y * 3) % 90 + fine / 2, 0, 255));
  });
}

eng::Image decoded(const std::string& path) {
  eng::Image image;
  EXPECT_TRUE(image.initWithFile(path)) << path;
  return image;
}

// Samples of the red, green and blue channels that differ.
long differing(const eng::Image& a, const eng::Image& b, int ax0 = 0) {
  if (a.height() != b.height() || ax0 + b.width() > a.width()) return -1;
  long n = 0;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x)
      for (int c = 0; c < 3; ++c) n += eng::test::pixel(a, ax0 + x, y)[c] != eng::test::pixel(b, x, y)[c];
  return n;
}

// Open and save without an adjustment: the pixels as they were opened, not
// a round trip through the passes and the working size.
TEST(FullDetail, AnUnadjustedPhotoIsWrittenFromItsOpenedPixels) {
  std::string dir = eng::test::freshDir("full-detail-none");
  eng::Image photo = detailed(0, kW);
  ASSERT_TRUE(photo.saveToFile(dir + "in.png"));
  eng::LogCapture log;
  ASSERT_EQ(run({"fix", dir + "in.png", "-o", dir + "out.png"}), 0);
  EXPECT_FALSE(log.contains("ProcessImage::resizing")) << "the photo was reduced";
  eng::Image out = decoded(dir + "out.png");
  ASSERT_EQ(out.width(), kW);
  ASSERT_EQ(out.height(), kH);
  EXPECT_EQ(differing(out, photo), 0);

  // A JPEG comes back as the same pixels encoded once more with the same
  // settings (quality 92, 4:2:0), byte for byte once decoded.
  ASSERT_TRUE(photo.saveToFile(dir + "in.jpg", true, 92));
  ASSERT_EQ(run({"fix", dir + "in.jpg", "-o", dir + "out.jpg"}), 0);
  eng::Image opened = decoded(dir + "in.jpg");
  std::vector<uint8_t> again;
  eng::codec::EncodeOptions options;
  options.quality = 92;
  ASSERT_TRUE(eng::codec::encodeJpeg(opened.data(), opened.width(), opened.height(), 3, options, again));
  eng::Image expected;
  ASSERT_TRUE(expected.initWithEncoded(again));
  EXPECT_EQ(differing(decoded(dir + "out.jpg"), expected), 0);
}

// Pointwise adjustments on a reduced photo: every pixel is the pixel of the
// same photo processed whole. Each half is under the working size, so its
// own save is the untiled render at full size; the halves side by side are
// the full photo's save, exactly, and nothing was scaled up.
TEST(FullDetail, PointwiseAdjustmentsAreRenderedAtTheOpenedSize) {
  std::string dir = eng::test::freshDir("full-detail-pointwise");
  const int half = kW / 2;
  ASSERT_TRUE(detailed(0, kW).saveToFile(dir + "in.png"));
  ASSERT_TRUE(detailed(0, half).saveToFile(dir + "left.png"));
  ASSERT_TRUE(detailed(half, kW - half).saveToFile(dir + "right.png"));
  const std::vector<std::string> look = {"--set", "idExposure=+20",   "--set", "idSaturation=+15",
                                         "--set", "idTemperature=+10", "--set", "idShadows=+10"};
  auto fix = [&](const std::string& name) {
    std::vector<std::string> args = {"fix", dir + name + ".png", "-o", dir + name + "-out.png"};
    args.insert(args.end(), look.begin(), look.end());
    return run(args);
  };
  eng::LogCapture log;
  ASSERT_EQ(fix("in"), 0);
  EXPECT_FALSE(log.containsSubstring("onSaveClick::resizing")) << "the working copy was scaled up";
  // The command line only saves: no working copy is made or processed.
  EXPECT_FALSE(log.contains("ProcessImage::resizing")) << "the photo was reduced";
  EXPECT_FALSE(log.containsSubstring("Base Execute")) << "a working copy was processed";
  ASSERT_EQ(fix("left"), 0);
  ASSERT_EQ(fix("right"), 0);

  eng::Image full = decoded(dir + "in-out.png");
  ASSERT_EQ(full.width(), kW);
  ASSERT_EQ(full.height(), kH);
  EXPECT_GT(differing(full, detailed(0, kW)), long(kW) * kH) << "the look was not applied";
  EXPECT_EQ(differing(full, decoded(dir + "left-out.png"), 0), 0);
  EXPECT_EQ(differing(full, decoded(dir + "right-out.png"), half), 0);
}

// Any adjustment that reads neighbours keeps the working copy, scaled back
// to exactly the opened size. The photo is opened ahead, as for a
// pointwise look.
TEST(FullDetail, SpatialAdjustmentsScaleTheWorkingCopyToTheOpenedSize) {
  std::string dir = eng::test::freshDir("full-detail-spatial");
  ASSERT_TRUE(detailed(0, kW).saveToFile(dir + "in.png"));
  for (const char* set : {"idAddBlur=+10", "idFixNoise=+20", "idFocus=+30"}) {
    SCOPED_TRACE(set);
    eng::LogCapture log;
    std::string out = dir + std::string(set, 5) + ".png";
    ASSERT_EQ(run({"fix", dir + "in.png", "--set", "idExposure=+20", "--set", set, "-o", out}), 0);
    EXPECT_TRUE(log.contains("onSaveClick::resizing 2900"));
    eng::Image saved = decoded(out);
    EXPECT_EQ(saved.width(), kW);
    EXPECT_EQ(saved.height(), kH);
  }

  // A JPEG is decoded while the GL context starts and delivered at its
  // first rows; its working copy is made once the last is in: the file a
  // batch writes, which opens the photo whole.
  ASSERT_TRUE(detailed(0, kW).saveToFile(dir + "in.jpg", true, 95));
  eng::LogCapture log;
  ASSERT_EQ(run({"fix", dir + "in.jpg", "--set", "idAddBlur=+10", "-o", dir + "single.jpg"}), 0);
  EXPECT_TRUE(log.contains("loadImageFromData: the rows still come"));
  ASSERT_EQ(run({"fix", dir + "in.jpg", "-d", dir + "batch", "--set", "idAddBlur=+10"}), 0);
  const std::string written = hosttest::slurp(dir + "single.jpg");
  EXPECT_GT(written.size(), 1000u);
  EXPECT_TRUE(written == hosttest::slurp(dir + "batch/in.jpg"));
}

// The first line of `log` holding `part`, or -1.
long lineOf(const eng::LogCapture& log, const std::string& part) {
  const std::vector<std::string> lines = log.lines();
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(part) != std::string::npos) return long(i);
  return -1;
}

// A photo rendered at its size goes to the save before it is drawn, and its
// rows are encoded as each row of tiles is read back: the same file, byte
// for byte, as a batch writes, which saves the photo once it is drawn
// whole. The single photo's passes were first drawn over a small tile
// while it was decoded, and a JPEG's tiles went up as its rows came; the
// batch's did neither. Tall enough for several bands; JPEG and PNG.
TEST(FullDetail, APhotoRenderedAtItsSizeIsTheSameFileWrittenWhileItIsDrawn) {
  std::string dir = eng::test::freshDir("full-detail-while-drawn");
  const eng::Image photo = eng::test::makeImage(kW, 1100, 3, [](int x, int y, uint8_t* p) {
    p[0] = uint8_t(x * 7 + y);
    p[1] = uint8_t((x ^ y) * 3);
    p[2] = uint8_t(y * 5 - x);
  });
  ASSERT_TRUE(photo.saveToFile(dir + "in.jpg", true, 95));
  ASSERT_TRUE(photo.saveToFile(dir + "in.png"));
  for (const char* ext : {".jpg", ".png"}) {
    SCOPED_TRACE(ext);
    const std::string in = dir + "in" + ext, single = dir + "single" + ext;
    eng::LogCapture log;
    ASSERT_EQ(run({"fix", in, "-o", single, "--set", "idExposure=+20", "--set", "idHue=+10"}), 0);
    EXPECT_TRUE(log.containsSubstring("renderFullSize 2900 x 1100 in 4 tiles of 2900 x 361"));
    const long prepared = lineOf(log, "the passes drawn once over a tile of 17 x 17");
    EXPECT_GE(prepared, 0) << "the tiles' passes were first drawn at the first tile";
    EXPECT_LT(prepared, lineOf(log, "loadImageFromData start")) << "prepared after the decode, not during it";
    // A JPEG is drawn while its rows are still being decoded.
    EXPECT_EQ(log.contains("loadImageFromData: the rows still come"), std::string(ext) == ".jpg");
    ASSERT_EQ(run({"fix", in, "-d", dir + "batch", "--set", "idExposure=+20", "--set", "idHue=+10"}), 0);
    const std::string written = hosttest::slurp(single);
    EXPECT_GT(written.size(), 1000u);
    EXPECT_TRUE(written == hosttest::slurp(dir + "batch/in" + ext)) << "the rows were encoded before they were drawn";
  }
}

}  // namespace
