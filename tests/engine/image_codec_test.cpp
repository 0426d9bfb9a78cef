// JPEG and PNG codecs: round trips, colour expansion, damaged and hostile
// input. Fixtures are made here with libjpeg and libpng directly, so each
// file shows exactly the property under test.
#include <gtest/gtest.h>

#include <jpeglib.h>
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // operator new below is malloc
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <thread>

#include "engine/config.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/files.h"
#include "engine/row_gate.h"
#include "tests/support/gl_test.h"

// Records the largest single allocation made through operator new while a
// watch is open, to show that a refused header never gets a pixel buffer.
namespace {
std::atomic<bool> gWatching{false};
std::atomic<size_t> gLargest{0};
}  // namespace

namespace {
void* watchedAlloc(size_t size) noexcept {
  if (gWatching.load(std::memory_order_relaxed) && size > gLargest.load(std::memory_order_relaxed))
    gLargest = size;
  return std::malloc(size ? size : 1);
}
}  // namespace

// Every form is replaced, so that no allocation of one family is freed by
// the other (the address sanitizer checks that).
void* operator new(size_t size) {
  if (void* p = watchedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) {
  if (void* p = watchedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return watchedAlloc(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return watchedAlloc(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using eng::Image;
using eng::test::asymmetricImage;
using eng::test::compareImages;
using eng::test::makeImage;

struct JpegOptions {
  J_COLOR_SPACE space = JCS_RGB;
  int components = 3;
  bool progressive = false;
  int quality = 95;
};

// Encodes interleaved samples with libjpeg itself (any colour space).
std::vector<uint8_t> writeJpeg(const uint8_t* samples, int w, int h, JpegOptions o) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = o.components;
  c.in_color_space = o.space;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, o.quality, TRUE);
  if (o.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples + size_t(c.next_scanline) * w * o.components);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> out(buf, buf + size);
  std::free(buf);
  return out;
}

void appendBytes(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// Encodes a PNG of any colour type; `rows` holds packed samples per row.
std::vector<uint8_t> writePng(int w, int h, int colourType, int bitDepth, const std::vector<uint8_t>& samples,
                              const std::vector<png_color>& palette = {}, const std::vector<uint8_t>& trns = {},
                              bool interlaced = false) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, appendBytes, nullptr);
  png_set_IHDR(png, info, w, h, bitDepth, colourType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  if (!trns.empty()) png_set_tRNS(png, info, trns.data(), int(trns.size()), nullptr);
  png_write_info(png, info);
  size_t stride = samples.size() / size_t(h);
  std::vector<png_bytep> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) rows[size_t(y)] = const_cast<png_bytep>(samples.data() + stride * y);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Mean absolute difference per sample: JPEG is lossy, so round trips are
// judged by an average bound and a cap on the worst sample.
double meanDiff(const Image& a, const Image& b) {
  double sum = 0;
  for (size_t i = 0; i < a.dataLength(); ++i) sum += std::abs(int(a.data()[i]) - int(b.data()[i]));
  return sum / double(a.dataLength());
}

Image rgbOf(const Image& rgba) {
  return makeImage(rgba.width(), rgba.height(), 3, [&](int x, int y, uint8_t* p) {
    std::memcpy(p, eng::test::pixel(rgba, x, y), 3);
  });
}

class ImageCodec : public ::testing::Test {
 protected:
  void TearDown() override { eng::config::clearOverrides(); }
};

TEST_F(ImageCodec, PngRoundTripIsExactForRgbAndRgba) {
  for (int channels : {3, 4}) {
    // Odd width: rows are not a multiple of four bytes.
    Image src = makeImage(37, 21, channels, [](int x, int y, uint8_t* p) {
      p[0] = uint8_t(x * 7);
      p[1] = uint8_t(y * 11);
      p[2] = uint8_t(x ^ y);
    });
    if (channels == 4)
      for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x) src.data()[(y * 37 + x) * 4 + 3] = uint8_t(255 - x * 3);
    std::vector<uint8_t> png;
    ASSERT_TRUE(eng::codec::encodePng(src.data(), 37, 21, channels, png));
    Image back;
    ASSERT_TRUE(back.initWithEncoded(png));
    EXPECT_EQ(back.sourceFormat(), eng::ImageFormat::Png);
    EXPECT_EQ(back.channels(), channels);
    auto d = compareImages(src, back, 0);
    EXPECT_TRUE(d.comparable);
    EXPECT_EQ(d.maxDiff, 0) << channels << " channels";
  }
}

TEST_F(ImageCodec, JpegRoundTripKeepsThePictureAndDropsAlpha) {
  Image rgba = asymmetricImage(203, 117, 4);
  Image decoded[2];
  for (int channels : {3, 4}) {
    const Image src = channels == 4 ? makeImage(203, 117, 4, [&](int x, int y, uint8_t* p) {
      std::memcpy(p, eng::test::pixel(rgba, x, y), 4);
      p[3] = uint8_t(x);  // alpha must not leak into the colours
    })
                                    : rgbOf(rgba);
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(eng::codec::encodeJpeg(src.data(), 203, 117, channels, 92, jpeg));
    Image back;
    ASSERT_TRUE(back.initWithEncoded(jpeg));
    EXPECT_EQ(back.sourceFormat(), eng::ImageFormat::Jpeg);
    ASSERT_EQ(back.channels(), 3);
    ASSERT_EQ(back.width(), 203);
    ASSERT_EQ(back.height(), 117);
    // The sawtooth in blue loses some detail to chroma subsampling.
    EXPECT_LT(meanDiff(rgbOf(rgba), back), 6.0) << channels << " channels";
    decoded[channels - 3] = back;
  }
  // Alpha is skipped, not mixed in: both inputs give the same file content.
  EXPECT_EQ(compareImages(decoded[0], decoded[1], 0).maxDiff, 0);
}

// Rows encoded as another thread makes them: the file of the whole picture,
// byte for byte (a row read before it was let through would still be
// zeros), also when the memory of the rows encoded goes back as the encode
// goes (every whole page of the picture then reads zero); the encode fails
// when the rows stop coming or the gate is short.
TEST_F(ImageCodec, RowsEncodedAsTheyComeGiveTheFileOfTheWholePicture) {
  const int w = 203, h = 117;
  const Image src = asymmetricImage(w, h, 3);
  std::vector<uint8_t> whole;
  ASSERT_TRUE(eng::codec::encodeJpeg(src.data(), w, h, 3, 92, whole));

  // The maker lets rows through in chunks of 10, up to `upTo`, then fails
  // the gate if it stopped short.
  std::vector<uint8_t> pixels;
  auto encodeWhileMade = [&](int upTo, std::vector<uint8_t>& out, bool releaseRowsTaken = false) {
    pixels.assign(src.dataLength(), 0);
    eng::RowGate gate(h);
    std::thread maker([&] {
      for (int y = 0; y < upTo; y += 10) {
        const int n = std::min(10, upTo - y);
        std::memcpy(pixels.data() + size_t(y) * w * 3, src.data() + size_t(y) * w * 3, size_t(n) * w * 3);
        gate.letThrough(y + n);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
      if (upTo < h) gate.fail();
    });
    eng::codec::EncodeOptions options;
    options.rows = &gate;
    options.releaseRowsTaken = releaseRowsTaken;
    const bool ok = eng::codec::encodeJpeg(pixels.data(), w, h, 3, options, out);
    maker.join();
    return ok;
  };
  std::vector<uint8_t> made;
  ASSERT_TRUE(encodeWhileMade(h, made));
  EXPECT_TRUE(made == whole) << "the rows were read before they were made";

  ASSERT_TRUE(encodeWhileMade(h, made, true));
  EXPECT_TRUE(made == whole) << "rows went back before they were encoded";
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE)), start = uintptr_t(pixels.data());
  const size_t first = size_t(((start + page - 1) & ~(page - 1)) - start);
  const size_t end = size_t(((start + pixels.size()) & ~(page - 1)) - start);
  ASSERT_GT(end, first + 8 * page);
  EXPECT_EQ(std::count(pixels.begin() + first, pixels.begin() + end, 0), ptrdiff_t(end - first))
      << "the rows' memory was kept";
  if ((start + pixels.size()) % page != 0) {
    EXPECT_NE(pixels.back(), 0) << "a page the picture shares with what follows went back";
  }

  eng::LogCapture log;
  EXPECT_FALSE(encodeWhileMade(60, made));
  EXPECT_TRUE(made.empty());
  EXPECT_TRUE(log.contains("JPEG: the picture's rows stopped coming at row 60 of 117"));

  eng::RowGate shortGate(h - 1);
  eng::codec::EncodeOptions options;
  options.rows = &shortGate;
  EXPECT_FALSE(eng::codec::encodeJpeg(src.data(), w, h, 3, options, made));
}

// A JPEG written straight to a file has the bytes of one encoded in memory;
// a write that fails (a full disk) fails the call.
TEST_F(ImageCodec, JpegWrittenToAFileIsTheEncodedJpeg) {
  std::string dir = eng::test::freshDir("codec-jpeg-file");
  // Large enough to fill the writer's buffer more than once.
  Image src = asymmetricImage(1200, 900, 3);
  eng::codec::EncodeOptions options;
  options.quality = 97;
  std::vector<uint8_t> inMemory;
  ASSERT_TRUE(eng::codec::encodeJpeg(src.data(), src.width(), src.height(), 3, options, inMemory));
  ASSERT_GT(inMemory.size(), size_t(256 * 1024));
  ASSERT_TRUE(eng::codec::writeJpegFile(src.data(), src.width(), src.height(), 3, options, dir + "a.jpg"));
  EXPECT_TRUE(eng::files::readBytes(dir + "a.jpg") == inMemory);

  eng::LogCapture log;
  EXPECT_FALSE(eng::codec::writeJpegFile(src.data(), src.width(), src.height(), 3, options, "/dev/full"));
  EXPECT_TRUE(log.containsSubstring("JPEG: encoding failed"));
  EXPECT_FALSE(eng::codec::writeJpegFile(src.data(), src.width(), src.height(), 3, options, dir + "none/a.jpg"));
}

TEST_F(ImageCodec, SaveToFileChoosesFormatByExtension) {
  std::string dir = eng::test::freshDir("codec-save");
  Image src = asymmetricImage(64, 48, 4);
  ASSERT_TRUE(src.saveToFile(dir + "a.PNG", false));
  ASSERT_TRUE(src.saveToFile(dir + "b.png", true));
  ASSERT_TRUE(src.saveToFile(dir + "c.jpg", true, 90));
  Image a, b, c;
  ASSERT_TRUE(a.initWithFile(dir + "a.PNG"));
  ASSERT_TRUE(b.initWithFile(dir + "b.png"));
  ASSERT_TRUE(c.initWithFile(dir + "c.jpg"));
  EXPECT_EQ(compareImages(src, a, 0).maxDiff, 0);
  EXPECT_EQ(b.channels(), 3);
  EXPECT_EQ(compareImages(rgbOf(src), b, 0).maxDiff, 0);
  EXPECT_EQ(c.sourceFormat(), eng::ImageFormat::Jpeg);
  EXPECT_FALSE(src.saveToFile(dir + "missing-folder/x.jpg"));
  EXPECT_FALSE(Image().saveToFile(dir + "empty.png"));
}

// Every PNG colour type ends up as 8-bit RGB or RGBA with the same colours.
TEST_F(ImageCodec, PngColourTypesExpandToRgbOrRgba) {
  const int w = 5, h = 3;
  struct Case {
    const char* what;
    std::vector<uint8_t> png;
    int channels;
    uint8_t expect[4];  // pixel (1, 0)
  };
  std::vector<uint8_t> grey8(w * h), grey1((w + 7) / 8 * h, 0), palette(w * h), grey16(w * h * 2), ga(w * h * 2);
  for (int i = 0; i < w * h; ++i) {
    grey8[i] = uint8_t(i * 10);
    palette[i] = uint8_t(i % 2);
    grey16[i * 2] = uint8_t(i * 10);
    grey16[i * 2 + 1] = 0x80;
    ga[i * 2] = uint8_t(i * 10);
    ga[i * 2 + 1] = 77;
  }
  for (int y = 0; y < h; ++y) grey1[y] = 0x40;  // pixel 1 of each row white
  std::vector<png_color> colours = {{10, 20, 30}, {200, 100, 50}};
  std::vector<Case> cases = {
      {"grey 8", writePng(w, h, PNG_COLOR_TYPE_GRAY, 8, grey8), 3, {10, 10, 10, 0}},
      {"grey 1", writePng(w, h, PNG_COLOR_TYPE_GRAY, 1, grey1), 3, {255, 255, 255, 0}},
      {"grey 16", writePng(w, h, PNG_COLOR_TYPE_GRAY, 16, grey16), 3, {10, 10, 10, 0}},
      {"grey alpha", writePng(w, h, PNG_COLOR_TYPE_GRAY_ALPHA, 8, ga), 4, {10, 10, 10, 77}},
      {"palette", writePng(w, h, PNG_COLOR_TYPE_PALETTE, 8, palette, colours), 3, {200, 100, 50, 0}},
      {"palette tRNS", writePng(w, h, PNG_COLOR_TYPE_PALETTE, 8, palette, colours, {255, 9}), 4, {200, 100, 50, 9}},
      {"interlaced grey", writePng(w, h, PNG_COLOR_TYPE_GRAY, 8, grey8, {}, {}, true), 3, {10, 10, 10, 0}},
  };
  for (const Case& c : cases) {
    Image img;
    ASSERT_TRUE(img.initWithEncoded(c.png)) << c.what;
    ASSERT_EQ(img.channels(), c.channels) << c.what;
    const uint8_t* p = eng::test::pixel(img, 1, 0);
    for (int k = 0; k < c.channels; ++k) EXPECT_EQ(p[k], c.expect[k]) << c.what << " sample " << k;
  }
}

TEST_F(ImageCodec, JpegGreyAndCmykBecomeRgb) {
  const int w = 16, h = 16;
  std::vector<uint8_t> grey(w * h, 90);
  Image g;
  ASSERT_TRUE(g.initWithEncoded(writeJpeg(grey.data(), w, h, {JCS_GRAYSCALE, 1})));
  ASSERT_EQ(g.channels(), 3);
  EXPECT_NEAR(eng::test::pixel(g, 3, 3)[0], 90, 2);
  EXPECT_EQ(eng::test::pixel(g, 3, 3)[0], eng::test::pixel(g, 3, 3)[2]);

  // libjpeg marks CMYK files with an Adobe marker, whose samples are
  // inverted (255 = no ink): no cyan, full magenta and yellow, no black is red.
  std::vector<uint8_t> cmyk(w * h * 4);
  for (int i = 0; i < w * h; ++i) {
    cmyk[i * 4 + 0] = 255;
    cmyk[i * 4 + 1] = 0;
    cmyk[i * 4 + 2] = 0;
    cmyk[i * 4 + 3] = 255;
  }
  Image c;
  ASSERT_TRUE(c.initWithEncoded(writeJpeg(cmyk.data(), w, h, {JCS_CMYK, 4})));
  ASSERT_EQ(c.channels(), 3);
  const uint8_t* p = eng::test::pixel(c, 8, 8);
  EXPECT_GT(p[0], 240);
  EXPECT_LT(p[1], 15);
  EXPECT_LT(p[2], 15);
}

TEST_F(ImageCodec, ReadHeaderGivesSizeWithoutDecoding) {
  Image src = asymmetricImage(31, 17, 3);
  std::vector<uint8_t> jpeg, png;
  ASSERT_TRUE(eng::codec::encodeJpeg(src.data(), 31, 17, 3, 80, jpeg));
  ASSERT_TRUE(eng::codec::encodePng(src.data(), 31, 17, 3, png));
  for (auto* bytes : {&jpeg, &png}) {
    int w = 0, h = 0;
    eng::ImageFormat f;
    ASSERT_TRUE(eng::codec::readHeader(bytes->data(), bytes->size(), w, h, f));
    EXPECT_EQ(w, 31);
    EXPECT_EQ(h, 17);
    EXPECT_EQ(f, bytes == &jpeg ? eng::ImageFormat::Jpeg : eng::ImageFormat::Png);
  }
  int w, h;
  eng::ImageFormat f;
  uint8_t junk[30] = {1, 2, 3};
  EXPECT_FALSE(eng::codec::readHeader(junk, sizeof junk, w, h, f));
  EXPECT_FALSE(eng::codec::readHeader(png.data(), 20, w, h, f));
}

// Anything that is not a picture gives an image without pixels and a log
// line, never a crash: empty input, random bytes, and random bytes behind a
// valid signature (which reach the real decoders).
TEST_F(ImageCodec, GarbageDecodesToNoPixels) {
  std::mt19937 rng(7);
  std::vector<std::vector<uint8_t>> inputs = {{}, {0xff, 0xd8}, {0xff, 0xd8, 0xff}};
  for (int i = 0; i < 20; ++i) {
    std::vector<uint8_t> bytes(size_t(rng() % 4000 + 1));
    for (auto& b : bytes) b = uint8_t(rng());
    inputs.push_back(bytes);
    std::vector<uint8_t> jpegLike = bytes;
    jpegLike.insert(jpegLike.begin(), {0xff, 0xd8, 0xff});
    inputs.push_back(jpegLike);
    std::vector<uint8_t> pngLike = bytes;
    pngLike.insert(pngLike.begin(), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'});
    inputs.push_back(pngLike);
  }
  for (const auto& bytes : inputs) {
    eng::LogCapture log;
    Image img;
    EXPECT_FALSE(img.initWithEncoded(bytes));
    EXPECT_FALSE(img.hasPixels());
    EXPECT_EQ(img.width(), 0);
    EXPECT_EQ(img.height(), 0);
    EXPECT_FALSE(log.lines().empty()) << "no reason logged for " << bytes.size() << " bytes";
  }
}

// Truncation keeps the rows that decoded, grey (JPEG) or zero (PNG) below,
// with a warning. Cutting inside the header gives no pixels at all.
TEST_F(ImageCodec, TruncatedFilesKeepTheDecodedPart) {
  const int w = 256, h = 256;
  // Grey noise, so that the pixel data outweighs the headers and a cut at
  // 60% falls well inside it (libpng reads pixel data 8 KiB at a time).
  std::mt19937 rng(3);
  Image noise = makeImage(w, h, 3, [&](int, int, uint8_t* p) { p[0] = p[1] = p[2] = uint8_t(rng()); });
  std::vector<uint8_t> jpeg, png;
  ASSERT_TRUE(eng::codec::encodeJpeg(noise.data(), w, h, 3, 98, jpeg));
  ASSERT_TRUE(eng::codec::encodePng(noise.data(), w, h, 3, png));

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const Image& source;
    uint8_t fill;
  };
  std::vector<Case> cases = {{"jpeg", jpeg, noise, 128}, {"png", png, noise, 0}};
  for (Case& c : cases) {
    std::vector<uint8_t> half(c.bytes.begin(), c.bytes.begin() + long(c.bytes.size() * 6 / 10));
    eng::LogCapture log;
    Image img;
    ASSERT_TRUE(img.initWithEncoded(half)) << c.what;
    ASSERT_EQ(img.width(), w);
    EXPECT_TRUE(log.containsSubstring("the rest of the picture") || log.containsSubstring("missing part"))
        << c.what;
    // Top row as encoded, bottom row filled.
    int topDiff = 0;
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k)
        topDiff = std::max(topDiff, std::abs(eng::test::pixel(img, x, 0)[k] - eng::test::pixel(c.source, x, 0)[k]));
    EXPECT_LE(topDiff, 40) << c.what;  // noise at high quality: lossy but close
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(eng::test::pixel(img, w / 2, h - 1)[k], c.fill, 2) << c.what;

    std::vector<uint8_t> headerOnly(c.bytes.begin(), c.bytes.begin() + 30);
    Image none;
    EXPECT_FALSE(none.initWithEncoded(headerOnly)) << c.what;
  }
}

// Rows taken as they are decoded: a reader on another thread copies each
// row once the gate lets it through, and gets the picture a whole decode
// gives, byte for byte; a cut file's grey rest comes through the gate too.
// Nothing is handed over for bytes that give no row, nor for a PNG.
TEST_F(ImageCodec, RowsDecodedAsTheyComeAreThePictureDecodedWhole) {
  const int w = 301, h = 203;
  std::mt19937 rng(5);
  const Image noise = makeImage(w, h, 3, [&](int x, int y, uint8_t* p) {
    p[0] = uint8_t(rng());
    p[1] = uint8_t(x + y);
    p[2] = uint8_t(x * 3);
  });
  std::vector<uint8_t> rgb, png;
  ASSERT_TRUE(eng::codec::encodeJpeg(noise.data(), w, h, 3, 95, rgb));
  ASSERT_TRUE(eng::codec::encodePng(noise.data(), w, h, 3, png));
  std::vector<uint8_t> cmykPixels(size_t(w) * h * 4);
  for (size_t i = 0; i < cmykPixels.size(); ++i) cmykPixels[i] = uint8_t(i * 7);
  const std::vector<uint8_t> cmyk = writeJpeg(cmykPixels.data(), w, h, {JCS_CMYK, 4});
  const std::vector<uint8_t> cut(rgb.begin(), rgb.begin() + long(rgb.size() * 6 / 10));

  struct Case {
    const char* what;
    const std::vector<uint8_t>& bytes;
  } cases[] = {{"whole", rgb}, {"cmyk", cmyk}, {"cut", cut}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image whole;
    ASSERT_TRUE(whole.initWithEncoded(c.bytes));
    std::vector<uint8_t> seen;
    std::thread reader;
    Image picture;
    int calls = 0;
    auto firstRows = [&](std::shared_ptr<eng::RowGate> rows) {
      ++calls;
      ASSERT_EQ(picture.width(), w);
      ASSERT_EQ(picture.height(), h);
      ASSERT_EQ(rows->rows(), h);
      EXPECT_GT(rows->through(), 0);
      EXPECT_LT(rows->through(), h / 4) << "handed over after more than the first rows";
      const uint8_t* data = picture.data();
      reader = std::thread([rows, data, &seen, w, h] {
        const size_t stride = size_t(w) * 3;
        for (int y = 0; y < h; ++y) {
          if (rows->waitFor(y + 1) < 0) return;
          seen.insert(seen.end(), data + stride * y, data + stride * (y + 1));
        }
      });
    };
    ASSERT_TRUE(picture.initWithEncodedAsRowsCome(c.bytes.data(), c.bytes.size(), firstRows));
    if (reader.joinable()) reader.join();
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(seen.size(), whole.dataLength());
    EXPECT_EQ(std::memcmp(seen.data(), whole.data(), seen.size()), 0) << "a row went through before it was decoded";
    EXPECT_EQ(std::memcmp(picture.data(), whole.data(), seen.size()), 0);

    // Bytes whose owner reads them no more: the same picture, and the
    // memory of the bytes read went back (all but the last page read zero).
    std::vector<uint8_t> spent = c.bytes;
    const std::atomic<bool> bytesSpent{true};
    Image fromSpent;
    ASSERT_TRUE(fromSpent.initWithEncodedAsRowsCome(
        spent.data(), spent.size(), [](std::shared_ptr<eng::RowGate>) {}, &bytesSpent));
    ASSERT_EQ(fromSpent.dataLength(), whole.dataLength());
    EXPECT_EQ(std::memcmp(fromSpent.data(), whole.data(), whole.dataLength()), 0);
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE)), start = uintptr_t(spent.data());
    const size_t first = size_t(((start + page - 1) & ~(page - 1)) - start);
    const size_t end = size_t(((start + spent.size()) & ~(page - 1)) - start) - page;
    ASSERT_GT(end, first + 4 * page);
    EXPECT_EQ(std::count(spent.begin() + first, spent.begin() + end, 0), ptrdiff_t(end - first))
        << "the bytes read were kept";
    if (first > 0) {
      EXPECT_EQ(spent[first - 1], c.bytes[first - 1]) << "a page shared with what precedes went back";
    }
    EXPECT_TRUE(std::equal(spent.begin() + end + page, spent.end(), c.bytes.begin() + end + page));
  }

  const std::vector<uint8_t> headerOnly(rgb.begin(), rgb.begin() + 30);
  for (const std::vector<uint8_t>* bytes : {&headerOnly, static_cast<const std::vector<uint8_t>*>(&png)}) {
    Image none;
    bool called = false;
    EXPECT_FALSE(none.initWithEncodedAsRowsCome(bytes->data(), bytes->size(), [&](std::shared_ptr<eng::RowGate>) {
      called = true;
    }));
    EXPECT_FALSE(called);
    EXPECT_FALSE(none.hasPixels());
  }
}

// A 65500 x 65500 header (12.8 GB of RGB) is refused from the header alone:
// no allocation anywhere near the picture's size is ever attempted.
TEST_F(ImageCodec, OversizedHeaderIsRefusedBeforeAllocating) {
  Image src = asymmetricImage(16, 16, 3);
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(eng::codec::encodeJpeg(src.data(), 16, 16, 3, 80, jpeg));
  // SOF0: FF C0, length (2), precision (1), height (2), width (2).
  size_t sof = 2;
  while (sof + 9 < jpeg.size() && !(jpeg[sof] == 0xff && jpeg[sof + 1] == 0xc0)) ++sof;
  ASSERT_LT(sof + 9, jpeg.size());
  jpeg[sof + 5] = 0xff, jpeg[sof + 6] = 0xdc;  // 65500
  jpeg[sof + 7] = 0xff, jpeg[sof + 8] = 0xdc;

  eng::LogCapture log;
  Image img;
  gLargest = 0;
  gWatching = true;
  bool ok = img.initWithEncoded(jpeg);
  gWatching = false;
  EXPECT_FALSE(ok);
  EXPECT_FALSE(img.hasPixels());
  EXPECT_LT(gLargest.load(), size_t(1) << 20);
  EXPECT_TRUE(log.containsSubstring("65500x65500 is 4290250000 pixels, more than image.max_pixels 100000000"));

  // The limit is a setting and applies to PNG the same way.
  eng::config::set("image.max_pixels", "255");
  std::vector<uint8_t> png;
  ASSERT_TRUE(eng::codec::encodePng(src.data(), 16, 16, 3, png));
  EXPECT_FALSE(img.initWithEncoded(png));
  EXPECT_TRUE(log.containsSubstring("PNG: 16x16 is 256 pixels, more than image.max_pixels 255"));
  eng::config::set("image.max_pixels", "256");
  EXPECT_TRUE(img.initWithEncoded(png));
}

TEST_F(ImageCodec, ProgressiveJpegScanLimit) {
  Image src = asymmetricImage(48, 40, 3);
  JpegOptions o;
  o.progressive = true;
  std::vector<uint8_t> jpeg = writeJpeg(src.data(), 48, 40, o);
  Image img;
  ASSERT_TRUE(img.initWithEncoded(jpeg));  // libjpeg's simple progression has 10 scans
  EXPECT_LT(meanDiff(src, img), 6.0);

  eng::config::set("image.max_scans", "4");
  eng::LogCapture log;
  EXPECT_FALSE(img.initWithEncoded(jpeg));
  EXPECT_FALSE(img.hasPixels());
  EXPECT_TRUE(log.contains("JPEG: more than 4 scans (image.max_scans), decoding stopped"));
}

// A hostile progressive file: after the real scans, scans that carry nothing
// (one end-of-band run over every block) but still cost a pass each. With
// the shipped settings a photo of 48 scans decodes and one of 49 is refused.
std::vector<uint8_t> withEmptyScans(std::vector<uint8_t> jpeg, int count) {
  jpeg.resize(jpeg.size() - 2);  // drop EOI
  // AC table 3 with a single one-bit code for symbol 0x20: an EOB run of
  // 4 + (2 extra bits).
  const uint8_t dht[] = {0xFF, 0xC4, 0x00, 0x14, 0x13, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20};
  jpeg.insert(jpeg.end(), std::begin(dht), std::end(dht));
  // Component 1 (16 x 16: four blocks), band 63..63; data "0" "00" padded with ones.
  const uint8_t scan[] = {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x03, 63, 63, 0x00, 0x1F};
  for (int i = 0; i < count; ++i) jpeg.insert(jpeg.end(), std::begin(scan), std::end(scan));
  jpeg.push_back(0xFF);
  jpeg.push_back(0xD9);
  return jpeg;
}

TEST_F(ImageCodec, ShippedScanLimitStopsManyEmptyScans) {
  eng::config::load();
  ASSERT_EQ(eng::config::getInt("image.max_scans"), 48);
  Image src = asymmetricImage(16, 16, 3);
  JpegOptions o;
  o.progressive = true;
  std::vector<uint8_t> jpeg = writeJpeg(src.data(), 16, 16, o);  // 10 scans
  Image img;
  EXPECT_TRUE(img.initWithEncoded(withEmptyScans(jpeg, 38)));
  EXPECT_LT(meanDiff(src, img), 6.0);
  eng::LogCapture log;
  EXPECT_FALSE(img.initWithEncoded(withEmptyScans(jpeg, 39)));
  EXPECT_TRUE(log.contains("JPEG: more than 48 scans (image.max_scans), decoding stopped"));
}

TEST_F(ImageCodec, RawAndBufferInitialisationCheckTheirShape) {
  uint8_t px[2 * 2 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  Image img;
  ASSERT_TRUE(img.initWithRaw(px, 2, 2, 3));
  EXPECT_EQ(img.data()[11], 12);
  EXPECT_FALSE(img.initWithRaw(px, 2, 2, 2));
  EXPECT_FALSE(img.hasPixels());
  EXPECT_FALSE(img.initWithBuffer(eng::PixelBytes(11, 0), 2, 2, 3));
  EXPECT_TRUE(img.initWithBuffer(eng::PixelBytes(16, 0), 2, 2, 4));
  EXPECT_TRUE(img.hasAlpha());
}

}  // namespace
