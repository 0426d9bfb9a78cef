// Draws the application icon at every size the desktop asks for:
//
//   tool_make_icon [OUT_DIR]      (default dist/icons/ of the source tree)
//
// writes OUT_DIR/NxN.png for each size below. The icon is a dark rounded
// square holding an orange disc (the photo's light) above a slider with its
// knob, the editor's one control. Every size is drawn from the same shapes
// given as signed distances in units of the icon's side, so each edge gets
// exactly one pixel of anti-aliasing whatever the size, rather than a large
// picture scaled down into a blur at 16 pixels.
//
// The output is committed; run this only to change the icon.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/image.h"

namespace {

// The sizes of the hicolor theme's usual folders.
const int kSizes[] = {16, 24, 32, 48, 64, 128, 256, 512};

struct Colour {
  float r, g, b;
};
const Colour kTop = {0.235f, 0.235f, 0.251f};     // background, upper edge
const Colour kBottom = {0.114f, 0.114f, 0.122f};  // background, lower edge
const Colour kOrange = {1.0f, 0.549f, 0.0f};      // the crop handles' orange
const Colour kWhite = {1.0f, 1.0f, 1.0f};
const Colour kTrack = {0.55f, 0.55f, 0.58f};

// Signed distances in icon units (0..1 across), negative inside.
float roundedSquare(float x, float y, float half, float radius) {
  float qx = std::fabs(x - 0.5f) - (half - radius), qy = std::fabs(y - 0.5f) - (half - radius);
  float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
  return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

float disc(float x, float y, float cx, float cy, float r) { return std::hypot(x - cx, y - cy) - r; }

// A line from (x0, y) to (x1, y) with round caps.
float bar(float x, float y, float x0, float x1, float cy, float halfWidth) {
  float px = std::clamp(x, x0, x1);
  return std::hypot(x - px, y - cy) - halfWidth;
}

// Premultiplied RGBA; each shape is laid over what is below.
struct Canvas {
  int size;
  std::vector<float> px;
  explicit Canvas(int n) : size(n), px(size_t(n) * n * 4, 0.0f) {}

  template <class Shape, class Paint>
  void draw(Shape shape, Paint paint) {
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
        // Distance in pixels, coverage over a one-pixel ramp.
        float a = std::clamp(0.5f - shape(u, v) * size, 0.0f, 1.0f);
        if (a <= 0) continue;
        Colour c = paint(u, v);
        float* p = &px[(size_t(y) * size + x) * 4];
        p[0] = c.r * a + p[0] * (1 - a);
        p[1] = c.g * a + p[1] * (1 - a);
        p[2] = c.b * a + p[2] * (1 - a);
        p[3] = a + p[3] * (1 - a);
      }
  }

  std::vector<uint8_t> straightBytes() const {
    std::vector<uint8_t> out(px.size());
    auto byte = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    for (size_t i = 0; i < px.size(); i += 4) {
      float a = px[i + 3];
      for (int k = 0; k < 3; ++k) out[i + k] = a > 0 ? byte(px[i + k] / a) : 0;
      out[i + 3] = byte(a);
    }
    return out;
  }
};

Canvas drawIcon(int size) {
  Canvas c(size);
  auto flat = [](Colour col) { return [col](float, float) { return col; }; };
  c.draw([](float x, float y) { return roundedSquare(x, y, 0.46f, 0.1f); },
         [](float, float v) {
           float t = std::clamp((v - 0.04f) / 0.92f, 0.0f, 1.0f);
           return Colour{kTop.r + (kBottom.r - kTop.r) * t, kTop.g + (kBottom.g - kTop.g) * t,
                         kTop.b + (kBottom.b - kTop.b) * t};
         });
  c.draw([](float x, float y) { return disc(x, y, 0.5f, 0.4f, 0.21f); }, flat(kOrange));
  c.draw([](float x, float y) { return bar(x, y, 0.24f, 0.76f, 0.76f, 0.028f); }, flat(kTrack));
  c.draw([](float x, float y) { return bar(x, y, 0.24f, 0.62f, 0.76f, 0.028f); }, flat(kOrange));
  c.draw([](float x, float y) { return disc(x, y, 0.62f, 0.76f, 0.075f); }, flat(kWhite));
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : std::string(ORVELLA_SOURCE_DIR) + "/dist/icons";
  for (int size : kSizes) {
    Canvas c = drawIcon(size);
    eng::Image image;
    std::string out = dir + "/" + std::to_string(size) + "x" + std::to_string(size) + ".png";
    const std::vector<uint8_t> bytes = c.straightBytes();
    if (!image.initWithRaw(bytes.data(), size, size, 4) || !image.saveToFile(out, false)) {
      std::fprintf(stderr, "could not write %s\n", out.c_str());
      return 1;
    }
    std::printf("wrote %s\n", out.c_str());
  }
  return 0;
}
