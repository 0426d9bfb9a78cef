// The CPU side of opening and saving a 12-megapixel photo, step by step:
// decode, EXIF parse, the turn, the reduction to 2830 with lanczos3, the
// enlargement back with mitchell, JPEG encode. The photo is the one
// bench/compare_resize.sh makes (ORVELLA_BENCH_PHOTO), or a generated one.
//
// Side by side with libvips and ImageMagick: bench/compare_resize.sh.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "engine/image.h"
#include "engine/log.h"
#include "image/exif.h"
#include "image/orientation.h"
#include "image/resampler.h"
#include "image/resize.h"

namespace {

// A photo-like 4000 x 3000 picture: smooth light, edges and sensor noise, so
// that the JPEG codec and the filters see realistic content.
std::vector<uint8_t> generatedJpeg() {
  const int w = 4000, h = 3000;
  std::vector<uint8_t> px(size_t(w) * h * 3);
  // The fixed seed makes repeated runs with the same standard library encode the same noise, so
  // their times can be compared.
  std::mt19937 rng(12);
  std::normal_distribution<float> noise(0.0f, 4.0f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float fx = x / float(w), fy = y / float(h);
      // Both divisions are integer, so this is a checkerboard of 97 x 61 pixel cells with hard
      // edges: x=100, y=0 gives 1 and adds 30, while x=100, y=70 gives 2 and adds nothing.
      const float stripes = (int(x / 97 + y / 61) & 1) ? 30.0f : 0.0f;
      float v[3] = {120 + 90 * std::sin(fx * 7 + fy * 3) + stripes, 110 + 80 * std::cos(fy * 9 - fx * 2),
                    100 + 70 * std::sin((fx + fy) * 11) - stripes};
      for (int c = 0; c < 3; ++c) {
        float s = v[c] + noise(rng);
        // Blue can already fall to 100 - 70 - 30 = 0 before noise, and converting a negative float
        // to uint8_t is undefined, so the clamp has to come before the cast.
        px[(size_t(y) * w + x) * 3 + size_t(c)] = uint8_t(s < 0 ? 0 : (s > 255 ? 255 : s));
      }
    }
  std::vector<uint8_t> jpeg;
  eng::codec::encodeJpeg(px.data(), w, h, 3, 92, jpeg);
  return jpeg;
}

// Loaded once, on the first call, and shared by the benchmarks. A path that cannot be opened falls
// back to the generated picture.
const std::vector<uint8_t>& photoBytes() {
  static const std::vector<uint8_t> bytes = [] {
    if (const char* path = std::getenv("ORVELLA_BENCH_PHOTO")) {
      std::ifstream f(path, std::ios::binary);
      if (f) return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return generatedJpeg();
  }();
  return bytes;
}

const eng::Image& decodedPhoto() {
  static const eng::Image image = [] {
    eng::Image i;
    i.initWithEncoded(photoBytes());
    return i;
  }();
  return image;
}

// The caller owns the result. exifRotateImage() and resample() are handed this pointer and return
// the one to go on with, so the benchmarks delete only what comes back and leave the shared
// picture untouched.
eng::Image* copyOf(const eng::Image& src) {
  auto* image = new eng::Image;
  image->initWithRaw(src.data(), src.width(), src.height(), src.channels());
  return image;
}

// The enlargement's input, made once: 4000 x 3000 becomes 2830 x 2122. The temporary is freed
// after its value is copied into the static.
const eng::Image& workingSize() {
  static const eng::Image image = [] {
    std::unique_ptr<eng::Image> small(resample(copyOf(decodedPhoto()), 2830, "lanczos3"));
    return *small;
  }();
  return image;
}

// The APP1 segment of a camera file followed by the 12-megapixel scan.
std::vector<uint8_t> photoWithExif() {
  std::vector<uint8_t> exif{0xFF, 0xE1};
  const char* body = "Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0";
  // The length is given explicitly because the literal contains zero bytes; taken as a C string it
  // would end after "Exif".
  std::vector<uint8_t> seg(body, body + 32);
  // The segment length is big-endian and counts its own two bytes but not the marker: 32 + 2 = 34,
  // stored as 0x00 0x22.
  exif.push_back(uint8_t((seg.size() + 2) >> 8));
  exif.push_back(uint8_t(seg.size() + 2));
  exif.insert(exif.end(), seg.begin(), seg.end());
  std::vector<uint8_t> file = photoBytes();
  // The insertion point is just past the two-byte start-of-image marker, which must stay first in
  // a JPEG.
  file.insert(file.begin() + 2, exif.begin(), exif.end());
  return file;
}

void Decode12MP(benchmark::State& state) {
  // Fetched before the loop, so reading or generating the photo is not timed.
  const auto& bytes = photoBytes();
  for (auto _ : state) {
    eng::Image image;
    image.initWithEncoded(bytes);
    benchmark::DoNotOptimize(image.data());
  }
}
BENCHMARK(Decode12MP)->Unit(benchmark::kMillisecond);

void ExifParseCameraBlock(benchmark::State& state) {
  const std::vector<uint8_t> file = photoWithExif();
  for (auto _ : state) {
    EXIFInfo info;
    benchmark::DoNotOptimize(info.parseFrom(file.data(), unsigned(file.size())));
  }
}
BENCHMARK(ExifParseCameraBlock)->Unit(benchmark::kMicrosecond);

// Without an APP1 marker the whole file is scanned for one.
void ExifParseNoExif12MP(benchmark::State& state) {
  const auto& bytes = photoBytes();
  for (auto _ : state) {
    EXIFInfo info;
    benchmark::DoNotOptimize(info.parseFrom(bytes.data(), unsigned(bytes.size())));
  }
}
BENCHMARK(ExifParseNoExif12MP)->Unit(benchmark::kMicrosecond);

void ExifRotate(benchmark::State& state) {
  const int orientation = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    // Each round uses up its picture, so a new copy is made while the clock is stopped.
    eng::Image* image = copyOf(decodedPhoto());
    state.ResumeTiming();
    image = exifRotateImage(image, orientation);
    benchmark::DoNotOptimize(image->data());
    state.PauseTiming();
    delete image;
    state.ResumeTiming();
  }
}
// Orientation 3 is a half turn that keeps width and height; 6 is a quarter turn that swaps them.
// Real time is used because CPU time covers just the calling thread by default.
BENCHMARK(ExifRotate)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

void ResampleTo2830Lanczos3(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    eng::Image* image = copyOf(decodedPhoto());
    state.ResumeTiming();
    image = resample(image, 2830, "lanczos3");
    state.PauseTiming();
    delete image;
    state.ResumeTiming();
  }
  // Counts source pixels at a fixed 12 million per round, so 100 ms a round reads as 120. A photo
  // of another size would skew the figure.
  state.counters["Mpix/s"] = benchmark::Counter(12e6 * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(ResampleTo2830Lanczos3)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void ResampleBackTo4000Mitchell(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // The first call also decodes and shrinks the photo, which stays untimed because the clock is
    // paused here.
    eng::Image* image = copyOf(workingSize());
    state.ResumeTiming();
    image = resample(image, 4000, "mitchell");
    state.PauseTiming();
    delete image;
    state.ResumeTiming();
  }
}
BENCHMARK(ResampleBackTo4000Mitchell)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// One channel on one thread without the byte conversions: the filter's own
// cost, for 4000 x 3000 -> 2830 x 2122.
void ResamplerOneChannel(benchmark::State& state) {
  const int sw = 4000, sh = 3000, dw = 2830, dh = 2122;
  std::vector<float> line(sw);
  for (int x = 0; x < sw; ++x) line[size_t(x)] = float((x * 37) % 255) / 255.0f;
  for (auto _ : state) {
    // Built anew each round because it is fed one whole picture from top to bottom; its setup is
    // therefore part of the measured time.
    Resampler r(sw, sh, dw, dh, Resampler::BOUNDARY_CLAMP, 0.0f, 1.0f, "lanczos3");
    float sink = 0;
    for (int y = 0; y < sh; ++y) {
      // One source row may complete no output row or several, so finished rows are drained until
      // null before the next is put in. The index y % dw stays inside the output row: y=2999 reads
      // element 169.
      r.put_line(line.data());
      while (const float* out = r.get_line()) sink += out[y % dw];
    }
    benchmark::DoNotOptimize(sink);
  }
}
BENCHMARK(ResamplerOneChannel)->Unit(benchmark::kMillisecond);

void EncodeJpeg12MP(benchmark::State& state) {
  const eng::Image& image = decodedPhoto();
  for (auto _ : state) {
    // A new vector each round keeps the growth of the output buffer in the measurement.
    std::vector<uint8_t> out;
    eng::codec::encodeJpeg(image.data(), image.width(), image.height(), image.channels(), 92, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(EncodeJpeg12MP)->Unit(benchmark::kMillisecond);

}  // namespace

// The BENCHMARK lines register themselves before main() starts, so all that is added to the usual
// sequence is silencing the log first.
int main(int argc, char** argv) {
  eng::setLogQuiet(true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
