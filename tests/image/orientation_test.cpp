// Orientation and point-sampled reductions: every EXIF orientation against
// the upright mapping it stands for, round trips with the inverse, and the
// reductions' pixel picks.
#include "image/orientation.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "engine/image.h"

namespace {

using Px = std::array<uint8_t, 4>;

// Every pixel distinct, alpha (when present) too.
uint8_t sample(int x, int y, int c) { return uint8_t(c * 60 + y * 10 + x + 1); }

eng::Image* makeImage(int w, int h, int channels) {
  std::vector<uint8_t> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) px.push_back(sample(x, y, c));
  auto* image = new eng::Image;
  EXPECT_TRUE(image->initWithRaw(px.data(), w, h, channels));
  return image;
}

// Source pixel as it reads in RGBA (alpha 255 for RGB).
Px source(int x, int y, int channels) {
  return {sample(x, y, 0), sample(x, y, 1), sample(x, y, 2), channels == 4 ? sample(x, y, 3) : uint8_t(255)};
}

Px at(const eng::Image& image, int x, int y) {
  const int b = image.channels();
  const uint8_t* p = image.data() + (size_t(y) * image.width() + x) * b;
  return {p[0], p[1], p[2], b == 4 ? p[3] : uint8_t(255)};
}

// Where upright pixel (X, Y) comes from in the stored w x h picture.
void storedPosition(int orientation, int X, int Y, int w, int h, int& x, int& y) {
  switch (orientation) {
    case 2: x = w - 1 - X; y = Y; break;
    case 3: x = w - 1 - X; y = h - 1 - Y; break;
    case 4: x = X; y = h - 1 - Y; break;
    case 5: x = Y; y = X; break;                  // transpose
    case 6: x = Y; y = h - 1 - X; break;          // turned 90 clockwise to view
    case 7: x = w - 1 - Y; y = h - 1 - X; break;  // transverse
    case 8: x = w - 1 - Y; y = X; break;          // turned 90 counter-clockwise to view
    default: x = X; y = Y; break;
  }
}

TEST(Orientation, EveryOrientationIsUprightAndTheInverseRestoresIt) {
  const int inverse[9] = {0, 1, 2, 3, 4, 5, 8, 7, 6};
  for (int channels : {3, 4}) {
    for (int o = 0; o <= 9; ++o) {
      SCOPED_TRACE("orientation " + std::to_string(o) + " channels " + std::to_string(channels));
      const int w = 5, h = 3;
      eng::Image* input = makeImage(w, h, channels);
      eng::Image* up = exifRotateImage(input, o);
      const bool turns = o >= 5 && o <= 8;
      ASSERT_EQ(up->width(), turns ? h : w);
      ASSERT_EQ(up->height(), turns ? w : h);
      EXPECT_EQ(up->channels(), turns ? 4 : channels);  // mirrors keep the layout
      if (o < 2 || o > 8) {
        EXPECT_EQ(up, input);
      }
      for (int Y = 0; Y < up->height(); ++Y)
        for (int X = 0; X < up->width(); ++X) {
          int x, y;
          storedPosition(o, X, Y, w, h, x, y);
          ASSERT_EQ(at(*up, X, Y), source(x, y, channels)) << X << "," << Y;
        }
      std::unique_ptr<eng::Image> back(exifRotateImage(up, o >= 1 && o <= 8 ? inverse[o] : o));
      ASSERT_EQ(back->width(), w);
      ASSERT_EQ(back->height(), h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(at(*back, x, y), source(x, y, channels));
    }
  }
}

TEST(Orientation, QuarterTurnsOfAFourByTwoPicture) {
  std::unique_ptr<eng::Image> six(exifRotateImage(makeImage(4, 2, 3), 6));
  ASSERT_EQ(six->width(), 2);
  ASSERT_EQ(six->height(), 4);
  ASSERT_EQ(six->channels(), 4);
  EXPECT_EQ(at(*six, 1, 0), source(0, 0, 3));  // top-left goes to the top-right
  for (size_t i = 3; i < six->dataLength(); i += 4) EXPECT_EQ(six->data()[i], 255);

  std::unique_ptr<eng::Image> eight(exifRotateImage(makeImage(4, 2, 3), 8));
  EXPECT_EQ(at(*eight, 0, 3), source(0, 0, 3));  // top-left goes to the bottom-left

  std::unique_ptr<eng::Image> three(exifRotateImage(makeImage(4, 2, 3), 3));
  std::unique_ptr<eng::Image> half(rotateImage(makeImage(4, 2, 3), 180));
  EXPECT_EQ(three->channels(), 3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(at(*three, x, y), at(*half, x, y));
}

TEST(Orientation, OtherAnglesGiveTransparentBlack) {
  for (int degrees : {45, 0, -90, 360}) {
    std::unique_ptr<eng::Image> r(rotateImage(makeImage(4, 2, 3), degrees));
    ASSERT_EQ(r->width(), 4) << degrees;
    ASSERT_EQ(r->height(), 2);
    ASSERT_EQ(r->channels(), 4);
    for (size_t i = 0; i < r->dataLength(); ++i) ASSERT_EQ(r->data()[i], 0) << degrees;
  }
}

TEST(Orientation, Reductions) {
  struct Pick {
    int x, y;
  };
  auto check = [](const eng::Image& out, int w, int h, int channels, std::vector<Pick> picks) {
    ASSERT_EQ(out.width(), w);
    ASSERT_EQ(out.height(), h);
    ASSERT_EQ(out.channels(), 4);
    for (int Y = 0, k = 0; Y < h; ++Y)
      for (int X = 0; X < w; ++X, ++k) EXPECT_EQ(at(out, X, Y), source(picks[k].x, picks[k].y, channels)) << X << "," << Y;
  };
  for (int channels : {3, 4}) {
    SCOPED_TRACE(channels);
    eng::Image* src = makeImage(5, 5, channels);
    std::unique_ptr<eng::Image> half(getImageofHalfSize(src, false));
    check(*half, 2, 2, channels, {{1, 1}, {3, 1}, {1, 3}, {3, 3}});
    delete getImageofHalfSize(src, true);  // the input goes with it (ASan checks the pair)

    std::unique_ptr<eng::Image> third(getImageofThirdSize(makeImage(7, 7, channels)));
    check(*third, 2, 2, channels, {{0, 0}, {3, 0}, {0, 3}, {3, 3}});

    // 9 x 5 to 8 on the long side: height (int)(5 · 8/9) = 4, steps of 5/4
    // on both axes, the last column clamped from 9 to 8.
    std::unique_ptr<eng::Image> max(getImageofMaxSize(makeImage(9, 5, channels), 8));
    std::vector<Pick> picks;
    const int ys[] = {0, 1, 3, 4}, xs[] = {0, 1, 3, 4, 5, 6, 8, 8};
    for (int y : ys)
      for (int x : xs) picks.push_back({x, y});
    check(*max, 8, 4, channels, picks);

    std::unique_ptr<eng::Image> tall(getImageofMaxSize(makeImage(3, 5, channels), 4));
    EXPECT_EQ(tall->width(), 2);
    EXPECT_EQ(tall->height(), 4);
  }
}

// A photo that failed to decode reaches these functions without pixels.
TEST(Orientation, ImagesWithoutPixelsAreSafe) {
  for (int o = 0; o <= 8; ++o) delete exifRotateImage(new eng::Image, o);
  delete getImageofHalfSize(new eng::Image, true);
  delete getImageofThirdSize(new eng::Image);
  std::unique_ptr<eng::Image> m(getImageofMaxSize(new eng::Image, 100));
  EXPECT_FALSE(m->hasPixels());
  std::unique_ptr<eng::Image> thin(getImageofMaxSize(makeImage(50, 1, 3), 10));
  EXPECT_FALSE(thin->hasPixels());
}

}  // namespace
