// libFuzzer target for photo decoding: the input is a photo file as the host
// hands it over. It goes through the header reader and both decoders on a
// buffer of exactly its size, then through the whole hand-over (delivery,
// decode one frame later, EXIF orientation, upright rotation), and whatever
// comes out must be a consistent picture.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bridge/native_entry.h"
#include "bridge/os_support.h"
#include "engine/config.h"
#include "engine/image.h"
#include "engine/stage.h"
#include "fuzz_support.h"

namespace {

void expectConsistent(const std::vector<uint8_t>& pixels, int w, int h, int channels) {
  if (pixels.empty()) return;
  if (w <= 0 || h <= 0 || (channels != 3 && channels != 4) || pixels.size() != size_t(w) * h * channels) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::privateDataDir();
  // Small enough that no input can ask the sanitizer for gigabytes.
  eng::config::set("image.max_pixels", "4000000");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  int w = 0, h = 0;
  eng::ImageFormat format;
  eng::codec::readHeader(bytes.data(), bytes.size(), w, h, format);
  eng::codec::Decoded jpeg, png;
  if (eng::codec::decodeJpeg(bytes.data(), bytes.size(), jpeg)) expectConsistent(jpeg.pixels, jpeg.width, jpeg.height, jpeg.channels);
  if (eng::codec::decodePng(bytes.data(), bytes.size(), png)) expectConsistent(png.pixels, png.width, png.height, png.channels);

  int calls = 0;
  os._beforeSelect = [] {};
  os._onSelect = [&](eng::Image* image, EXIFInfo, long) {
    ++calls;
    if (image) expectConsistent(image->buffer(), image->width(), image->height(), image->channels());
  };
  setPendingImageToLoad(bytes);
  for (int i = 0; i < 3 && calls == 0; ++i) eng::Stage::instance().frame(1.0f / 60);
  if (calls != 1) abort();  // every delivery reaches the receiver exactly once
  return 0;
}
