// Draws every picture of the application into assets/:
//
//   tool_make_pictures [ASSETS_DIR]
//
// Icons are white line drawings on transparent backgrounds with rounded,
// anti-aliased strokes, drawn from signed distance functions so every edge
// gets exact one-pixel coverage at any size. The onboarding photo is a
// rendered landscape with a little haze, softness and grain, so that every
// adjustment has something to improve.
//
// The pictures are committed; run this only to change them.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// ------------------------------------------------------------------ canvas

struct RGBA {
  float r, g, b, a;
};

RGBA rgba(int r, int g, int b, float a = 1) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }
const RGBA kWhite = rgba(255, 255, 255);
const RGBA kBlack = rgba(0, 0, 0);

// Premultiplied RGBA in floats; written out straight.
struct Canvas {
  int w, h;
  std::vector<float> px;
  Canvas(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * h_ * 4, 0.0f) {}

  void over(int x, int y, RGBA c, float coverage) {
    float a = c.a * coverage;
    if (a <= 0) return;
    float* p = &px[(size_t(y) * w + x) * 4];
    p[0] = c.r * a + p[0] * (1 - a);
    p[1] = c.g * a + p[1] * (1 - a);
    p[2] = c.b * a + p[2] * (1 - a);
    p[3] = a + p[3] * (1 - a);
  }

  void fillAll(RGBA c) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) over(x, y, c, 1);
  }
};

using Sdf = std::function<float(float x, float y)>;  // signed distance in pixels

// Coverage of a pixel from the distance at its centre: a one-pixel ramp.
float coverage(float d) { return std::clamp(0.5f - d, 0.0f, 1.0f); }

void paint(Canvas& c, const Sdf& shape, RGBA colour) {
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) c.over(x, y, colour, coverage(shape(x + 0.5f, y + 0.5f)));
}

// Per-pixel colour (gradients) inside a shape.
void paintShaded(Canvas& c, const Sdf& shape, const std::function<RGBA(float, float)>& colour) {
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      float cov = coverage(shape(x + 0.5f, y + 0.5f));
      if (cov > 0) c.over(x, y, colour(x + 0.5f, y + 0.5f), cov);
    }
}

// ----------------------------------------------------------------- shapes
// Coordinates are in pixels with y down, as the picture is stored.

float len(float x, float y) { return std::sqrt(x * x + y * y); }

Sdf circle(float cx, float cy, float r) {
  return [=](float x, float y) { return len(x - cx, y - cy) - r; };
}

Sdf ring(float cx, float cy, float r, float width) {
  return [=](float x, float y) { return std::fabs(len(x - cx, y - cy) - r) - width / 2; };
}

// A stroke with round caps from a to b.
Sdf stroke(float ax, float ay, float bx, float by, float width) {
  return [=](float x, float y) {
    float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    float dd = dx * dx + dy * dy;
    float t = dd > 0 ? std::clamp((px * dx + py * dy) / dd, 0.0f, 1.0f) : 0;
    return len(px - dx * t, py - dy * t) - width / 2;
  };
}

// A polyline of round-capped strokes, so its joins are round too.
Sdf polyline(const std::vector<std::pair<float, float>>& pts, float width) {
  std::vector<Sdf> parts;
  for (size_t i = 1; i < pts.size(); ++i)
    parts.push_back(stroke(pts[i - 1].first, pts[i - 1].second, pts[i].first, pts[i].second, width));
  return [parts](float x, float y) {
    float d = 1e9f;
    for (auto& p : parts) d = std::min(d, p(x, y));
    return d;
  };
}

// An arc from angle a0 to a1 (degrees, counter-clockwise on screen, 0 = right).
Sdf arc(float cx, float cy, float r, float a0, float a1, float width) {
  const float k = float(M_PI / 180);
  float s0 = a0 * k, s1 = a1 * k;
  float ex0 = cx + r * std::cos(s0), ey0 = cy - r * std::sin(s0);
  float ex1 = cx + r * std::cos(s1), ey1 = cy - r * std::sin(s1);
  return [=](float x, float y) {
    float ang = std::atan2(-(y - cy), x - cx);
    // Bring the angle into [s0, s0 + 2 pi).
    while (ang < s0) ang += float(2 * M_PI);
    while (ang >= s0 + float(2 * M_PI)) ang -= float(2 * M_PI);
    if (ang <= s1) return std::fabs(len(x - cx, y - cy) - r) - width / 2;
    return std::min(len(x - ex0, y - ey0), len(x - ex1, y - ey1)) - width / 2;
  };
}

Sdf roundRect(float cx, float cy, float hw, float hh, float radius) {
  return [=](float x, float y) {
    float qx = std::fabs(x - cx) - hw + radius, qy = std::fabs(y - cy) - hh + radius;
    float outside = len(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
  };
}

Sdf outline(Sdf s, float width) {
  return [=](float x, float y) { return std::fabs(s(x, y)) - width / 2; };
}

Sdf unite(std::vector<Sdf> parts) {
  return [parts](float x, float y) {
    float d = 1e9f;
    for (auto& p : parts) d = std::min(d, p(x, y));
    return d;
  };
}

Sdf subtract(Sdf a, Sdf b) {
  return [=](float x, float y) { return std::max(a(x, y), -b(x, y)); };
}

// ----------------------------------------------------------------- output

bool writePng(const std::string& path, const Canvas& c) {
  std::vector<uint8_t> row(size_t(c.w) * 4);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, c.w, c.h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < c.h; ++y) {
    for (int x = 0; x < c.w; ++x) {
      const float* p = &c.px[(size_t(y) * c.w + x) * 4];
      float a = p[3];
      for (int k = 0; k < 3; ++k) {
        float straight = a > 0 ? p[k] / a : 0;
        row[x * 4 + k] = uint8_t(std::lround(std::clamp(straight, 0.0f, 1.0f) * 255));
      }
      row[x * 4 + 3] = uint8_t(std::lround(std::clamp(a, 0.0f, 1.0f) * 255));
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

bool writeJpeg(const std::string& path, const std::vector<uint8_t>& rgb, int w, int h, int quality) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    const JSAMPLE* row = &rgb[size_t(cinfo.next_scanline) * w * 3];
    jpeg_write_scanlines(&cinfo, const_cast<JSAMPARRAY>(&row), 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(f) == 0;
}

std::string gDir = "assets";
int gFailures = 0;

void save(const std::string& name, const Canvas& c) {
  std::string path = gDir + "/" + name;
  if (writePng(path, c)) {
    std::printf("wrote %s (%d x %d)\n", path.c_str(), c.w, c.h);
  } else {
    std::fprintf(stderr, "could not write %s\n", path.c_str());
    ++gFailures;
  }
}

// ------------------------------------------------------------------ icons
// All icons are drawn on a 256 px square with the same stroke, so they sit
// together as one family in the button bar.

constexpr int kIcon = 256;
constexpr float kStroke = 18;

Canvas icon(const Sdf& shape, RGBA colour = kWhite) {
  Canvas c(kIcon, kIcon);
  paint(c, shape, colour);
  return c;
}

Sdf magnifier(bool plus) {
  std::vector<Sdf> parts = {ring(110, 110, 68, kStroke), stroke(160, 160, 212, 212, kStroke + 6),
                            stroke(80, 110, 140, 110, kStroke)};
  if (plus) parts.push_back(stroke(110, 80, 110, 140, kStroke));
  return unite(parts);
}

Sdf photoFrame() {
  // A picture with a sun and two peaks: "open a photo".
  return unite({outline(roundRect(128, 128, 92, 76, 22), kStroke),
                polyline({{56, 178}, {102, 124}, {134, 160}, {160, 136}, {200, 178}}, kStroke),
                circle(166, 94, 15)});
}

Sdf historyArrow() {
  // An anticlockwise arc ending in an arrow head at the left, and clock
  // hands: "go back".
  const float cx = 136, cy = 128, r = 84, end = 150;
  const float k = float(M_PI / 180);
  float tx = cx + r * std::cos(end * k), ty = cy - r * std::sin(end * k);
  // Direction of travel at the tip (anticlockwise), in picture coordinates.
  float dx = -std::sin(end * k), dy = -std::cos(end * k);
  float nx = std::cos(end * k), ny = -std::sin(end * k);  // outward normal
  const float wing = 40;
  return unite({arc(cx, cy, r, end - 300, end, kStroke),
                polyline({{tx - dx * wing + nx * wing, ty - dy * wing + ny * wing},
                          {tx, ty},
                          {tx - dx * wing - nx * wing, ty - dy * wing - ny * wing}},
                         kStroke),
                polyline({{136, 84}, {136, 132}, {168, 154}}, kStroke)});
}

Sdf adjustSliders() {
  // Three slider tracks with knobs: the adjustments menu.
  std::vector<Sdf> parts;
  const float ys[3] = {66, 128, 190};
  const float knobs[3] = {92, 168, 116};
  for (int i = 0; i < 3; ++i) {
    parts.push_back(subtract(stroke(40, ys[i], 216, ys[i], kStroke), circle(knobs[i], ys[i], 34)));
    parts.push_back(ring(knobs[i], ys[i], 22, kStroke));
  }
  return unite(parts);
}

Sdf compareHalves() {
  // A frame split in two, its left half filled: before and after.
  Sdf frame = roundRect(128, 128, 92, 92, 24);
  Sdf left = [frame](float x, float y) { return std::max(frame(x, y), x - 128); };
  return unite({outline(frame, kStroke), left, stroke(128, 20, 128, 236, kStroke)});
}

Sdf saveArrow() {
  return unite({stroke(128, 36, 128, 160, kStroke), polyline({{78, 112}, {128, 162}, {178, 112}}, kStroke),
                polyline({{40, 168}, {40, 212}, {216, 212}, {216, 168}}, kStroke)});
}

Sdf infoMark() {
  return unite({ring(128, 128, 96, kStroke), circle(128, 80, 14), stroke(128, 120, 128, 184, kStroke + 2)});
}

Sdf pencil() {
  // A pencil at 45 degrees: body outline, tip and the line it draws.
  return unite({polyline({{70, 222}, {34, 222}, {34, 186}, {168, 52}, {204, 88}, {70, 222}}, kStroke),
                stroke(148, 72, 184, 108, kStroke), stroke(34, 186, 70, 222, kStroke)});
}

Sdf crossMark(float c, float half, float width) {
  return unite({stroke(c - half, c - half, c + half, c + half, width),
                stroke(c - half, c + half, c + half, c - half, width)});
}

void drawIcons() {
  save("zoomin.png", icon(magnifier(true)));
  save("zoomout.png", icon(magnifier(false)));
  save("open.png", icon(photoFrame()));
  save("undo.png", icon(historyArrow()));
  save("editimage.png", icon(adjustSliders()));
  save("compare.png", icon(compareHalves()));
  save("save.png", icon(saveArrow()));
  save("info.png", icon(infoMark()));
  save("edit_black.png", icon(pencil(), kBlack));
  // The slider's reset button is drawn 45 dp small: a bolder cross in a ring.
  save("cross_small_white.png", icon(unite({ring(128, 128, 100, 22), crossMark(128, 44, 24)})));
  // The list's close button sits on the dimmed editor.
  save("cross_white.png", icon(unite({ring(128, 128, 104, kStroke), crossMark(128, 46, kStroke + 2)})));

  // The crop overlay's buttons sit on a light disc over any photo: filled
  // discs with a white mark stay legible on both.
  {
    Canvas c(kIcon, kIcon);
    paint(c, circle(128, 128, 116), rgba(46, 160, 67));
    paint(c, polyline({{74, 134}, {112, 172}, {184, 92}}, 24), kWhite);
    save("check.png", c);
  }
  {
    Canvas c(kIcon, kIcon);
    paint(c, circle(128, 128, 116), rgba(208, 60, 50));
    paint(c, crossMark(128, 44, 24), kWhite);
    save("cross.png", c);
  }

  // Wait indicator: a ring whose stroke fades along its length, so the
  // rotation reads as motion.
  {
    Canvas c(kIcon, kIcon);
    Sdf band = ring(128, 128, 96, 26);
    paintShaded(c, band, [](float x, float y) {
      float ang = std::atan2(-(y - 128), x - 128);  // -pi..pi
      float t = float((ang + M_PI) / (2 * M_PI));   // 0..1 around
      return RGBA{1, 1, 1, 0.12f + 0.88f * t * t};
    });
    paint(c, circle(128 + 96 * std::cos(float(M_PI) * 0.999f), 128 - 96 * std::sin(float(M_PI) * 0.999f), 13),
          kWhite);
    save("loader.png", c);
  }
}

// -------------------------------------------------------- flat and slider

void drawFlatAndSlider() {
  // Stretched to any size: plain 10 x 10 squares.
  auto flat = [](const char* name, RGBA colour) {
    Canvas c(10, 10);
    c.fillAll(colour);
    save(name, c);
  };
  flat("black.png", kBlack);
  flat("white.png", kWhite);
  flat("darkgray.png", rgba(38, 38, 40));

  // Crop handles: orange squares with a light or a dark rim (the move handle).
  auto handle = [](const char* name, RGBA rim) {
    Canvas c(10, 10);
    c.fillAll(rim);
    for (int y = 2; y < 8; ++y)
      for (int x = 2; x < 8; ++x) c.over(x, y, rgba(255, 140, 0), 1);
    save(name, c);
  };
  handle("orange_white.png", kWhite);
  handle("orange_black.png", rgba(30, 30, 30));

  // Slider track: a translucent band between transparent paddings, with
  // solid ends. It is stretched along its length only, so nothing along that
  // axis may depend on the picture's width.
  {
    Canvas c(512, 128);
    for (int y = 18; y < 110; ++y)
      for (int x = 0; x < c.w; ++x) c.over(x, y, kWhite, (x < 6 || x >= c.w - 6) ? 0.95f : 0.42f);
    save("white_sides_with_padding.png", c);
  }
  // Slider thumb, drawn near its on-screen size (it is sampled without
  // filtering): a white block with rounded corners inside the same padding.
  {
    Canvas c(220, 140);
    paint(c, roundRect(110, 70, 100, 50, 16), kWhite);
    save("white_with_padding.png", c);
  }
  // Base-value marker: a short vertical tick, centred.
  {
    Canvas c(128, 128);
    paint(c, stroke(64, 26, 64, 102, 10), kWhite);
    save("slider_basevalue.png", c);
  }
}

// ------------------------------------------------------------------- logo

Sdf logoMark() {
  return unite({ring(256, 256, 150, 26), circle(318, 196, 34),
                polyline({{140, 330}, {214, 244}, {262, 300}, {304, 262}, {372, 330}}, 26)});
}

void drawLogos() {
  Sdf tile = roundRect(256, 256, 232, 232, 96);
  auto gradient = [](float x, float y) {
    float t = std::clamp((x + y) / 1024.0f, 0.0f, 1.0f);
    return RGBA{(255 + (229 - 255) * t) / 255, (150 + (36 - 150) * t) / 255, (20 + (107 - 20) * t) / 255, 1};
  };
  {
    Canvas c(512, 512);
    paintShaded(c, tile, gradient);
    paint(c, logoMark(), kWhite);
    save("logo.png", c);
  }
  // The placeholder photo after a failed open: the same mark, in greys.
  {
    Canvas c(512, 512);
    paintShaded(c, tile, [&](float x, float y) {
      RGBA g = gradient(x, y);
      float v = 0.25f + 0.35f * (0.3f * g.r + 0.59f * g.g + 0.11f * g.b);
      return RGBA{v, v, v, 1};
    });
    paint(c, logoMark(), rgba(225, 225, 225));
    save("logo_gray.png", c);
  }
}

// ---------------------------------------------------------- onboard photo

uint32_t hash2(int x, int y, uint32_t seed) {
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

float lattice(int x, int y, uint32_t seed) { return (hash2(x, y, seed) & 0xffffff) / float(0xffffff); }

float valueNoise(float x, float y, uint32_t seed) {
  int ix = int(std::floor(x)), iy = int(std::floor(y));
  float fx = x - ix, fy = y - iy;
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  float a = lattice(ix, iy, seed), b = lattice(ix + 1, iy, seed);
  float c = lattice(ix, iy + 1, seed), d = lattice(ix + 1, iy + 1, seed);
  return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

float fbm(float x, float y, uint32_t seed, int octaves = 5) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += amp * valueNoise(x, y, seed + i * 17);
    norm += amp;
    x *= 2.03f;
    y *= 2.03f;
    amp *= 0.5f;
  }
  return sum / norm;
}

struct Col {
  float r, g, b;
};
Col mix(Col a, Col b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

void drawOnboard() {
  const int W = 1600, H = 1067;
  const float horizon = H * 0.62f;
  std::vector<Col> img(size_t(W) * H);

  auto farRidge = [&](float x) { return H * 0.43f + (fbm(x / 260.0f, 3.1f, 11) - 0.5f) * H * 0.22f; };
  auto nearRidge = [&](float x) { return H * 0.53f + (fbm(x / 150.0f, 7.7f, 23) - 0.5f) * H * 0.16f; };
  const float sunX = W * 0.66f, sunY = H * 0.36f;

  auto sky = [&](float x, float y) {
    float t = std::clamp(y / horizon, 0.0f, 1.0f);
    Col c = mix(Col{52, 98, 168}, Col{236, 178, 132}, std::pow(t, 1.6f));
    float d = len(x - sunX, y - sunY);
    float glow = std::exp(-d / 150.0f) * 0.8f + std::exp(-d / 40.0f) * 0.6f;
    c = mix(c, Col{255, 226, 170}, std::min(1.0f, glow));
    if (d < 34) c = mix(c, Col{255, 246, 220}, std::clamp(34 - d, 0.0f, 1.0f));
    // Clouds: soft noise, thinner towards the horizon.
    float n = fbm(x / 300.0f, y / 90.0f, 5);
    float cloud = std::clamp((n - 0.55f) * 3.2f, 0.0f, 1.0f) * (1 - t * 0.8f);
    return mix(c, Col{246, 236, 230}, cloud * 0.85f);
  };

  auto land = [&](float x, float y, bool reflected) {
    float fr = farRidge(x), nr = nearRidge(x);
    if (y < fr) return sky(x, y);
    if (y < nr) {
      // Far range: hazy blue-violet, lighter with distance.
      float shade = fbm(x / 40.0f, y / 40.0f, 31) * 0.25f;
      Col rock = mix(Col{118, 116, 158}, Col{92, 90, 130}, shade * 2);
      return mix(rock, sky(x, horizon), 0.35f + (reflected ? 0.1f : 0.0f));
    }
    // Near hills: forest green with texture.
    float tex = fbm(x / 12.0f, y / 12.0f, 41);
    Col forest = mix(Col{38, 70, 52}, Col{74, 104, 62}, tex);
    return mix(forest, sky(x, horizon), 0.12f);
  };

  std::mt19937 rng(1234);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      float fx = float(x), fy = float(y);
      Col c;
      if (fy < horizon) {
        c = land(fx, fy, false);
      } else if (fy < H * 0.76f) {
        // Lake: the scene mirrored at the horizon, rippled and darkened.
        float depth = (fy - horizon) / (H * 0.76f - horizon);
        float ripple = std::sin(fy * 0.9f + fbm(fx / 60.0f, fy / 6.0f, 51) * 9) * (2 + depth * 10);
        float my = horizon - (fy - horizon) * 1.1f;
        c = land(fx + ripple, std::max(0.0f, my), true);
        c = mix(c, Col{30, 60, 90}, 0.3f + depth * 0.25f);
        float sparkle = std::exp(-std::fabs(fx + ripple - sunX) / 30.0f) * (1 - depth);
        c = mix(c, Col{255, 230, 180}, sparkle * 0.5f);
      } else {
        // Meadow with flowers in the foreground.
        float depth = (fy - H * 0.76f) / (H * 0.24f);
        float grass = fbm(fx / (6 + 10 * (1 - depth)), fy / 3.0f, 61);
        c = mix(Col{86, 118, 44}, Col{152, 168, 70}, grass);
        c = mix(c, Col{60, 84, 36}, fbm(fx / 200.0f, fy / 60.0f, 71) * 0.6f);
      }
      img[size_t(y) * W + x] = c;
    }
  }

  // Flowers: small coloured dots, bigger nearer the camera.
  std::uniform_real_distribution<float> ux(0, W), uy(H * 0.78f, H);
  const Col petals[4] = {{220, 60, 70}, {240, 200, 60}, {170, 90, 200}, {245, 245, 240}};
  for (int i = 0; i < 2400; ++i) {
    float cx = ux(rng), cy = uy(rng);
    // In patches, as wild flowers grow.
    if (fbm(cx / 160.0f, cy / 50.0f, 81) < 0.55f) continue;
    float r = 1.5f + 3.5f * (cy - H * 0.78f) / (H * 0.22f);
    Col pc = petals[i % 4];
    for (int y = int(cy - r - 1); y <= int(cy + r + 1); ++y)
      for (int x = int(cx - r - 1); x <= int(cx + r + 1); ++x) {
        if (x < 0 || y < 0 || x >= W || y >= H) continue;
        float cov = coverage(len(x + 0.5f - cx, y + 0.5f - cy) - r);
        Col& p = img[size_t(y) * W + x];
        p = mix(p, pc, cov);
      }
  }

  // Pines on the left shore: stacked triangles, dark green.
  auto pine = [&](float bx, float by, float h) {
    for (int y = int(by - h); y < int(by); ++y)
      for (int x = int(bx - h * 0.3f); x <= int(bx + h * 0.3f); ++x) {
        if (x < 0 || y < 0 || x >= W || y >= H) continue;
        float t = (by - y) / h;                                  // 0 at the foot, 1 at the tip
        float tier = std::fmod(t * 4, 1.0f);                     // saw-tooth branches
        float half = h * 0.28f * (1 - t) * (0.6f + 0.4f * (1 - tier));
        float d = std::fabs(x + 0.5f - bx) - half;
        if (t < 0.06f) d = std::fabs(x + 0.5f - bx) - h * 0.025f;  // trunk
        Col& p = img[size_t(y) * W + x];
        p = mix(p, Col{22, 44, 30}, coverage(d));
      }
  };
  pine(120, H * 0.80f, 420);
  pine(250, H * 0.79f, 330);
  pine(330, H * 0.78f, 250);
  pine(1480, H * 0.80f, 300);

  // The camera's share: soften a little (3 x 3 box), lift the blacks and
  // flatten the contrast (haze), a vignette, then sensor grain.
  std::vector<Col> soft(img.size());
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      Col s{0, 0, 0};
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const Col& p = img[size_t(std::clamp(y + dy, 0, H - 1)) * W + std::clamp(x + dx, 0, W - 1)];
          s.r += p.r;
          s.g += p.g;
          s.b += p.b;
        }
      soft[size_t(y) * W + x] = {s.r / 9, s.g / 9, s.b / 9};
    }
  std::normal_distribution<float> grain(0, 5.0f);
  std::vector<uint8_t> rgb(size_t(W) * H * 3);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      Col c = soft[size_t(y) * W + x];
      c = mix(c, Col{150, 150, 150}, 0.18f);
      float vx = (x - W * 0.5f) / (W * 0.5f), vy = (y - H * 0.5f) / (H * 0.5f);
      float vignette = 1 - 0.22f * (vx * vx + vy * vy) * 0.5f;
      float n = grain(rng);
      float vals[3] = {c.r, c.g, c.b};
      for (int k = 0; k < 3; ++k) {
        float v = vals[k] * vignette * 0.94f + n + grain(rng) * 0.4f;
        rgb[(size_t(y) * W + x) * 3 + k] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
      }
    }
  std::string path = gDir + "/onboard.jpg";
  if (writeJpeg(path, rgb, W, H, 90)) {
    std::printf("wrote %s (%d x %d)\n", path.c_str(), W, H);
  } else {
    std::fprintf(stderr, "could not write %s\n", path.c_str());
    ++gFailures;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) gDir = argv[1];
  drawIcons();
  drawFlatAndSlider();
  drawLogos();
  drawOnboard();
  return gFailures == 0 ? 0 : 1;
}
