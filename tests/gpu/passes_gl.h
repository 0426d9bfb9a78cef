// Helpers of the pass and engine tests: the shared headless context,
// pictures in and out of render targets, and per-channel comparison against
// a CPU computation.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/device.h"
#include "engine/image.h"
#include "engine/render_target.h"
#include "engine/renderer.h"
#include "engine/stage.h"
#include "engine/surface.h"
#include "engine/texture.h"
#include "engine/view.h"
#include "tests/support/gl_test.h"

namespace passes_gl {

// The shared context of the test program at 640 x 480, current and on the
// stage.
inline bool ensureContext() {
  eng::test::HeadlessGl& gl = eng::test::HeadlessGl::shared();
  if (!gl.start(640, 480)) return false;
  gl.installOnStage();
  return true;
}

// RGBA picture from a per-pixel function (x, y from the top-left).
inline eng::Image makeImage(int w, int h, const std::function<void(int x, int y, uint8_t* px)>& fill) {
  eng::PixelBytes px(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) fill(x, y, &px[(size_t(y) * w + x) * 4]);
  eng::Image image;
  image.initWithBuffer(std::move(px), w, h, 4);
  return image;
}

// An image with no symmetry: a colour ramp per axis, a bright block near the
// top-left corner.
inline eng::Image asymmetricImage(int w, int h) {
  return makeImage(w, h, [w, h](int x, int y, uint8_t* p) {
    p[0] = uint8_t(40 + 170 * x / std::max(w - 1, 1));
    p[1] = uint8_t(30 + 180 * y / std::max(h - 1, 1));
    p[2] = uint8_t((x * 7 + y * 3) % 200 + 20);
    p[3] = 255;
    if (x < w / 4 && y < h / 5) p[0] = p[1] = p[2] = 250;
  });
}

// Max |a - b| over channels [c0, c1) and the number of samples differing by
// more than `tol`.
struct Diff {
  int maxDiff = 0;
  long over = 0;
};
inline Diff compare(const eng::Image& a, const eng::Image& b, int tol, int c0 = 0, int c1 = 4) {
  Diff d;
  if (a.width() != b.width() || a.height() != b.height() || a.channels() != 4 || b.channels() != 4) {
    d.maxDiff = 999;
    d.over = -1;
    return d;
  }
  const uint8_t* pa = a.data();
  const uint8_t* pb = b.data();
  for (size_t i = 0; i < size_t(a.width()) * a.height(); ++i)
    for (int c = c0; c < c1; ++c) {
      int v = std::abs(int(pa[i * 4 + c]) - int(pb[i * 4 + c]));
      if (v > d.maxDiff) d.maxDiff = v;
      if (v > tol) ++d.over;
    }
  return d;
}

}  // namespace passes_gl
