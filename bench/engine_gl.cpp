// The platform layer's heavy paths, each beside the bare-library way a
// developer would write it without the engine, in one run:
//
//   TextureUpload     Texture::create of a 2830 x 2122 RGBA picture
//                     vs glTexImage2D into a fresh texture name
//   TargetReadback    RenderTarget::readPixels (new Image each time)
//                     vs glReadPixels into a buffer allocated once
//   JpegDecode        Image::initWithEncoded of a 12-megapixel photo
//                     vs libjpeg-turbo's API into a preallocated buffer
//   JpegEncode        codec::encodeJpeg at quality 92
//                     vs jpeg_mem_dest with libjpeg's defaults
//   IdleFrame         renderer cost of a frame of 200 sprites sharing one
//                     texture (draw calls per frame reported)
//
// The photo comes from ORVELLA_BENCH_PHOTO (bench/compare_codecs.sh makes
// one with ImageMagick and times djpeg, cjpeg and tjbench on the same file);
// without it a 4000 x 3000 picture is generated here.
#include <benchmark/benchmark.h>

#include <jpeglib.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>

#include "engine/files.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/render_target.h"
#include "engine/renderer.h"
#include "engine/surface.h"
#include "engine/texture.h"

namespace {

// Times engine calls for texture upload, target readback, JPEG coding and sprite drawing, and for
// all but the sprites runs a matching loop of direct GL or libjpeg calls. The pictures, GL surface
// and render target are function-local statics, built on first use outside the timed loops and
// then shared, so both rows of a pair work on the same data. GL benchmarks call context() first
// and skip when it returns null, because textures and the target need a GL context. Each loop is
// followed by setBytes or a counter.
constexpr int kTexW = 2830, kTexH = 2122;

// The static keeps a null result too, so a failed creation is not retried and each GL benchmark
// skips in turn. The renderer is set up only when a surface exists.
eng::Surface* context() {
  static std::unique_ptr<eng::Surface> surface = [] {
    eng::setLogQuiet(true);
    auto s = eng::createHeadlessSurface(640, 480);
    if (s) eng::Renderer::instance().initGl();
    return s;
  }();
  return surface.get();
}

const eng::Image& texturePicture() {
  static eng::Image image = [] {
    eng::PixelBytes px(size_t(kTexW) * kTexH * 4);
    // The multiplication binds before the shift, and the cast keeps bits 24 to 31 of the product:
    // i = 1 gives 158, i = 2 gives 316, stored as 60. Neighbouring bytes therefore differ widely.
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 2654435761u >> 24);
    eng::Image img;
    img.initWithBuffer(std::move(px), kTexW, kTexH, 4);
    return img;
  }();
  return image;
}

// A photo-like 12 MP picture: smooth gradients plus a little grain.
const std::vector<uint8_t>& photoJpeg() {
  static std::vector<uint8_t> bytes = [] {
    // An unset or empty variable, or a file that yields no bytes, falls through to the generated
    // picture.
    const char* path = std::getenv("ORVELLA_BENCH_PHOTO");
    if (path && *path) {
      std::vector<uint8_t> b = eng::files::readBytes(path);
      if (!b.empty()) return b;
    }
    const int w = 4000, h = 3000;
    std::vector<uint8_t> px(size_t(w) * h * 3);
    // The fixed seed gives the same grain on every run, so results stay comparable.
    std::mt19937 rng(1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &px[(size_t(y) * w + x) * 3];
        float fx = x / float(w), fy = y / float(h);
        // Gives -4 to 4. The cast comes before the subtraction because the generator's result is
        // unsigned and would wrap below zero. One value serves all three channels, so the grain
        // changes brightness rather than hue.
        int grain = int(rng() % 9) - 4;
        p[0] = uint8_t(std::clamp(int(128 + 100 * std::sin(fx * 9 + fy * 3)) + grain, 0, 255));
        p[1] = uint8_t(std::clamp(int(128 + 90 * std::cos(fy * 7 - fx * 2)) + grain, 0, 255));
        p[2] = uint8_t(std::clamp(int(128 + 80 * std::sin((fx + fy) * 5)) + grain, 0, 255));
      }
    std::vector<uint8_t> out;
    eng::codec::encodeJpeg(px.data(), w, h, 3, 92, out);
    return out;
  }();
  return bytes;
}

// The encode benchmarks read these pixels as tightly packed rows of three bytes per pixel, so the
// decoded layout has to match that.
const eng::Image& photoPixels() {
  static eng::Image image = [] {
    eng::Image img;
    img.initWithEncoded(photoJpeg());
    return img;
  }();
  return image;
}

// Call it after the timing loop, when iterations() holds the full count, since the library expects
// total bytes and not bytes per iteration.
void setBytes(benchmark::State& state, size_t bytesPerIteration) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytesPerIteration));
}

void BM_TextureUpload_Engine(benchmark::State& state) {
  if (!context()) return state.SkipWithError("no EGL");
  const eng::Image& img = texturePicture();
  for (auto _ : state) {
    eng::Texture* t = eng::Texture::create(img);
    // GL may return before the upload is done; waiting here puts that work inside the measured
    // time.
    glFinish();
    benchmark::DoNotOptimize(t);
    // Emptying the pool on each pass keeps cleanup in the timed region, as glDeleteTextures does
    // in the raw loop.
    eng::AutoreleasePool::drain();
  }
  setBytes(state, img.dataLength());
}
BENCHMARK(BM_TextureUpload_Engine)->Unit(benchmark::kMillisecond);

void BM_TextureUpload_RawGl(benchmark::State& state) {
  if (!context()) return state.SkipWithError("no EGL");
  const eng::Image& img = texturePicture();
  for (auto _ : state) {
    GLuint id;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // A row is 2830 * 4 = 11320 bytes, a multiple of 8, so no unpack alignment GL allows would add
    // padding.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kTexW, kTexH, 0, GL_RGBA, GL_UNSIGNED_BYTE, img.data());
    glFinish();
    glDeleteTextures(1, &id);
  }
  setBytes(state, img.dataLength());
}
BENCHMARK(BM_TextureUpload_RawGl)->Unit(benchmark::kMillisecond);

eng::RenderTarget* target() {
  static eng::Ref<eng::RenderTarget> rt = [] {
    eng::Ref<eng::RenderTarget> r = eng::RenderTarget::create(kTexW, kTexH);
    r->beginWithClear(0.2f, 0.4f, 0.6f, 1);
    r->end();
    eng::Renderer::instance().execute();
    // Finishes the clear now, so the first readback is not charged for it.
    glFinish();
    return r;
  }();
  return rt.get();
}

void BM_TargetReadback_Engine(benchmark::State& state) {
  if (!context()) return state.SkipWithError("no EGL");
  eng::RenderTarget* rt = target();
  for (auto _ : state) {
    eng::Image img = rt->readPixels();
    benchmark::DoNotOptimize(img.data());
  }
  setBytes(state, size_t(kTexW) * kTexH * 4);
}
BENCHMARK(BM_TargetReadback_Engine)->Unit(benchmark::kMillisecond);

void BM_TargetReadback_RawGl(benchmark::State& state) {
  if (!context()) return state.SkipWithError("no EGL");
  eng::RenderTarget* rt = target();
  std::vector<uint8_t> buffer(size_t(kTexW) * kTexH * 4);
  // Bound once outside the loop, so only the read is timed. glReadPixels into client memory waits
  // for the pixels, so no glFinish is needed.
  glBindFramebuffer(GL_FRAMEBUFFER, rt->framebuffer());
  for (auto _ : state) {
    glReadPixels(0, 0, kTexW, kTexH, GL_RGBA, GL_UNSIGNED_BYTE, buffer.data());
    benchmark::DoNotOptimize(buffer.data());
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  setBytes(state, buffer.size());
}
BENCHMARK(BM_TargetReadback_RawGl)->Unit(benchmark::kMillisecond);

void BM_JpegDecode_Engine(benchmark::State& state) {
  const std::vector<uint8_t>& jpeg = photoJpeg();
  for (auto _ : state) {
    eng::Image img;
    img.initWithEncoded(jpeg);
    benchmark::DoNotOptimize(img.data());
  }
  // Read after the loop, so a first decode inside photoPixels() is not timed.
  state.counters["megapixels"] = photoPixels().width() * double(photoPixels().height()) / 1e6;
  // The rate counts compressed bytes here and in the libjpeg row, while the encode rows count raw
  // pixels.
  setBytes(state, jpeg.size());
}
BENCHMARK(BM_JpegDecode_Engine)->Unit(benchmark::kMillisecond);

// What tjbench measures: decompression into a buffer that already exists
// (range(0) = 0), and the same with a fresh output vector per picture, as
// any decoder that hands out a new image must do (range(0) = 1).
void BM_JpegDecode_Libjpeg(benchmark::State& state) {
  const std::vector<uint8_t>& jpeg = photoJpeg();
  const size_t size = size_t(photoPixels().width()) * photoPixels().height() * 3;
  std::vector<uint8_t> out(size);
  std::vector<JSAMPROW> rows(size_t(photoPixels().height()));
  for (auto _ : state) {
    if (state.range(0)) {
      // Swapping with an empty vector gives up the capacity, which clear() would keep, so resize
      // has to allocate and zero-fill again.
      std::vector<uint8_t>().swap(out);
      out.resize(size);
    }
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, jpeg.data(), jpeg.size());
    jpeg_read_header(&c, TRUE);
    // Must sit between reading the header, which sets the default output format, and starting
    // decompression, which fixes it.
    c.out_color_space = JCS_RGB;
    jpeg_start_decompress(&c);
    size_t stride = size_t(c.output_width) * 3;
    // Rebuilt on each pass because a reallocated buffer may have moved.
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = out.data() + stride * y;
    // One call may return fewer rows than asked for; output_scanline tells where to resume.
    while (c.output_scanline < c.output_height)
      jpeg_read_scanlines(&c, rows.data() + c.output_scanline, c.output_height - c.output_scanline);
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    benchmark::DoNotOptimize(out.data());
  }
  setBytes(state, jpeg.size());
}
BENCHMARK(BM_JpegDecode_Libjpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_JpegEncode_Engine(benchmark::State& state) {
  const eng::Image& img = photoPixels();
  // Outlives the loop so that the last encoded size can be reported.
  std::vector<uint8_t> out;
  for (auto _ : state) {
    eng::codec::encodeJpeg(img.data(), img.width(), img.height(), 3, 92, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_out"] = double(out.size());
  setBytes(state, img.dataLength());
}
BENCHMARK(BM_JpegEncode_Engine)->Unit(benchmark::kMillisecond);

void BM_JpegEncode_Libjpeg(benchmark::State& state) {
  const eng::Image& img = photoPixels();
  std::vector<JSAMPROW> rows(size_t(img.height()));
  for (int y = 0; y < img.height(); ++y)
    rows[size_t(y)] = const_cast<JSAMPROW>(img.data() + size_t(y) * img.width() * 3);
  for (auto _ : state) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // A null buffer and zero size make libjpeg allocate the output itself. The caller owns it, and
    // destroying the compressor does not release it, hence the free below.
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = JDIMENSION(img.width());
    c.image_height = JDIMENSION(img.height());
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // Needs in_color_space set beforehand, and resets the quality, so jpeg_set_quality has to
    // follow.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 92, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height)
      jpeg_write_scanlines(&c, rows.data() + c.next_scanline, c.image_height - c.next_scanline);
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    benchmark::DoNotOptimize(buf);
    std::free(buf);
  }
  setBytes(state, img.dataLength());
}
BENCHMARK(BM_JpegEncode_Libjpeg)->Unit(benchmark::kMillisecond);

// The renderer's share of an idle frame: 200 small sprites of one texture
// queued and executed into a 640 x 480 frame.
void BM_IdleFrame_200Sprites(benchmark::State& state) {
  if (!context()) return state.SkipWithError("no EGL");
  eng::Image px;
  eng::PixelBytes white(16 * 16 * 4, 255);
  px.initWithBuffer(std::move(white), 16, 16, 4);
  eng::Ref<eng::Texture> tex = eng::Texture::create(px);
  eng::Renderer& r = eng::Renderer::instance();
  r.setScreen(0, eng::Rect(0, 0, 640, 480), eng::Size(640, 480));
  std::vector<eng::QuadVertex> quad(6);
  for (auto _ : state) {
    for (int i = 0; i < 200; ++i) {
      // Integer division picks the row: i = 199 gives column 19, row 9, so x = 570 and y = 360,
      // and the whole grid fits in the frame.
      float x = float(i % 20) * 30, y = float(i / 20) * 40;
      eng::QuadVertex v[4] = {{x, y, 0, 1, 255, 255, 255, 255}, {x + 16, y, 1, 1, 255, 255, 255, 255},
                              {x, y + 16, 0, 0, 255, 255, 255, 255}, {x + 16, y + 16, 1, 0, 255, 255, 255, 255}};
      // Two triangles share the v[1] to v[2] diagonal and wind the same way. Six elements fit the
      // vector's existing storage, so the assignment does not allocate.
      quad = {v[0], v[1], v[2], v[1], v[3], v[2]};
      r.addTriangles(tex->id(), quad);
    }
    r.execute();
    glFinish();
  }
  // Covers the last execute alone, so it is already a per-frame figure.
  state.counters["draw_calls"] = r.drawCallsLastExecute();
}
BENCHMARK(BM_IdleFrame_200Sprites)->Unit(benchmark::kMicrosecond);

}  // namespace

// Runs the benchmarks registered above; a filtered run builds only the shared data its benchmarks
// touch.
BENCHMARK_MAIN();
