// resample() and the save-time resizing: destination sizes, the result
// against a direct double-precision computation of the filter in the
// gamma-adjusted space, alpha handling, the log lines and the failure paths.
#include "image/resize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/image.h"
#include "engine/log.h"
#include "reference.h"

namespace {

eng::Image* makeImage(int w, int h, int channels, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> px(size_t(w) * h * channels);
  for (uint8_t& v : px) v = uint8_t(rng());
  auto* image = new eng::Image;
  EXPECT_TRUE(image->initWithBuffer(std::move(px), w, h, channels));
  return image;
}

eng::Image* flatImage(int w, int h, int channels, std::vector<uint8_t> value) {
  std::vector<uint8_t> px;
  px.reserve(size_t(w) * h * channels);
  for (int i = 0; i < w * h; ++i) px.insert(px.end(), value.begin(), value.end());
  auto* image = new eng::Image;
  EXPECT_TRUE(image->initWithBuffer(std::move(px), w, h, channels));
  return image;
}

TEST(Resample, DestinationSizes) {
  struct Case {
    int w, h, longSide;
    const char* filter;
    int dw, dh;
  };
  const Case cases[] = {
      {4000, 3000, 2830, "lanczos3", 2830, 2122},  // opened on a 4096 device
      {2830, 2122, 4000, "mitchell", 4000, 2999},  // saved back: 2122 · 4000/2830 = 2999.29
      {1000, 3000, 2048, "lanczos3", 682, 2048},
      {500, 500, 300, "lanczos3", 300, 300},
      {6000, 2, 2830, "lanczos3", 2830, 1},  // a thin strip keeps one row
  };
  for (const Case& c : cases) {
    std::unique_ptr<eng::Image> out(resample(makeImage(c.w, c.h, 3, 1), c.longSide, c.filter));
    EXPECT_EQ(out->width(), c.dw) << c.w << "x" << c.h;
    EXPECT_EQ(out->height(), c.dh) << c.w << "x" << c.h;
    EXPECT_EQ(out->channels(), 4);
  }
}

// The whole job computed without the resampler: gamma 1.75 to linear, the
// separable filter in double, clamp to [0, 1], back through the 4096-entry
// table. Tolerance: 1 level per channel (float accumulation against double
// may cross a rounding boundary of the tables).
TEST(Resample, MatchesDirectComputation) {
  struct Case {
    int w, h, channels, longSide;
    const char* filter;
  };
  const Case cases[] = {{23, 17, 4, 11, "lanczos3"}, {11, 8, 3, 23, "mitchell"}, {16, 40, 4, 29, "lanczos3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    eng::Image* src = makeImage(c.w, c.h, c.channels, 7);
    const std::vector<uint8_t> bytes(src->data(), src->data() + src->dataLength());
    std::unique_ptr<eng::Image> out(resample(src, c.longSide, c.filter));
    const int dw = out->width(), dh = out->height();
    int differing = 0;
    for (int ch = 0; ch < 4; ++ch) {
      std::vector<double> plane(size_t(c.w) * c.h);
      for (size_t i = 0; i < plane.size(); ++i) {
        if (ch == 3) {
          plane[i] = c.channels == 4 ? bytes[i * 4 + 3] / 255.0 : 1.0;
        } else {
          plane[i] = std::pow(bytes[i * size_t(c.channels) + ch] / 255.0, 1.75);
        }
      }
      std::vector<double> f = ref::filter2d(c.filter, plane, c.w, c.h, dw, dh);
      for (size_t i = 0; i < f.size(); ++i) {
        const double v = std::min(1.0, std::max(0.0, f[i]));
        int expect;
        if (ch == 3) {
          expect = int(0.5 + v * 255);
        } else {
          const int k = std::min(4095, int(0.5 + v * 4096));
          expect = std::min(255, int(255 * std::pow(k / 4096.0, 1 / 1.75) + 0.5));
        }
        const int got = out->data()[i * 4 + size_t(ch)];
        ASSERT_LE(std::abs(got - expect), 1) << "channel " << ch << " sample " << i;
        differing += got != expect;
      }
    }
    EXPECT_LT(differing, dw * dh * 4 / 20);
  }
}

TEST(Resample, ConstantImagesStayConstantAndRgbGetsOpaqueAlpha) {
  for (const char* filter : {"lanczos3", "mitchell"}) {
    std::unique_ptr<eng::Image> rgb(resample(flatImage(60, 45, 3, {200, 17, 128}), 37, filter));
    std::unique_ptr<eng::Image> rgba(resample(flatImage(45, 60, 4, {0, 255, 64, 128}), 91, filter));
    for (size_t i = 0; i < rgb->dataLength(); i += 4) {
      ASSERT_NEAR(rgb->data()[i], 200, 1) << filter;
      ASSERT_NEAR(rgb->data()[i + 1], 17, 1);
      ASSERT_NEAR(rgb->data()[i + 2], 128, 1);
      ASSERT_EQ(rgb->data()[i + 3], 255);
    }
    for (size_t i = 0; i < rgba->dataLength(); i += 4) {
      ASSERT_EQ(rgba->data()[i], 0) << filter;
      ASSERT_EQ(rgba->data()[i + 1], 255);
      ASSERT_NEAR(rgba->data()[i + 2], 64, 1);
      ASSERT_EQ(rgba->data()[i + 3], 128);
    }
  }
}

TEST(Resample, LogsAndFailures) {
  {
    eng::LogCapture log;
    std::unique_ptr<eng::Image> out(resample(makeImage(30, 20, 3, 2), 15, "lanczos3"));
    std::vector<std::string> lines = log.lines();
    auto prep = std::find(lines.begin(), lines.end(), "Resize Prep Done");
    auto done = std::find(lines.begin(), lines.end(), "Resize Done");
    EXPECT_TRUE(prep != lines.end() && done != lines.end() && prep < done);
  }
  // A filter that is not in the table: the image of the requested size comes
  // back transparent black; nothing is filtered.
  std::unique_ptr<eng::Image> bad(resample(makeImage(30, 20, 4, 3), 15, "Lanczos3"));
  ASSERT_EQ(bad->width(), 15);
  ASSERT_EQ(bad->height(), 10);
  for (size_t i = 0; i < bad->dataLength(); ++i) ASSERT_EQ(bad->data()[i], 0);

  // A photo that did not decode.
  std::unique_ptr<eng::Image> empty(resample(new eng::Image, 100, "mitchell"));
  EXPECT_FALSE(empty->hasPixels());
}

TEST(ResizeForSave, BringsAReducedPhotoBackToItsOpenedSize) {
  {
    eng::LogCapture log;
    std::unique_ptr<eng::Image> out(resizeForSave(makeImage(2830, 2122, 4, 4), 4000));
    EXPECT_EQ(out->width(), 4000);
    EXPECT_EQ(out->height(), 2999);
    EXPECT_TRUE(log.contains("onSaveClick::resizing 4000"));
  }
  struct Case {
    int w, h, maxSide;
  };
  const Case unchanged[] = {{2000, 1500, 2000}, {1500, 2000, 2000}, {2100, 1500, 2000}};
  for (const Case& c : unchanged) {
    eng::LogCapture log;
    eng::Image* in = makeImage(c.w, c.h, 4, 5);
    std::unique_ptr<eng::Image> out(resizeForSave(in, c.maxSide));
    EXPECT_EQ(out.get(), in);
    EXPECT_FALSE(log.containsSubstring("onSaveClick::resizing"));
  }
}

}  // namespace
