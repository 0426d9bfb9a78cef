// Full-size rendering of the pointwise adjustments: the photo at its own
// size, drawn tile by tile through the passes of execute().
//
// Why tiles give the same bytes as one picture: every pass drawn when only
// pointwise items are in use ("copy", "fromRGB", "lights", "colors",
// "toRGB", "inRGB") samples its input once, at the centre of the texel it
// writes. A tile texture and its targets have the same size, so each
// fragment reads exactly the texel of the same pixel, whatever tile it is
// in, and rounds to 8 bits after each pass as the working image does.
#include "gpu/process_image.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/clock.h"
#include "engine/device.h"
#include "engine/gl.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "gpu/gpu_state.h"
#include "model/catalogue.h"

namespace {

// A tile of 1024 x 1024 costs 4 MiB per target (two, plus the upload
// texture and the read-back rows): small beside the working image's own
// targets, and on llvmpipe faster than 2048 (a 48-megapixel photo in 48
// tiles: 3.4 s against 4.4 s in 12, bench/full_detail.sh).
constexpr int kDefaultTileSide = 1024;

// The items whose passes ("lights", "colors", "inRGB") compute a pixel from
// that pixel alone. Every other item reads neighbours at the working size
// (blurs, sharpening, focus, motion, noise) or parameterises one that does.
FixItems::Item* const* const kPointwiseItems[] = {
    &idFillLight, &idShadows, &idHighlights,  &idExposure,     &idGamma,      &idBrightness,
    &idContrast,  &idVibrance, &idSoftness,   &idSaturation,   &idTemperature, &idTint,
    &idCyanRed,   &idMagentaGreen, &idYellowBlue, &idHue};

bool isPointwise(const FixItems::Item* item) {
  for (FixItems::Item* const* handle : kPointwiseItems)
    if (*handle == item) return true;
  return false;
}

// The engine's targets of the working image, put back however the render
// ends.
struct WorkingTargets {
  eng::Texture* image = imageTexture;
  eng::RenderTarget* src = srcRenderTexture;
  eng::RenderTarget* dst = dstRenderTexture;
  eng::RenderTarget* original = originalDstRenderTexture;
  ~WorkingTargets() {
    imageTexture = image;
    srcRenderTexture = src;
    dstRenderTexture = dst;
    originalDstRenderTexture = original;
  }
};

// Rows [y0, y0 + h) and columns [x0, x0 + w) of `picture`, packed.
void copyTile(const eng::Image& picture, int x0, int y0, int w, int h, std::vector<uint8_t>& out) {
  const int ch = picture.channels();
  const size_t rowBytes = size_t(w) * ch, stride = size_t(picture.width()) * ch;
  out.resize(rowBytes * h);
  for (int y = 0; y < h; ++y)
    std::memcpy(out.data() + y * rowBytes, picture.data() + (size_t(y0) + y) * stride + size_t(x0) * ch, rowBytes);
}

}  // namespace

bool ProcessImage::pointwiseOnly() const {
  if (!fixItems) return false;
  for (const FixItems::Item* item : fixItems->items)
    if (item->updated() && !isPointwise(item)) return false;
  return true;
}

bool ProcessImage::anyAdjustment() const {
  if (!fixItems) return false;
  for (const FixItems::Item* item : fixItems->items)
    if (item->updated()) return true;
  return false;
}

eng::Image* ProcessImage::renderFullSize(const eng::Image& upright, int tileSide) {
  if (!pointwiseOnly()) {
    eng::log("renderFullSize: an adjustment in use is not pointwise");
    return nullptr;
  }
  const int width = upright.width(), height = upright.height(), ch = upright.channels();
  if (!upright.hasPixels() || width <= 0 || height <= 0 || (ch != 3 && ch != 4)) {
    eng::log("renderFullSize: no picture to render");
    return nullptr;
  }
  int64_t t0 = eng::clock::wallNanos();
  int side = tileSide > 0 ? tileSide : kDefaultTileSide;
  int maxTexture = eng::device::maxTextureSize();
  if (maxTexture > 0) side = std::min(side, maxTexture);
  const int tileW = std::min(side, width), tileH = std::min(side, height);

  // Edge tiles use the corner of the same texture and targets: the texels
  // beyond them hold an earlier tile, which no pointwise pass reads into the
  // part that is read back.
  std::vector<uint8_t> tile;
  copyTile(upright, 0, 0, tileW, tileH, tile);
  eng::Image first;
  first.initWithBuffer(std::move(tile), tileW, tileH, ch);
  eng::Ref<eng::Texture> texture(eng::Texture::create(first));
  first = eng::Image();
  eng::Ref<eng::RenderTarget> a(eng::RenderTarget::create(tileW, tileH));
  eng::Ref<eng::RenderTarget> b(eng::RenderTarget::create(tileW, tileH));
  if (!texture || !a || !b) {
    eng::log("renderFullSize: no texture or targets of %d x %d", tileW, tileH);
    return nullptr;
  }

  std::vector<uint8_t> pixels(size_t(width) * height * 3);
  std::vector<uint8_t> rgba(size_t(tileW) * tileH * 4);
  {
    WorkingTargets working;
    imageTexture = texture.get();
    int tiles = 0;
    for (int y0 = 0; y0 < height; y0 += tileH) {
      for (int x0 = 0; x0 < width; x0 += tileW) {
        const int w = std::min(tileW, width - x0), h = std::min(tileH, height - y0);
        if (tiles > 0) {
          copyTile(upright, x0, y0, w, h, tile);
          glBindTexture(GL_TEXTURE_2D, texture->id());
          glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
          glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, ch == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, tile.data());
          glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        }
        srcRenderTexture = a.get();
        dstRenderTexture = b.get();
        originalDstRenderTexture = b.get();
        drawPasses();

        // The quad draws texture row 0 into framebuffer row 0, so the rows
        // read back top row first, as uploaded.
        GLint previous = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_FRAMEBUFFER, dstRenderTexture->framebuffer());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
        for (int y = 0; y < h; ++y) {
          const uint8_t* in = rgba.data() + size_t(y) * w * 4;
          uint8_t* out = pixels.data() + ((size_t(y0) + y) * width + x0) * 3;
          for (int x = 0; x < w; ++x, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
          }
        }
        ++tiles;
      }
    }
    eng::log("renderFullSize %d x %d in %d tiles of %d x %d timeTaken: %ld", width, height, tiles, tileW, tileH,
             long((eng::clock::wallNanos() - t0) / 1000000));
  }
  auto* result = new eng::Image;
  result->initWithBuffer(std::move(pixels), width, height, 3);
  return result;
}
