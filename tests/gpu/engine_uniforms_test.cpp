// What each adjustment group of the engine is given, pinned by its picture:
// the engine runs on real GL with a few items of one group set to distinct
// values, and its output is compared with a CPU computation of that group
// written here from the formulas (tone and colour programs, the generated
// blur, the add-noise blend). Every case also computes the picture a wrong
// wiring would give (two items swapped, a sign or an angle flipped, another
// radius) and requires it to be far from what the GPU drew, so the test
// cannot pass for both.
//
// Tolerances, in 8-bit levels: the GPU rounds every pass to 8 bits and runs
// fragment shaders at mediump (half precision on llvmpipe); the CPU works in
// double and rounds between passes as the GPU does. Stated per test.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "cpu_formulas.h"
#include "zoom/pinch_zoom.h"
#include "engine/log.h"
#include "gpu/gpu_state.h"
#include "gpu/process_image.h"
#include "gpu/render_passes.h"
#include "model/catalogue.h"
#include "passes_gl.h"

namespace {

using namespace cpuref;

constexpr int kW = 48, kH = 32;

// Planes of three channels in 0..1, row by row from the top.
struct Plane {
  int w = 0, h = 0;
  std::vector<double> v;
  double& at(int x, int y, int c) { return v[(size_t(y) * w + x) * 3 + c]; }
  double at(int x, int y, int c) const { return v[(size_t(y) * w + x) * 3 + c]; }
};

double q(double x) { return std::round(clampd(x, 0, 1) * 255) / 255; }

Plane planeOf(const eng::Image& im) {
  Plane p{im.width(), im.height(), std::vector<double>(size_t(im.width()) * im.height() * 3)};
  const size_t n = size_t(im.channels());
  for (size_t i = 0; i < size_t(p.w) * p.h; ++i)
    for (int c = 0; c < 3; ++c) p.v[i * 3 + c] = im.data()[i * n + size_t(c)] / 255.0;
  return p;
}

// Share of samples more than `tol` levels apart, and the largest distance.
struct Distance {
  double share = 0;
  int maxDiff = 0;
};
Distance distance(const eng::Image& gpu, const Plane& cpu, int tol) {
  Distance d;
  long over = 0;
  for (size_t i = 0; i < size_t(cpu.w) * cpu.h; ++i)
    for (int c = 0; c < 3; ++c) {
      int diff = std::abs(int(gpu.data()[i * 4 + c]) - int(std::lround(q(cpu.v[i * 3 + c]) * 255)));
      d.maxDiff = std::max(d.maxDiff, diff);
      over += diff > tol;
    }
  d.share = double(over) / (double(cpu.w) * cpu.h * 3);
  return d;
}

// A picture with structure in every direction: a colour ramp, diagonal
// stripes one way, a checker, a bright dot; optionally grey.
eng::Image structured(bool grey) {
  return passes_gl::makeImage(kW, kH, [grey](int x, int y, uint8_t* p) {
    int stripes = ((x + 2 * y) / 3) % 2 ? 70 : 0;
    int checker = ((x / 4 + y / 4) % 2) ? 40 : 0;
    p[0] = uint8_t(30 + 3 * x + stripes);
    p[1] = uint8_t(40 + 4 * y + checker);
    p[2] = uint8_t(200 - 2 * x - stripes / 2 + checker);
    if (x == 30 && y == 12) p[0] = p[1] = p[2] = 250;
    if (grey) p[0] = p[1] = p[2] = uint8_t((p[0] + p[1] + p[2]) / 3);
    p[3] = 255;
  });
}

// ---------------------------------------------------------------------------
// CPU model of one pass of the generated blur along one direction.

struct BlurKernel {
  float w0 = 0;
  std::vector<float> offset, weight;
};

BlurKernel kernelOfRadius(int r) {
  const double R = r;
  int K = int(std::floor(std::sqrt(-2 * R * R * std::log(std::sqrt(2 * M_PI * R * R) * 0.00390625))));
  int N = (K % 2 == 0) ? K : K + 1;
  std::vector<float> w(size_t(N) + 1);
  for (int i = 0; i <= N; ++i) w[size_t(i)] = float(std::exp(-i * i / (2 * R * R)) / std::sqrt(2 * M_PI * R * R));
  float sum = w[0];
  for (int i = 1; i <= N; ++i) sum = float(double(sum) + 2.0 * w[size_t(i)]);
  for (float& v : w) v /= sum;
  BlurKernel k;
  k.w0 = w[0];
  for (int j = 1; j <= N / 2; ++j) {
    float a = w[size_t(2 * j - 1)], b = w[size_t(2 * j)];
    k.offset.push_back((a * float(2 * j - 1) + b * float(2 * j)) / (a + b));
    k.weight.push_back(a + b);
  }
  return k;
}

double texel(const Plane& p, int x, int y, int c) {
  return p.at(std::clamp(x, 0, p.w - 1), std::clamp(y, 0, p.h - 1), c);
}
double bilinear(const Plane& p, double px, double py, int c) {
  double xs = px - 0.5, ys = py - 0.5;
  int x0 = int(std::floor(xs)), y0 = int(std::floor(ys));
  double fx = xs - x0, fy = ys - y0;
  double top = texel(p, x0, y0, c) * (1 - fx) + texel(p, x0 + 1, y0, c) * fx;
  double bot = texel(p, x0, y0 + 1, c) * (1 - fx) + texel(p, x0 + 1, y0 + 1, c) * fx;
  return top * (1 - fy) + bot * fy;
}

// Radius index as the passes take it (radius - 1); the RGB program when
// sc > 0, the blue-only one otherwise.
Plane blurPass(const Plane& in, int index, double sc, double wf, double ef, double angle) {
  BlurKernel k = kernelOfRadius(index + 1);
  const double dx = std::cos(angle), dy = std::sin(angle);
  const int c0 = sc > 0 ? 0 : 2;
  Plane out = in;
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x)
      for (int c = c0; c < 3; ++c) {
        const double centre = in.at(x, y, c);
        double sum = 0, wsum = 0, esum = 0;
        auto tap = [&](double v, double w) {
          double f = clampd(3 * std::fabs(v - centre), 0, 1);
          sum += v * w;
          wsum += mixd(v, centre, f) * w;
          esum += f * w;
        };
        tap(centre, k.w0);
        for (size_t j = 0; j < k.offset.size(); ++j) {
          double o = k.offset[j];
          tap(bilinear(in, x + 0.5 + dx * o, y + 0.5 + dy * o, c), k.weight[j]);
          tap(bilinear(in, x + 0.5 - dx * o, y + 0.5 - dy * o, c), k.weight[j]);
        }
        double e = clampd(2 * esum, 0, 1), a = ef;
        if (ef < 0) {
          e = 1 - e;
          a = -ef;
        }
        sum = mixd(sum, wsum, wf);
        sum = mixd(sum, centre, e * a);
        out.at(x, y, c) = q(mixd(centre, sum, sc));
      }
  return out;
}

// The four directions of every blur composite, in their order.
Plane blur4(Plane p, int index, double sc, double wf, double ef) {
  for (float dir : {kDirDiag1, kDirDiag2, kDirHorizontal, kDirVertical}) p = blurPass(p, index, sc, wf, ef, dir);
  return p;
}

// Two passes 0.1 rad either side of theta = -angle * pi.
Plane motion(Plane p, int index, double sc, double angleValue) {
  float theta = float(-double(float(angleValue)) * M_PI);
  for (double spread : {0.1, -0.1}) p = blurPass(p, index, sc, 0, 0, float(double(theta) + spread));
  return p;
}

// ---------------------------------------------------------------------------

class EngineUniforms : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(passes_gl::ensureContext());
    colour_ = new eng::Image(structured(false));
    grey_ = new eng::Image(structured(true));
    ProcessImage::create(colour_);
  }
  static void TearDownTestSuite() {
    ProcessImage::clean();
    destroyPinchZoom();
    delete colour_;
    delete grey_;
  }
  void SetUp() override {
    pi_ = ProcessImage::instance();
    ASSERT_NE(pi_, nullptr);
    ASSERT_GE(maxValidBlurRadius, 8);
  }
  // The engine's picture of `image` with the values `set` applies; and the
  // picture at rest, the input of every group after the HSL round trip.
  eng::Image run(const eng::Image* image, const std::function<void()>& set) {
    pi_->setImage(image, 0, 0, 0, 0);
    pi_->resetState();
    set();
    pi_->execute();
    std::unique_ptr<eng::Image> out(pi_->getImage());
    return *out;
  }
  Plane rest(const eng::Image* image) { return planeOf(run(image, [] {})); }

  // `cpu` must match what the GPU drew; every one of `wrong` must be at
  // least four times as far from it (samples more than 3 levels apart), and
  // differ in at least 0.5 % of the samples.
  void expectPinned(const eng::Image& gpu, const Plane& cpu, int maxDiff, double maxShareOver1,
                    const std::vector<std::pair<std::string, Plane>>& wrong) {
    Distance d = distance(gpu, cpu, 1);
    Distance d3 = distance(gpu, cpu, 3);
    EXPECT_LE(d.maxDiff, maxDiff) << "share over 1: " << d.share;
    EXPECT_LE(d.share, maxShareOver1) << "largest: " << d.maxDiff;
    for (const auto& [what, picture] : wrong) {
      Distance w = distance(gpu, picture, 3);
      EXPECT_GT(w.share, std::max(0.005, 4 * d3.share))
          << what << " would pass for the right picture (" << w.share << " against " << d3.share << ")";
    }
  }

  static eng::Image* colour_;
  static eng::Image* grey_;
  ProcessImage* pi_ = nullptr;
};
eng::Image* EngineUniforms::colour_ = nullptr;
eng::Image* EngineUniforms::grey_ = nullptr;

// Steps 5, 6 and 14: lights and colours in HSL, white balance and channel
// shifts in RGB. Per pixel: to HSL, the group's formula, back to RGB, the
// RGB formula, each rounded to 8 bits. Tolerance: 6 levels (hue in 8 bits
// times 6 chroma on the way back, half precision in the tone curve), at
// most 3 % of the samples more than 1 level off.
TEST_F(EngineUniforms, ToneAndColourGroups) {
  struct Values {
    double fl = .5, hl = .5, sh = .5, ex = .5, br = .5, gm = .5, cn = .5;
    double vi = 0, so = 0, sa = .5, hu = .5;
    double te = .5, ti = .5, cr = .5, mg = .5, yb = .5;
  };
  auto cpu = [](const eng::Image& in, const Values& v, bool lightsOn, bool colorsOn, bool rgbOn) {
    Plane p = planeOf(in);
    Uniforms L = {{"fl", v.fl}, {"hl", v.hl}, {"sh", v.sh}, {"ex", v.ex}, {"br", v.br}, {"gm", v.gm}, {"cn", v.cn}};
    Uniforms C = {{"vi", v.vi}, {"so", v.so}, {"sa", v.sa}, {"hu", v.hu}};
    Uniforms R = {{"te", v.te}, {"ti", v.ti}, {"cr", v.cr}, {"mg", v.mg}, {"yb", v.yb}};
    auto quant = [](V4 c) { return V4{q(c.r), q(c.g), q(c.b), 1}; };
    for (size_t i = 0; i < size_t(p.w) * p.h; ++i) {
      V4 c{p.v[i * 3], p.v[i * 3 + 1], p.v[i * 3 + 2], 1};
      V4 h = quant(rgbToHsl(c));
      if (lightsOn) h = quant(lights(h, h, h, L));
      if (colorsOn) h = quant(colors(h, h, h, C));
      c = quant(hslToRgb(h));
      if (rgbOn) c = quant(inRgb(c, c, c, R));
      p.v[i * 3] = c.r;
      p.v[i * 3 + 1] = c.g;
      p.v[i * 3 + 2] = c.b;
    }
    return p;
  };

  // Lights: every pair of the seven distinguishable.
  Values lv;
  lv.fl = .75, lv.hl = .2, lv.sh = .85, lv.ex = .6, lv.br = .4, lv.gm = .55, lv.cn = .68;
  eng::Image gpu = run(colour_, [&] {
    idFillLight->value = float(lv.fl), idHighlights->value = float(lv.hl), idShadows->value = float(lv.sh);
    idExposure->value = float(lv.ex), idBrightness->value = float(lv.br), idGamma->value = float(lv.gm);
    idContrast->value = float(lv.cn);
  });
  {
    SCOPED_TRACE("lights");
    auto swapped = [&](double Values::*a, double Values::*b) {
      Values w = lv;
      std::swap(w.*a, w.*b);
      return cpu(*colour_, w, true, false, false);
    };
    Values flipped = lv;
    flipped.ex = 1 - lv.ex;
    expectPinned(gpu, cpu(*colour_, lv, true, false, false), 6, 0.25,
                 {{"highlights <-> shadows", swapped(&Values::hl, &Values::sh)},
                  {"fill light <-> contrast", swapped(&Values::fl, &Values::cn)},
                  {"exposure <-> gamma", swapped(&Values::ex, &Values::gm)},
                  {"brightness <-> highlights", swapped(&Values::br, &Values::hl)},
                  {"exposure mirrored", cpu(*colour_, flipped, true, false, false)}});
  }

  // Colours: the RGB-channel items are left alone, so only "colors" runs.
  Values cv;
  cv.vi = .3, cv.so = .6, cv.sa = .3, cv.hu = .7;
  gpu = run(colour_, [&] {
    idVibrance->value = float(cv.vi), idSoftness->value = float(cv.so), idSaturation->value = float(cv.sa);
    idHue->value = float(cv.hu);
  });
  {
    SCOPED_TRACE("colors");
    auto swapped = [&](double Values::*a, double Values::*b) {
      Values w = cv;
      std::swap(w.*a, w.*b);
      return cpu(*colour_, w, false, true, false);
    };
    Values hueBack = cv;
    hueBack.hu = 1 - cv.hu;
    expectPinned(gpu, cpu(*colour_, cv, false, true, false), 6, 0.25,
                 {{"vibrance <-> softness", swapped(&Values::vi, &Values::so)},
                  {"saturation <-> hue", swapped(&Values::sa, &Values::hu)},
                  {"hue turned the other way", cpu(*colour_, hueBack, false, true, false)}});
  }

  // White balance and channel shifts also wake "colors" (at neutral here).
  Values rv;
  rv.te = .8, rv.ti = .3, rv.cr = .6, rv.mg = .4, rv.yb = .7;
  gpu = run(colour_, [&] {
    idTemperature->value = float(rv.te), idTint->value = float(rv.ti), idCyanRed->value = float(rv.cr);
    idMagentaGreen->value = float(rv.mg), idYellowBlue->value = float(rv.yb);
  });
  {
    SCOPED_TRACE("inRGB");
    auto swapped = [&](double Values::*a, double Values::*b) {
      Values w = rv;
      std::swap(w.*a, w.*b);
      return cpu(*colour_, w, false, true, true);
    };
    expectPinned(gpu, cpu(*colour_, rv, false, true, true), 6, 0.25,
                 {{"temperature <-> tint", swapped(&Values::te, &Values::ti)},
                  {"cyan-red <-> magenta-green", swapped(&Values::cr, &Values::mg)},
                  {"magenta-green <-> yellow-blue", swapped(&Values::mg, &Values::yb)}});
  }
}

// Steps 10 to 13: the RGB blurs after the lights, each on the picture at
// rest. Tolerance: 3 levels (fixed-point bilinear weights, four or two
// rounded passes), at most 3 % of the samples more than 1 level off.
TEST_F(EngineUniforms, RgbBlurSteps) {
  const Plane base = rest(colour_);
  {
    SCOPED_TRACE("details below half: Blur(5, 1 - 2v, 1, 1)");
    eng::Image gpu = run(colour_, [] { idDetails->value = 0.2f; });
    expectPinned(gpu, blur4(base, 5, 0.6, 1, 1), 6, 0.05,
                 {{"radius of focus", blur4(base, 2, 0.6, 1, 1)}, {"without edge stop", blur4(base, 5, 0.6, 0, 0)}});
  }
  {
    SCOPED_TRACE("focus below half: Blur(2, 1 - 2v, 0, 0)");
    eng::Image gpu = run(colour_, [] { idFocus->value = 0.3f; });
    expectPinned(gpu, blur4(base, 2, 0.4, 0, 0), 3, 0.03,
                 {{"radius of details", blur4(base, 5, 0.4, 0, 0)}, {"amount 2v", blur4(base, 2, 0.6, 0, 0)}});
  }
  {
    SCOPED_TRACE("add blur: Blur(snapped radius, v, 0, 0)");
    int index = 0;
    eng::Image gpu = run(colour_, [&] {
      idAddBlur->value = 0.5f;
      idAddBlurRadius->value = 0.35f;
      index = int(idAddBlurRadius->getSnapped());
    });
    ASSERT_GE(index, 2);
    expectPinned(gpu, blur4(base, index, 0.5, 0, 0), 3, 0.03,
                 {{"radius of the default", blur4(base, index - 2, 0.5, 0, 0)}});
  }
  {
    SCOPED_TRACE("add motion: +v along -angle pi");
    int index = 0;
    eng::Image gpu = run(colour_, [&] {
      idAddMotionBlur->value = 0.9f;
      idAddMotionAngle->value = 0.3f;
      idAddMotionLength->value = 0.4f;
      index = int(idAddMotionLength->getSnapped());
    });
    ASSERT_GE(index, 3);
    expectPinned(gpu, motion(base, index, 0.9, 0.3), 3, 0.03,
                 {{"angle not negated", motion(base, index, 0.9, -0.3)},
                  {"a quarter turn off", motion(base, index, 0.9, 0.8)}});
  }
}

// Steps 7 and 8 act on lightness in HSL. On a grey picture (hue and
// saturation 0) the conversion there and back is exact and lightness is the
// grey, so the CPU works on the grey plane. Both sharpen: the amount is
// negated. Tolerance as for the RGB blurs, 4 levels where sharpening
// doubles differences.
TEST_F(EngineUniforms, LightnessBlurSteps) {
  const Plane base = rest(grey_);
  // The blue-only model leaves red and green; for a grey result copy blue.
  auto greyOf = [](Plane p) {
    for (size_t i = 0; i < size_t(p.w) * p.h; ++i) p.v[i * 3] = p.v[i * 3 + 1] = p.v[i * 3 + 2];
    return p;
  };
  {
    SCOPED_TRACE("fix blur: BlurLayer(c, -v, 0, 0)");
    int index = 0;
    eng::Image gpu = run(grey_, [&] {
      idFixBlur->value = 0.6f;
      idFixBlurRadius->value = 0.1f;
      index = int(idFixBlurRadius->getSnapped());
    });
    expectPinned(gpu, greyOf(blur4(base, index, -0.6, 0, 0)), 8, 0.25,
                 {{"amount not negated", greyOf(blur4(base, index, 0.6, 0, 0))}});
  }
  {
    SCOPED_TRACE("fix motion: -v along -angle pi");
    int index = 0;
    eng::Image gpu = run(grey_, [&] {
      idFixMotionBlur->value = 0.8f;
      idFixMotionAngle->value = 0.3f;
      idFixMotionLength->value = 0.15f;
      index = int(idFixMotionLength->getSnapped());
    });
    ASSERT_GE(index, 1);
    expectPinned(gpu, greyOf(motion(base, index, -0.8, 0.3)), 4, 0.1,
                 {{"amount not negated", greyOf(motion(base, index, 0.8, 0.3))},
                  {"angle not negated", greyOf(motion(base, index, -0.8, -0.3))}});
  }
}

// Step 17: an = 0.5 x add noise on luma, acn = 0.66 x colour noise on the
// chroma, towards the noise picture stretched over the image (bilinear).
// CPU: to YUV, the blend, back to RGB, rounded between passes. Tolerance 3
// levels (the conversions' rounding amplified by the YUV matrices).
TEST_F(EngineUniforms, AddNoiseStep) {
  eng::Image noise;
  ASSERT_TRUE(noise.initWithFile("rgbnoise2.png"));
  const Plane n = planeOf(noise);
  const Plane base = rest(colour_);
  auto cpu = [&](double an, double acn) {
    Plane p = base;
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) {
        V4 c{p.at(x, y, 0), p.at(x, y, 1), p.at(x, y, 2), 1};
        V4 yuv{q(crOf(c) + 0.5), q(cbOf(c) + 0.5), q(yOf(c)), 1};
        double sx = (x + 0.5) / p.w * n.w, sy = (y + 0.5) / p.h * n.h;
        V4 t{bilinear(n, sx, sy, 0) + 0.25, bilinear(n, sx, sy, 1) + 0.25, bilinear(n, sx, sy, 2), 1};
        V4 m{q(mixd(yuv.r, t.r, acn)), q(mixd(yuv.g, t.g, acn)), q(mixd(yuv.b, t.b, an)), 1};
        V4 rgb = fromCrYCb(m.r - 0.5, m.b, m.g - 0.5);
        p.at(x, y, 0) = q(rgb.r);
        p.at(x, y, 1) = q(rgb.g);
        p.at(x, y, 2) = q(rgb.b);
      }
    return p;
  };
  eng::Image gpu = run(colour_, [] {
    idAddNoise->value = 0.8f;
    idAddColorNoise->value = 0.2f;
  });
  expectPinned(gpu, cpu(0.4, 0.66 * 0.2), 4, 0.1,
               {{"luma <-> chroma", cpu(0.66 * 0.2, 0.4)}, {"without the factors", cpu(0.8, 0.2)}});
}

// Step 16: the noise layer corrects luma by fix noise and chroma by colour
// noise. On a noisy picture, fix noise alone changes luma and leaves the
// chroma as it was at rest; colour noise alone the other way round. Luma and
// chroma are measured on the CPU from the outputs (tolerance 3 levels, the
// rounding of the YUV round trip).
TEST_F(EngineUniforms, FixNoiseStepCorrectsLumaAndChromaByTheirOwnItems) {
  uint32_t seed = 12345;
  eng::Image noisy = passes_gl::makeImage(kW, kH, [&](int x, int y, uint8_t* p) {
    for (int c = 0; c < 3; ++c) {
      seed = seed * 1664525u + 1013904223u;
      p[c] = uint8_t(90 + x + y + int(seed >> 27));
    }
    p[3] = 255;
  });
  struct Yuv {
    int lumaOver = 0, chromaOver = 0;
  };
  auto compareYuv = [](const eng::Image& a, const eng::Image& b) {
    Yuv d;
    for (size_t i = 0; i < size_t(kW) * kH; ++i) {
      V4 ca{a.data()[i * 4] / 255.0, a.data()[i * 4 + 1] / 255.0, a.data()[i * 4 + 2] / 255.0, 1};
      V4 cb{b.data()[i * 4] / 255.0, b.data()[i * 4 + 1] / 255.0, b.data()[i * 4 + 2] / 255.0, 1};
      d.lumaOver += std::fabs(yOf(ca) - yOf(cb)) * 255 > 3;
      d.chromaOver += (std::fabs(crOf(ca) - crOf(cb)) + std::fabs(cbOf(ca) - cbOf(cb))) * 255 > 3;
    }
    return d;
  };
  eng::Image rest = run(&noisy, [] {});
  auto fix = [&](float luma, float chroma) {
    return run(&noisy, [&] {
      idFixNoise->value = luma;
      idFixColorNoise->value = chroma;
    });
  };
  Yuv lumaOnly = compareYuv(fix(1, 0), rest);
  Yuv chromaOnly = compareYuv(fix(0, 1), rest);
  EXPECT_GT(lumaOnly.lumaOver, kW * kH / 50);
  EXPECT_EQ(lumaOnly.chromaOver, 0);
  EXPECT_GT(chromaOnly.chromaOver, kW * kH / 50);
  EXPECT_EQ(chromaOnly.lumaOver, 0);
}

}  // namespace
