// The fixed, tone and colour programs drawn on real GL against a CPU
// computation of each formula written here. Inputs always include pure
// black and pure white and a grey, besides pseudo-random pixels.
//
// Tolerance: one 8-bit level per channel. The CPU reference works in double
// and the GPU rounds once into the 8-bit target, so a value near a rounding
// midpoint may land one level apart. Fragment shaders run at mediump, which
// llvmpipe evaluates in half precision (11-bit significand, about 1e-3
// absolute error on values near 1): where a formula divides differences
// that cancel, the tolerance grows with the conditioning (fromRGB below).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "cpu_formulas.h"
#include "shader_harness.h"

namespace {

using shadertest::drawProgram;
using shadertest::toByte;

using namespace cpuref;
using Formula = std::function<V4(const V4& t0, const V4& t1, const V4& t2, const Uniforms& u)>;

constexpr int kW = 16, kH = 8;

// Special pixels first (black, white, grey, primaries, near-extremes), the
// rest from a fixed linear congruential sequence.
eng::Image testImage(uint32_t seed, int mod4 = -1) {
  const uint8_t special[][3] = {{0, 0, 0},     {255, 255, 255}, {128, 128, 128}, {255, 0, 0},   {0, 255, 0},
                                {0, 0, 255},   {255, 255, 0},   {1, 2, 3},       {254, 253, 252}, {12, 240, 100},
                                {200, 30, 30}, {128, 64, 0}};
  uint32_t x = seed;
  return eng::test::makeImage(kW, kH, 4, [&](int px, int py, uint8_t* p) {
    int i = py * kW + px;
    for (int c = 0; c < 3; ++c) {
      x = x * 1664525u + 1013904223u;
      p[c] = (i < 12 && mod4 < 0) ? special[i][c] : uint8_t(x >> 24);
      if (mod4 >= 0) p[c] = uint8_t((p[c] & ~3) | mod4);
    }
    x = x * 1664525u + 1013904223u;
    p[3] = i < 2 ? (i == 0 ? 0 : 255) : uint8_t(x >> 24);
  });
}

V4 at(const eng::Image& im, int x, int y) {
  const uint8_t* p = eng::test::pixel(im, x, y);
  return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
}

struct Case {
  Case(std::string n, shaderPair (*p)(), Uniforms u, Formula f, bool hue = false,
       std::function<double(const V4&, int)> extra = {})
      : name(std::move(n)), producer(p), uniforms(std::move(u)), formula(std::move(f)), hueChannel(hue),
        slack(std::move(extra)) {}
  std::string name;  // program and uniform setting
  shaderPair (*producer)();
  Uniforms uniforms;
  Formula formula;
  bool hueChannel = false;  // red is a hue: 0 and 255 are the same colour
  // Extra tolerance in levels for one channel of one input pixel.
  std::function<double(const V4& t0, int channel)> slack;
};

void runCase(const Case& c, const eng::Image& t0, const eng::Image& t1, const eng::Image& t2) {
  SCOPED_TRACE(c.name);
  auto state = shadertest::buildProgram(c.name, c.producer());
  ASSERT_TRUE(state);
  for (const auto& [name, value] : c.uniforms) {
    if (name.size() > 4 && name.compare(0, 3, "sc.") == 0) continue;
    state->setFloat(name, float(value));
  }
  if (c.uniforms.count("sc.x"))
    state->setVec4("sc", float(c.uniforms.at("sc.x")), float(c.uniforms.at("sc.y")), float(c.uniforms.at("sc.z")),
                   float(c.uniforms.at("sc.w")));
  eng::Image out = drawProgram(state.get(), t0, {{"texture1", &t1}, {"texture2", &t2}});
  ASSERT_EQ(out.width(), kW);
  int bad = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      V4 e = c.formula(at(t0, x, y), at(t1, x, y), at(t2, x, y), c.uniforms);
      const double expected[4] = {e.r, e.g, e.b, e.a};
      const uint8_t* got = eng::test::pixel(out, x, y);
      for (int ch = 0; ch < 4; ++ch) {
        int d = std::abs(int(got[ch]) - int(toByte(expected[ch])));
        if (c.hueChannel && ch == 0) d = std::min(d, 255 - d);
        double tolerance = 1 + (c.slack ? c.slack(at(t0, x, y), ch) : 0);
        if (d > tolerance && ++bad <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " channel " << ch << ": got " << int(got[ch])
                        << " expected " << expected[ch] * 255;
      }
    }
  EXPECT_EQ(bad, 0);
}

// ---------------------------------------------------------------------------
// The formulas.

V4 blurNoise(const V4& t0, const V4& t1, const V4&, const Uniforms& u) {
  double s = t0.b;
  double x1 = mixd(s, t1.r, u.at("sc0")), x2 = mixd(s, t1.g, u.at("sc1")), x3 = mixd(s, t1.b, u.at("sc2"));
  double d1 = std::fabs(s - x1), d2 = std::fabs(s - x2), d3 = std::fabs(s - x3);
  double x = d1 > d2 ? (d1 > d3 ? x1 : x3) : (d2 > d3 ? x2 : x3);
  double m = clampd(200 * std::fabs(t1.a - 0.5) * u.at("nf"), 0, 1);
  x = clampd(mixd(x, s, m), s - 0.07, s + 0.07);
  double s1 = std::max(std::min(x, 0.85), s);
  double s2 = std::min(std::max(x, 0.15), s1);
  return {t0.r, t0.g, s2, 1};
}

// Half-precision error of fromRGB: hue divides by 6 Ch, saturation by
// 1 - |2L - 1|, each operand off by up to about 1e-3.
double fromRgbSlack(const V4& t, int channel) {
  const double e = 1e-3;
  double hi = std::max({t.r, t.g, t.b}), lo = std::min({t.r, t.g, t.b});
  double ch = hi - lo, l = hi - ch / 2, den = 1 - std::fabs(2 * l - 1);
  if (channel == 0) return ch > 0 ? 255 * e / (6 * ch) : 0;
  if (channel == 1) return den > 0 ? 255 * e * (1 + ch / den) / den : 0;
  return 0;
}

// Half-precision error of the lights pass near white: the protection weight
// f = (1 - L) 20 carries 20 times the error of L (about 1e-3), times how far
// the pass moves L there.
std::function<double(const V4&, int)> lightsSlack(const Uniforms& u) {
  return [u](const V4& t, int channel) {
    if (t.b <= 0.95 || channel == 0) return 0.0;
    double f = (1 - t.b) * 20;
    V4 e = lights(t, t, t, u);
    double move = f > 0 ? std::min(std::fabs(e.b - t.b) / f, 1.0) : 0.0;
    return 255 * 20 * 1e-3 * move * (channel == 1 ? t.g : 1.0);
  };
}

std::vector<Case> cases() {
  const Uniforms neutralLights = {{"fl", .5}, {"hl", .5}, {"sh", .5}, {"ex", .5}, {"br", .5}, {"gm", .5}, {"cn", .5}};
  auto lightsWith = [&](Uniforms over) {
    Uniforms u = neutralLights;
    for (auto& [k, v] : over) u[k] = v;
    return u;
  };
  return {
      {"copy", getShadersCopy, {}, [](const V4& t, const V4&, const V4&, const Uniforms&) { return t; }},
      {"fromRGB", getShadersFromRGB, {}, [](const V4& t, const V4&, const V4&, const Uniforms&) { return rgbToHsl(t); },
       true, fromRgbSlack},
      {"toRGB", getShadersToRGB, {}, [](const V4& t, const V4&, const V4&, const Uniforms&) { return hslToRgb(t); }},
      {"toYUV", getShadersToYUV, {},
       [](const V4& t, const V4&, const V4&, const Uniforms&) { return V4{crOf(t) + 0.5, cbOf(t) + 0.5, yOf(t), 1}; }},
      {"fromYUV", getShadersFromYUV, {},
       [](const V4& t, const V4&, const V4&, const Uniforms&) { return fromCrYCb(t.r - 0.5, t.b, t.g - 0.5); }},
      {"blendInverted50", getShadersBlendInverted50, {},
       [](const V4& a, const V4& b, const V4&, const Uniforms&) {
         return V4{0.5 * (1 - a.r) + 0.5 * b.r, 0.5 * (1 - a.g) + 0.5 * b.g, 0.5 * (1 - a.b) + 0.5 * b.b, 1};
       }},
      {"blendLinearLights fn .7 fcn .3", getShadersBlendLinearLights, {{"fn", .7}, {"fcn", .3}},
       [](const V4& l, const V4& a, const V4&, const Uniforms& u) {
         return V4{mixd(a.r, a.r + 2 * l.r - 1, u.at("fcn")), mixd(a.g, a.g + 2 * l.g - 1, u.at("fcn")),
                   mixd(a.b, a.b + 2 * l.b - 1, u.at("fn")), 1};
       }},
      {"blendGreaterImpact", getShadersBlendGreaterImpact, {},
       [](const V4& a, const V4& b, const V4& c, const Uniforms&) {
         auto pick = [](double x, double y, double z) { return std::fabs(x - y) > std::fabs(x - z) ? y : z; };
         return V4{pick(a.r, b.r, c.r), pick(a.g, b.g, c.g), pick(a.b, b.b, c.b), 1};
       }},
      {"blendGreaterImpactBlurNoise", getShadersBlendGreaterImpactBlurNoise,
       {{"sc0", .8}, {"sc1", -.55}, {"sc2", 1.3}, {"nf", .02}}, blurNoise},
      {"blendGreaterImpactBlurNoise no noise", getShadersBlendGreaterImpactBlurNoise,
       {{"sc0", 2.1}, {"sc1", .35}, {"sc2", -1.7}, {"nf", 0}}, blurNoise},
      {"copyResult", getShadersCopyResult, {{"sc.x", 0}, {"sc.y", 1}, {"sc.z", 0}, {"sc.w", 0}},
       [](const V4& t0, const V4& t1, const V4&, const Uniforms&) { return V4{t1.r, t0.b, t1.b, t1.a}; }},
      {"copyResult alpha", getShadersCopyResult, {{"sc.x", 0}, {"sc.y", 0}, {"sc.z", 0}, {"sc.w", 1}},
       [](const V4& t0, const V4& t1, const V4&, const Uniforms&) { return V4{t1.r, t1.g, t1.b, t0.b}; }},
      {"cancelNoise", getShadersCancelNoise, {},
       [](const V4& a, const V4& b, const V4&, const Uniforms&) {
         return V4{a.r - (b.r - .5), a.g - (b.g - .5), a.b - (b.b - .5), 1};
       }},
      {"addNoise", getShadersAddNoise, {{"an", .3}, {"acn", .6}},
       [](const V4& c, const V4& n, const V4&, const Uniforms& u) {
         return V4{mixd(c.r, n.r + .25, u.at("acn")), mixd(c.g, n.g + .25, u.at("acn")), mixd(c.b, n.b, u.at("an")), 1};
       }},
      {"lights neutral", getShadersLights, neutralLights, lights},
      {"lights mixed", getShadersLights,
       lightsWith({{"fl", .8}, {"hl", .3}, {"sh", .7}, {"ex", .6}, {"br", .45}, {"gm", .55}, {"cn", .6}}), lights},
      {"lights exposure 1", getShadersLights, lightsWith({{"ex", 1.0}}), lights},
      {"lights dark", getShadersLights, lightsWith({{"fl", .2}, {"br", .3}, {"cn", .2}, {"gm", .35}}), lights},
      {"lights gamma 0", getShadersLights, lightsWith({{"gm", 0}}), lights, false, lightsSlack(lightsWith({{"gm", 0}}))},
      // Exposure 0.6 puts v = 1 at L = 212.5 / 255, between two input levels.
      {"lights gamma 0 bright", getShadersLights, lightsWith({{"gm", 0}, {"ex", .6}, {"br", .4}, {"cn", .7}}), lights,
       false, lightsSlack(lightsWith({{"gm", 0}, {"ex", .6}, {"br", .4}, {"cn", .7}}))},
      {"colors neutral", getShadersColor, {{"vi", 0}, {"so", 0}, {"sa", .5}, {"hu", .5}}, colors, true},
      {"colors mixed", getShadersColor, {{"vi", .3}, {"so", .2}, {"sa", .7}, {"hu", .9}}, colors, true},
      {"colors desaturate", getShadersColor, {{"vi", .1}, {"so", .6}, {"sa", .2}, {"hu", .1}}, colors, true},
      {"inRGB neutral", getShadersInRGB, {{"te", .5}, {"ti", .5}, {"cr", .5}, {"mg", .5}, {"yb", .5}}, inRgb},
      {"inRGB mixed", getShadersInRGB, {{"te", .8}, {"ti", .3}, {"cr", .6}, {"mg", .4}, {"yb", .55}}, inRgb},
      {"inRGB cold", getShadersInRGB, {{"te", .1}, {"ti", .9}, {"cr", .3}, {"mg", .7}, {"yb", .2}}, inRgb},
  };
}

class ShaderPrograms : public eng::test::GlTest {};

TEST_F(ShaderPrograms, EachProgramMatchesItsFormula) {
  // The greater-impact inputs avoid exact ties between different values
  // (|a-b| = |a-c| needs b + c = 2a, impossible with a even and b, c = 1
  // mod 4), which single and double precision could break apart.
  eng::Image t0 = testImage(1), t1 = testImage(2), t2 = testImage(3);
  eng::Image even = testImage(4, 0), odd1 = testImage(5, 1), odd2 = testImage(6, 1);
  for (const Case& c : cases()) {
    if (c.name == "blendGreaterImpact") runCase(c, even, odd1, odd2);
    else runCase(c, t0, t1, t2);
  }
  eng::AutoreleasePool::drain();
}

// Single pixels whose result the formulas state outright.
TEST_F(ShaderPrograms, StatedValues) {
  auto one = [](uint8_t r, uint8_t g, uint8_t b) {
    return eng::test::makeImage(1, 1, 4, [&](int, int, uint8_t* p) { p[0] = r; p[1] = g; p[2] = b; p[3] = 255; });
  };
  auto run = [&](const char* name, shaderPair pair, const eng::Image& in, const Uniforms& u) {
    auto state = shadertest::buildProgram(name, pair);
    for (const auto& [k, v] : u) state->setFloat(k, float(v));
    eng::Image out = drawProgram(state.get(), in, {{"texture1", &in}});
    const uint8_t* p = out.data();
    return std::vector<int>{p[0], p[1], p[2]};
  };
  const Uniforms neutral = {{"fl", .5}, {"hl", .5}, {"sh", .5}, {"ex", .5}, {"br", .5}, {"gm", .5}, {"cn", .5}};
  auto near = [](std::vector<int> got, std::vector<double> want) {
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i] * 255, 1.0) << "channel " << i;
  };
  near(run("fromRGB", getShadersFromRGB(), one(128, 128, 128), {}), {0, 0, 128 / 255.0});
  near(run("toRGB", getShadersToRGB(), one(200, 0, 77), {}), {77 / 255.0, 77 / 255.0, 77 / 255.0});
  near(run("toYUV", getShadersToYUV(), one(255, 255, 255), {}), {128 / 255.0, 128 / 255.0, 1.0});
  near(run("inRGB", getShadersInRGB(), one(128, 128, 128), {{"te", .5}, {"ti", .5}, {"cr", 1}, {"mg", .5}, {"yb", .5}}),
       {0.852, 0.352, 0.352});
  // Hue 0.8 turned by 0.4 wraps to 0.2.
  near(run("colors", getShadersColor(), one(204, 77, 128), {{"vi", 0}, {"so", 0}, {"sa", .5}, {"hu", .9}}),
       {0.2, 77 / 255.0, 128 / 255.0});
  // Exposure 1 at white leaves it at white (no protection weight there).
  Uniforms ex1 = neutral;
  ex1["ex"] = 1;
  near(run("lights", getShadersLights(), one(0, 100, 255), ex1), {0, 100 / 255.0, 1.0});
  // Black that stays black keeps its saturation (the ratio's limit, 1);
  // white likewise. 0/0 in the ratio would have made it NaN.
  near(run("lights", getShadersLights(), one(30, 150, 0), neutral), {30 / 255.0, 150 / 255.0, 0});
  near(run("lights", getShadersLights(), one(30, 150, 255), ex1), {30 / 255.0, 150 / 255.0, 1.0});
  // Gamma at the slider's end: white stays white (pow gave NaN, stored as
  // black); just below white the infinite exponent takes v to 0, and the
  // protection weight (1 - L) 20 = 0.784 lets most of that in.
  Uniforms gm0 = neutral;
  gm0["gm"] = 0;
  near(run("lights", getShadersLights(), one(30, 150, 255), gm0), {30 / 255.0, 150 / 255.0, 1.0});
  // Tolerance 3 levels: f carries 20 times the half-precision error of L.
  const double L = 245 / 255.0, L2 = L * (1 - (1 - L) * 20);
  std::vector<int> nearWhite = run("lights", getShadersLights(), one(30, 150, 245), gm0);
  EXPECT_NEAR(nearWhite[1], 150 * (0.5 + 0.5 * L2 / L), 3.0);
  EXPECT_NEAR(nearWhite[2], L2 * 255, 3.0);
  eng::AutoreleasePool::drain();
}

}  // namespace
