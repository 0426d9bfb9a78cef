/*
 * Rearranges or picks pixels on the CPU without blending them. The turning, flipping and reducing
 * functions first ask pixelBytes for the pixel size, and its 0 keeps their loops away from the
 * buffer. Flips rewrite the input's own buffer; turns and reductions fill a new one, wrap it
 * through makeRgba and free the input unless told to keep it, so callers go on with the returned
 * pointer.
 */
#include "image/orientation.h"

#include <cstring>
#include <utility>
#include <vector>

#include "engine/image.h"

namespace {

// Bytes per pixel, or 0 when the image cannot be walked safely (no pixels,
// or a buffer shorter than its declared size).
int pixelBytes(const eng::Image* image) {
  int b = image->bitsPerPixel() / 8;
  if (b < 3 || b > 4 || image->width() <= 0 || image->height() <= 0) return 0;
  // The cast on the first factor makes the whole product size_t, so a large picture is not
  // multiplied in int.
  if (image->dataLength() < size_t(image->width()) * image->height() * b) return 0;
  return b;
}

eng::Image* makeRgba(eng::PixelBytes&& pixels, int width, int height) {
  auto* out = new eng::Image;
  if (width > 0 && height > 0) out->initWithBuffer(std::move(pixels), width, height, 4);
  return out;
}

// Copies one source pixel into an RGBA destination pixel.
inline void toRgba(uint8_t* dst, const uint8_t* src, int b) {
  dst[0] = src[0];
  dst[1] = src[1];
  dst[2] = src[2];
  dst[3] = b == 4 ? src[3] : 255;
}

}  // namespace

// The inner call runs first, and for 5 and 7 that order matters. In 5 the turn sends (x, y) to
// (h-1-y, x) and the mirror then gives (y, x), a swap of the axes; mirroring first would give the
// result of 7, (h-1-y, w-1-x).
eng::Image* exifRotateImage(eng::Image* image, int orientation) {
  switch (orientation) {
    case 2:
      return flipImage(image, false);
    case 3:
      return flipImage(flipImage(image, false), true);
    case 4:
      return flipImage(image, true);
    case 5:
      return flipImage(rotateImage(image, 90), false);
    case 6:
      return rotateImage(image, 90);
    case 7:
      return flipImage(rotateImage(image, 270), false);
    case 8:
      return rotateImage(image, 270);
    default:
      return image;
  }
}

namespace {

// Walks the source in square tiles so that both the rows read and the
// columns written stay in the cache (a quarter turn writes down columns).
template <int B, typename Map>
void rotateTiles(const uint8_t* src, int w, int h, uint8_t* out, int ow, Map map) {
  constexpr int kTile = 64;
  for (int ty = 0; ty < h; ty += kTile) {
    const int yEnd = ty + kTile < h ? ty + kTile : h;
    for (int tx = 0; tx < w; tx += kTile) {
      const int xEnd = tx + kTile < w ? tx + kTile : w;
      for (int y = ty; y < yEnd; ++y) {
        const uint8_t* row = src + size_t(y) * w * B;
        for (int x = tx; x < xEnd; ++x) {
          int ox, oy;
          map(x, y, ox, oy);
          toRgba(&out[(size_t(oy) * ow + ox) * 4], row + size_t(x) * B, B);
        }
      }
    }
  }
}

template <int B>
void rotatePixels(const uint8_t* src, int w, int h, int degrees, uint8_t* out, int ow) {
  if (degrees == 90) {
    // With w = 3 and h = 2 the output is 2 wide: source (0, 0) lands on (1, 0) and source (2, 1)
    // on (0, 2).
    rotateTiles<B>(src, w, h, out, ow, [h](int x, int y, int& ox, int& oy) { ox = h - 1 - y; oy = x; });
  } else if (degrees == 270) {
    rotateTiles<B>(src, w, h, out, ow, [w](int x, int y, int& ox, int& oy) { ox = y; oy = w - 1 - x; });
  } else {
    rotateTiles<B>(src, w, h, out, ow, [w, h](int x, int y, int& ox, int& oy) { ox = w - 1 - x; oy = h - 1 - y; });
  }
}

template <int B>
void mirrorRow(uint8_t* row, int w) {
  // The ends move inward until they meet, so the middle pixel of an odd row stays: with w = 5, 0
  // swaps with 4 and 1 with 3.
  for (int x = 0, e = w - 1; x < e; ++x, --e) {
    uint8_t* l = row + size_t(x) * B;
    uint8_t* r = row + size_t(e) * B;
    for (int c = 0; c < B; ++c) std::swap(l[c], r[c]);
  }
}

}  // namespace

eng::Image* rotateImage(eng::Image* image, int degrees) {
  const int w = image->width(), h = image->height();
  const int b = pixelBytes(image);
  const bool quarter = degrees == 90 || degrees == 270;
  const int ow = quarter ? h : w, oh = quarter ? w : h;
  // The zero fill is the result itself when no pixels are copied, for an unsupported angle or an
  // input pixelBytes refuses. Negative sides count as 0 here, before they could turn into a huge
  // size_t.
  eng::PixelBytes out(size_t(w > 0 ? w : 0) * (h > 0 ? h : 0) * 4, 0);
  if (b && (quarter || degrees == 180)) {
    if (b == 4) {
      rotatePixels<4>(image->data(), w, h, degrees, out.data(), ow);
    } else {
      rotatePixels<3>(image->data(), w, h, degrees, out.data(), ow);
    }
  }
  eng::Image* result = makeRgba(std::move(out), ow, oh);
  delete image;
  return result;
}

// In place: rows (or pixels within a row) swap pairwise, so the only extra
// memory is one row.
eng::Image* flipImage(eng::Image* image, bool vertical) {
  const int w = image->width(), h = image->height();
  const int b = pixelBytes(image);
  // An input that cannot be walked comes back untouched, still owned by the caller.
  if (!b) return image;
  const size_t rowBytes = size_t(w) * b;
  uint8_t* px = image->data();
  if (vertical) {
    std::vector<uint8_t> tmp(rowBytes);
    for (int y = 0, e = h - 1; y < e; ++y, --e) {
      uint8_t* top = px + rowBytes * y;
      uint8_t* bottom = px + rowBytes * e;
      std::memcpy(tmp.data(), top, rowBytes);
      std::memcpy(top, bottom, rowBytes);
      std::memcpy(bottom, tmp.data(), rowBytes);
    }
  } else {
    for (int y = 0; y < h; ++y) {
      if (b == 4) {
        mirrorRow<4>(px + rowBytes * y, w);
      } else {
        mirrorRow<3>(px + rowBytes * y, w);
      }
    }
  }
  return image;
}

eng::Image* getImageofHalfSize(eng::Image* image, bool deleteInput) {
  const int w = image->width(), h = image->height();
  const int b = pixelBytes(image);
  // Rounding down keeps the odd source positions inside the picture: a width of 5 gives 2 columns,
  // read from 1 and 3. A side of 1 gives 0, and so an image without pixels.
  const int ow = b ? w / 2 : 0, oh = b ? h / 2 : 0;
  eng::PixelBytes out(size_t(ow) * oh * 4);
  const uint8_t* src = image->data();
  for (int Y = 0; Y < oh; ++Y) {
    const uint8_t* row = src + (size_t(2 * Y + 1) * w) * b;
    for (int X = 0; X < ow; ++X) toRgba(&out[(size_t(Y) * ow + X) * 4], row + size_t(2 * X + 1) * b, b);
  }
  eng::Image* result = makeRgba(std::move(out), ow, oh);
  if (deleteInput) delete image;
  return result;
}

eng::Image* getImageofThirdSize(eng::Image* image) {
  const int w = image->width(), h = image->height();
  const int b = pixelBytes(image);
  // A width of 8 gives 2 columns, read from 0 and 3; the remainder at the right and bottom is not
  // sampled.
  const int ow = b ? w / 3 : 0, oh = b ? h / 3 : 0;
  eng::PixelBytes out(size_t(ow) * oh * 4);
  const uint8_t* src = image->data();
  for (int Y = 0; Y < oh; ++Y) {
    const uint8_t* row = src + (size_t(3 * Y) * w) * b;
    for (int X = 0; X < ow; ++X) toRgba(&out[(size_t(Y) * ow + X) * 4], row + size_t(3 * X) * b, b);
  }
  eng::Image* result = makeRgba(std::move(out), ow, oh);
  delete image;
  return result;
}

eng::Image* getImageofMaxSize(eng::Image* image, int longSide) {
  const int w = image->width(), h = image->height();
  const int b = pixelBytes(image);
  int ow = 0, oh = 0;
  if (b && longSide > 0) {
    if (h < w) {
      ow = longSide;
      // The short side is cut to a whole number: 4000x3000 with longSide 1000 gives 1000x750. A
      // longSide above the source's enlarges it, and a square takes the other branch.
      oh = int(float(h) * (float(longSide) / float(w)));
    } else {
      oh = longSide;
      ow = int(float(w) * (float(longSide) / float(h)));
    }
  }
  // A very thin picture can lose its short side: 1000x1 with longSide 100 gives a height of 0, so
  // the result has no pixels.
  if (ow <= 0 || oh <= 0) ow = oh = 0;
  eng::PixelBytes out(size_t(ow) * oh * 4);
  const uint8_t* src = image->data();
  // Both axes step by the vertical ratio, as the aspect ratio was kept.
  const float ratio = oh > 0 ? float(h) / float(oh) : 0.0f;
  for (int Y = 0; Y < oh; ++Y) {
    // Adding 0.5 rounds to the nearest row, which can step past the last one when enlarging: from
    // 2 rows to 4 the ratio is 0.5, and Y = 3 gives 2, which is pulled back to 1.
    int sy = int(float(Y) * ratio + 0.5f);
    if (sy > h - 1) sy = h - 1;
    const uint8_t* row = src + size_t(sy) * w * b;
    for (int X = 0; X < ow; ++X) {
      int sx = int(float(X) * ratio + 0.5f);
      if (sx > w - 1) sx = w - 1;
      toRgba(&out[(size_t(Y) * ow + X) * 4], row + size_t(sx) * b, b);
    }
  }
  eng::Image* result = makeRgba(std::move(out), ow, oh);
  delete image;
  return result;
}
