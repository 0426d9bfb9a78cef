#include "gpu/colour_table.h"

#include <algorithm>
#include <new>
#include <thread>
#include <utility>

#include "engine/clock.h"
#include "engine/log.h"
#include "gpu/process_image.h"

std::unique_ptr<ColourTable> ColourTable::render(ProcessImage& engine) {
  const int64_t start = eng::clock::wallNanos();
  std::unique_ptr<ColourTable> table(new ColourTable);
  try {
    // Pixel i holds colour i, so the render's pixel i is colour i's entry.
    // Written (and its pages faulted in) by a thread per share of the rows.
    eng::PixelBytes colours(size_t(kColours) * 3);
    const unsigned shares = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> fill;
    for (unsigned k = 0; k < shares; ++k) {
      fill.emplace_back([&colours, k, shares] {
        const uint32_t first = uint32_t(kColours / shares * k);
        const uint32_t end = k + 1 == shares ? uint32_t(kColours) : uint32_t(kColours / shares * (k + 1));
        uint8_t* p = colours.data() + size_t(first) * 3;
        for (uint32_t i = first; i < end; ++i, p += 3) {
          p[0] = uint8_t(i >> 16);
          p[1] = uint8_t(i >> 8);
          p[2] = uint8_t(i);
        }
      });
    }
    for (std::thread& t : fill) t.join();
    eng::Image every;
    every.initWithBuffer(std::move(colours), kSide, kSide, 3);
    std::unique_ptr<eng::Image> rendered(engine.renderFullSizeInPlace(every));
    if (!rendered || rendered->channels() != 3 || rendered->dataLength() != size_t(kColours) * 3) {
      eng::log("ColourTable: the look could not be rendered over every colour");
      return nullptr;
    }
    table->rgb_ = std::move(rendered->buffer());
  } catch (const std::bad_alloc&) {
    eng::log("ColourTable: no memory for a table of every colour");
    return nullptr;
  }
  eng::log("ColourTable timeTaken: %ld", long((eng::clock::wallNanos() - start) / 1000000));
  return table;
}

void ColourTable::apply(eng::Image& picture) const {
  const int ch = picture.channels();
  if (!picture.hasPixels() || (ch != 3 && ch != 4)) return;
  const size_t pixels = size_t(picture.width()) * picture.height();
  const uint8_t* in = picture.data();
  uint8_t* out = picture.data();
  const uint8_t* entries = rgb_.data();
  // Each pixel is read before it is written, and an RGBA picture's output
  // lags its input, so the picture can be its own result.
  for (size_t i = 0; i < pixels; ++i, in += ch, out += 3) {
    const uint8_t* e = entries + (size_t(in[0]) << 16 | size_t(in[1]) << 8 | size_t(in[2])) * 3;
    const uint8_t r = e[0], g = e[1], b = e[2];
    out[0] = r;
    out[1] = g;
    out[2] = b;
  }
  if (ch == 4) {
    eng::PixelBytes bytes = std::move(picture.buffer());
    bytes.resize(pixels * 3);
    const int w = picture.width(), h = picture.height();
    picture.initWithBuffer(std::move(bytes), w, h, 3);
  }
}
