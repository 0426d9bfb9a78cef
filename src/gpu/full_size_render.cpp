// Full-size rendering of the pointwise adjustments: the photo at its own
// size, drawn tile by tile through the passes of execute().
//
// Why tiles give the same bytes as one picture: every pass drawn when only
// pointwise items are in use ("copy", "fromRGB", "lights", "colors",
// "toRGB", "inRGB", the tone tables' "tableLookup", and the lookups with
// the return to RGB, "toRGBThroughTables") samples its input
// once, at the centre of the texel it writes (the lookup then reads its
// table at a texel that input's bytes name). The tile's targets have the
// same size, so each
// fragment reads exactly the texel of the same pixel, whatever tile it is
// in, and rounds to 8 bits after each pass as the working image does. The
// tiles are read without filtering (nearest): at a texel's centre bilinear
// filtering gives that texel alone, and nearest gives it for less.
#include "gpu/full_size_render.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/device.h"
#include "engine/gl.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "gpu/gpu_state.h"
#include "gpu/process_image.h"
#include "model/catalogue.h"

namespace {

// By default a tile is a band across the photo of about a megapixel: 4 MiB
// per target (two, and strips of rows going up and coming back), small
// beside the working image's own targets. On llvmpipe a megapixel a tile
// is faster than four (a 48-megapixel photo in 48 tiles: 3.4 s against
// 4.4 s in 12, bench/full_detail.sh), and half a megapixel is no faster.
// Bands rather than squares of that size let the photo's rows go on as
// each tile is read back: the save encodes them while the next band is
// drawn, and the first band waits for fewer decoded rows (12 MP: 0.186 ->
// 0.173 s a pointwise fix, 48 MP: 0.575 -> 0.512 s).
constexpr int kTilePixels = 1 << 20;
// The widest band when the GL maximum texture size is not known.
constexpr int kWidestBand = 4096;
// Tiles go up and come back in strips of about this many pixels, through
// buffers of a strip rather than of a tile.
constexpr int kStripPixels = 64 * 1024;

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

// `w` RGB pixels as RGBA (opaque), and back. Four pixels go as three and
// four words: twice as fast as byte by byte (0.49 -> 0.23 ms and 0.38 ->
// 0.24 ms a megapixel). The words' byte order is the processor's.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kWordsInBytes = true;
#else
constexpr bool kWordsInBytes = false;
#endif

void widen(const uint8_t* in, uint8_t* out, int w) {
  int x = 0;
  if (kWordsInBytes)
    for (; x + 4 <= w; x += 4, in += 12, out += 16) {
      uint32_t a, b, c;
      std::memcpy(&a, in, 4);
      std::memcpy(&b, in + 4, 4);
      std::memcpy(&c, in + 8, 4);
      const uint32_t p[4] = {a | 0xff000000u, (a >> 24) | (b << 8) | 0xff000000u,
                             (b >> 16) | (c << 16) | 0xff000000u, (c >> 8) | 0xff000000u};
      std::memcpy(out, p, 16);
    }
  for (; x < w; ++x, in += 3, out += 4) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
    out[3] = 255;
  }
}

void narrow(const uint8_t* in, uint8_t* out, int w) {
  int x = 0;
  if (kWordsInBytes)
    for (; x + 4 <= w; x += 4, in += 16, out += 12) {
      uint32_t p[4];
      std::memcpy(p, in, 16);
      const uint32_t q[3] = {(p[0] & 0xffffffu) | (p[1] << 24), ((p[1] >> 8) & 0xffffu) | (p[2] << 16),
                             ((p[2] >> 16) & 0xffu) | (p[3] << 8)};
      std::memcpy(out, q, 12);
    }
  for (; x < w; ++x, in += 4, out += 3) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
  }
}

// Rows [y0, y0 + h) and columns [x0, x0 + w) of `picture` as packed RGBA
// (an RGB picture's pixels opaque). The tiles are RGBA whatever the photo:
// the driver converts RGB rows as they go up, at several times the cost of
// the copy, and the passes read red, green and blue alike.
void copyTile(const eng::Image& picture, int x0, int y0, int w, int h, std::vector<uint8_t>& out) {
  const int ch = picture.channels();
  const size_t rowBytes = size_t(w) * 4, stride = size_t(picture.width()) * ch;
  out.resize(rowBytes * h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = picture.data() + (size_t(y0) + y) * stride + size_t(x0) * ch;
    uint8_t* o = out.data() + y * rowBytes;
    if (ch == 4) std::memcpy(o, in, rowBytes);
    else widen(in, o, w);
  }
}

}  // namespace

bool ProcessImage::pointwiseOnly() const {
  if (!fixItems) return false;
  for (const FixItems::Item* item : fixItems->items)
    if (item->updated() && !isPointwise(item)) return false;
  return true;
}

bool ProcessImage::pointwiseItemNamed(const std::string& name) {
  for (const ItemHandle& h : kItemHandles)
    if (name == h.name)
      return std::find(std::begin(kPointwiseItems), std::end(kPointwiseItems), h.item) != std::end(kPointwiseItems);
  return false;
}

bool ProcessImage::anyAdjustment() const {
  if (!fixItems) return false;
  for (const FixItems::Item* item : fixItems->items)
    if (item->updated()) return true;
  return false;
}

namespace {

// A job run to its end in one call; null when it was refused.
eng::Image* renderToTheEnd(std::unique_ptr<FullSizeRender> job) {
  if (!job) return nullptr;
  while (!job->step(1e9)) {
  }
  return job->take().release();
}

}  // namespace

eng::Image* ProcessImage::renderFullSize(const eng::Image& upright, int tileSide) {
  return renderToTheEnd(FullSizeRender::start(*this, upright, tileSide));
}

eng::Image* ProcessImage::renderFullSizeInPlace(eng::Image& upright, int tileSide) {
  return renderToTheEnd(FullSizeRender::startInPlace(*this, upright, tileSide));
}

std::unique_ptr<FullSizeRender> FullSizeRender::start(ProcessImage& engine, const eng::Image& upright, int tileSide) {
  return make(engine, upright, tileSide, nullptr);
}

std::unique_ptr<FullSizeRender> FullSizeRender::startInPlace(ProcessImage& engine, eng::Image& upright, int tileSide,
                                                             std::shared_ptr<eng::RowGate> rowsComing) {
  std::unique_ptr<FullSizeRender> job = make(engine, upright, tileSide, upright.channels() == 3 ? &upright : nullptr);
  if (job) job->rowsComing_ = std::move(rowsComing);
  return job;
}

std::unique_ptr<FullSizeRender> FullSizeRender::make(ProcessImage& engine, const eng::Image& upright, int tileSide,
                                                     eng::Image* drawnOver) {
  if (!engine.pointwiseOnly()) {
    eng::log("renderFullSize: an adjustment in use is not pointwise");
    return nullptr;
  }
  const int width = upright.width(), height = upright.height(), ch = upright.channels();
  if (!upright.hasPixels() || width <= 0 || height <= 0 || (ch != 3 && ch != 4)) {
    eng::log("renderFullSize: no picture to render");
    return nullptr;
  }
  std::unique_ptr<FullSizeRender> job(new FullSizeRender);
  job->startNanos_ = eng::clock::wallNanos();
  int tileW = 0, tileH = 0;
  tileSize(width, height, tileSide, tileW, tileH);
  job->upright_ = &upright;
  job->width_ = width;
  job->height_ = height;
  job->tileW_ = tileW;
  job->tileH_ = tileH;
  job->columns_ = (width + tileW - 1) / tileW;
  job->rows_ = (height + tileH - 1) / tileH;

  // Two targets of a tile and no texture besides: each tile goes up into
  // the target its first pass reads it from. Edge tiles use the corner of
  // the same targets: the texels beyond them hold an earlier tile, which no
  // pointwise pass reads into the part that is read back.
  job->a_ = eng::Ref<eng::RenderTarget>(eng::RenderTarget::create(tileW, tileH));
  job->b_ = eng::Ref<eng::RenderTarget>(eng::RenderTarget::create(tileW, tileH));
  if (!job->a_ || !job->b_) {
    eng::log("renderFullSize: no targets of %d x %d", tileW, tileH);
    return nullptr;
  }
  for (eng::Texture* t : {job->a_->texture(), job->b_->texture()}) t->setAliased(true);  // nearest (above)
  job->engine_ = &engine;
  for (const FixItems::Item* item : engine.fixItems->items) job->values_.push_back(item->value);
  job->drawnOver_ = drawnOver;
  if (!drawnOver) job->pixels_.resize(size_t(width) * height * 3);
  job->stripRows_ = std::max(1, std::min(tileH, kStripPixels / tileW));
  job->rgba_.resize(size_t(tileW) * job->stripRows_ * 4);
  return job;
}

void FullSizeRender::tileSize(int width, int height, int tileSide, int& tileW, int& tileH) {
  const int maxTexture = eng::device::maxTextureSize();
  if (tileSide > 0) {
    const int side = maxTexture > 0 ? std::min(tileSide, maxTexture) : tileSide;
    tileW = std::min(side, width);
    tileH = std::min(side, height);
    return;
  }
  const int widest = maxTexture > 0 ? maxTexture : kWidestBand;
  tileW = std::min(width, widest);
  tileH = std::max(1, std::min({height, widest, kTilePixels / std::max(1, tileW)}));
}

bool FullSizeRender::prepare(ProcessImage& engine, int width, int height) {
  if (!engine.anyAdjustment() || width <= 0 || height <= 0) return false;
  // The driver's code for a pass depends on whether the sides of its
  // pictures are powers of two: the small tile's are when the photo's are.
  int tileW = 0, tileH = 0;
  tileSize(width, height, 0, tileW, tileH);
  auto powerOfTwo = [](int n) { return (n & (n - 1)) == 0; };
  const int w = powerOfTwo(tileW) ? 16 : 17, h = powerOfTwo(tileH) ? 16 : 17;
  const int64_t t0 = eng::clock::wallNanos();
  eng::Image picture;
  picture.initWithBuffer(eng::PixelBytes(size_t(w) * h * 3, 128), w, h, 3);
  std::unique_ptr<eng::Image> drawn(engine.renderFullSize(picture));
  if (!drawn) return false;
  eng::log("renderFullSize: the passes drawn once over a tile of %d x %d timeTaken: %ld", w, h,
           long((eng::clock::wallNanos() - t0) / 1000000));
  return true;
}

bool FullSizeRender::step(double seconds) {
  if (done()) return true;
  // The budget is of the GL thread's real time, which a session on a
  // virtual clock spends all the same.
  using Steady = std::chrono::steady_clock;
  const Steady::time_point until =
      Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(std::min(seconds, 1e6)));
  std::vector<FixItems::Item*>& items = engine_->fixItems->items;
  std::vector<float> own;
  for (size_t i = 0; i < items.size() && i < values_.size(); ++i) {
    own.push_back(items[i]->value);
    items[i]->value = values_[i];
  }
  {
    WorkingTargets working;
    do {
      drawTile(next_++);
    } while (!done() && Steady::now() < until);
  }
  for (size_t i = 0; i < own.size(); ++i) items[i]->value = own[i];
  if (done()) {
    eng::log("renderFullSize %d x %d in %d tiles of %d x %d timeTaken: %ld", width_, height_, tileCount(), tileW_,
             tileH_, long((eng::clock::wallNanos() - startNanos_) / 1000000));
  }
  return done();
}

FullSizeRender::~FullSizeRender() {
  if (gate_ && !done()) gate_->fail();
}

std::shared_ptr<eng::RowGate> FullSizeRender::rowGate() {
  if (!drawnOver_) return nullptr;
  if (!gate_) {
    gate_ = std::make_shared<eng::RowGate>(height_);
    gate_->letThrough(std::min(height_, (next_ / columns_) * tileH_));
  }
  return gate_;
}

void FullSizeRender::uploadTile(int index) {
  const int x0 = (index % columns_) * tileW_, y0 = (index / columns_) * tileH_;
  const int w = std::min(tileW_, width_ - x0), h = std::min(tileH_, height_ - y0);
  // A gate that fails leaves the rows that did not come as the picture
  // holds them.
  if (rowsComing_) rowsComing_->waitFor(y0 + h);
  glBindTexture(GL_TEXTURE_2D, b_->texture()->id());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int y = 0; y < h; y += stripRows_) {
    const int n = std::min(stripRows_, h - y);
    copyTile(*upright_, x0, y0 + y, w, n, tile_);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, w, n, GL_RGBA, GL_UNSIGNED_BYTE, tile_.data());
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void FullSizeRender::drawTile(int index) {
  // The first pass swaps the targets, reads the photo and draws into the
  // other one, so the tile is uploaded into the target that becomes the
  // source; the passes after it draw over it. Every pass has finished when
  // drawPasses returns.
  uploadTile(index);
  imageTexture = b_->texture();
  srcRenderTexture = a_.get();
  dstRenderTexture = b_.get();
  originalDstRenderTexture = b_.get();
  engine_->drawPasses();

  // The quad draws texture row 0 into framebuffer row 0, so the rows
  // read back top row first, as uploaded.
  const int x0 = (index % columns_) * tileW_, y0 = (index / columns_) * tileH_;
  const int w = std::min(tileW_, width_ - x0), h = std::min(tileH_, height_ - y0);
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_FRAMEBUFFER, dstRenderTexture->framebuffer());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  for (int y = 0; y < h; y += stripRows_) {
    const int n = std::min(stripRows_, h - y);
    glReadPixels(0, y, w, n, GL_RGBA, GL_UNSIGNED_BYTE, rgba_.data());
    placeRows(x0, y0 + y, w, n);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
  if (gate_ && index % columns_ == columns_ - 1) gate_->letThrough(std::min(height_, (index / columns_ + 1) * tileH_));
}

// `n` rows of `w` pixels read back into rgba_, in their place at (x0, y0)
// in the result. A result drawn over the photo overwrites only the pixels
// of the tile being drawn, which were uploaded before it was drawn.
void FullSizeRender::placeRows(int x0, int y0, int w, int n) {
  uint8_t* result = drawnOver_ ? drawnOver_->data() : pixels_.data();
  for (int y = 0; y < n; ++y) {
    const uint8_t* in = rgba_.data() + size_t(y) * w * 4;
    narrow(in, result + ((size_t(y0) + y) * width_ + x0) * 3, w);
  }
}

std::unique_ptr<eng::Image> FullSizeRender::take() {
  if (!done()) return nullptr;
  auto result = std::make_unique<eng::Image>();
  if (drawnOver_) {
    if (!drawnOver_->hasPixels()) return nullptr;  // taken already
    result->initWithBuffer(std::move(drawnOver_->buffer()), width_, height_, 3);
    *drawnOver_ = eng::Image();
    return result;
  }
  if (pixels_.empty()) return nullptr;
  result->initWithBuffer(std::move(pixels_), width_, height_, 3);
  pixels_ = eng::PixelBytes();
  return result;
}
