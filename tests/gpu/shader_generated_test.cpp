// The generated blur and median programs on real GL, against CPU versions
// of the kernel, the bilinear taps, the edge-aware accumulation and the
// selection network, all written here from their definitions.
//
// Tolerances: the median only selects texel values, so it must match
// exactly. The blur reads its paired taps through bilinear filtering, which
// llvmpipe evaluates with 8-bit weights and rounds to 8 bits per fetch: at
// most half a level per tap, weights summing to one, plus the final
// rounding, so two levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "shader_harness.h"

namespace {

using shadertest::drawProgram;
using shadertest::toByte;

// Bytes along one row (or column) of a picture, one channel.
using Line = std::vector<double>;

double tapAt(const Line& line, double pos) {
  int n = int(line.size());
  double i0 = std::floor(pos), f = pos - i0;
  auto clampIndex = [n](double i) { return std::min(std::max(int(i), 0), n - 1); };
  return line[size_t(clampIndex(i0))] * (1 - f) + line[size_t(clampIndex(i0 + 1))] * f;
}

struct Kernel {
  double centre;
  std::vector<double> offsets, weights;
};

Kernel gaussianPairs(int R) {
  double norm = std::sqrt(2 * M_PI * R * R);
  int K = int(std::floor(std::sqrt(-2.0 * R * R * std::log(norm / 256))));
  int N = K % 2 ? K + 1 : K;
  std::vector<double> w;
  double sum = 0;
  for (int i = 0; i <= N; ++i) {
    w.push_back(std::exp(-double(i * i) / (2.0 * R * R)) / norm);
    sum += i ? 2 * w.back() : w.back();
  }
  Kernel k{w[0] / sum, {}, {}};
  for (int j = 1; 2 * j <= N; ++j) {
    double a = w[size_t(2 * j - 1)] / sum, b = w[size_t(2 * j)] / sum;
    k.offsets.push_back((a * (2 * j - 1) + b * 2 * j) / (a + b));
    k.weights.push_back(a + b);
  }
  return k;
}

// One channel of the edge-aware blur at position x of `line`.
double blurAt(const Line& line, int x, const Kernel& k, double sc, double wf, double ef) {
  double c = line[size_t(x)];
  double sum = 0, wsum = 0, esum = 0;
  auto weighted = [&](double v, double w) {
    double f = std::min(std::max(3 * std::fabs(v - c), 0.0), 1.0);
    sum += v * w;
    wsum += (v + (c - v) * f) * w;
    esum += f * w;
  };
  weighted(c, k.centre);
  for (size_t j = 0; j < k.offsets.size(); ++j) {
    weighted(tapAt(line, x + k.offsets[j]), k.weights[j]);
    weighted(tapAt(line, x - k.offsets[j]), k.weights[j]);
  }
  double e = std::min(std::max(2 * esum, 0.0), 1.0), a = ef;
  if (ef < 0) {
    e = 1 - e;
    a = -ef;
  }
  sum = sum + (wsum - sum) * wf;
  e *= a;
  sum = sum + (c - sum) * e;
  return c + (sum - c) * sc;
}

constexpr int kW = 48, kH = 4;

// Rows with a hard edge, a ramp, fine noise and a thin line: every part of
// the edge-aware blur sees some work.
eng::Image blurInput() {
  uint32_t seed = 7;
  return eng::test::makeImage(kW, kH, 4, [&](int x, int y, uint8_t* p) {
    for (int c = 0; c < 3; ++c) {
      seed = seed * 1664525u + 1013904223u;
      int noise = int(seed >> 27) - 16;
      int v = x < 12 ? 30 : x < 24 ? 220 : x < 36 ? 40 + 5 * (x - 24) : (x == 41 ? 255 : 90);
      v += (y + c) % 2 ? noise : noise / 4;
      p[c] = uint8_t(std::min(std::max(v + 10 * c, 0), 255));
    }
    p[3] = 255;
  });
}

Line channelRow(const eng::Image& im, int y, int c) {
  Line line;
  for (int x = 0; x < im.width(); ++x) line.push_back(eng::test::pixel(im, x, y)[c] / 255.0);
  return line;
}

class GeneratedShaders : public eng::test::GlTest {};

TEST_F(GeneratedShaders, BlurMatchesTheEdgeAwareGaussian) {
  const struct { int radius; bool lightness; float sc, wf, ef; int tolerance; } rows[] = {
      {1, true, 1, 0, 0, 2},   // plain Gaussian on the intensity only
      {3, false, 1, 0, 0, 2},  // plain Gaussian on rgb
      {5, false, .7f, 1, .6f, 2},
      {4, true, -1, .5f, -.8f, 2},  // unsharp mask, flat areas keep the input
      {12, false, 1, .3f, .4f, 2},
      {2, false, 0, 1, 1, 0},  // sc = 0 gives the input back exactly
  };
  eng::Image input = blurInput();
  for (const auto& row : rows) {
    SCOPED_TRACE("radius " + std::to_string(row.radius) + (row.lightness ? " lightness" : " rgb") +
                 " sc " + std::to_string(row.sc));
    auto state = shadertest::buildProgram("blur", getShadersBlur(float(row.radius), row.lightness));
    ASSERT_TRUE(state);
    state->setVec2("st", 1.0f / kW, 0);
    state->setFloat("sc", row.sc);
    state->setFloat("wf", row.wf);
    state->setFloat("ef", row.ef);
    eng::Image out = drawProgram(state.get(), input);
    Kernel k = gaussianPairs(row.radius);
    int worst = 0;
    for (int y = 0; y < kH; ++y)
      for (int c = 0; c < 3; ++c) {
        Line line = channelRow(input, y, c);
        bool filtered = !row.lightness || c == 2;
        for (int x = 0; x < kW; ++x) {
          double want = filtered ? blurAt(line, x, k, row.sc, row.wf, row.ef) : line[size_t(x)];
          int d = std::abs(int(eng::test::pixel(out, x, y)[c]) - int(toByte(want)));
          if (!filtered) {
            EXPECT_EQ(d, 0) << "unfiltered channel " << c << " changed at " << x;
          }
          worst = std::max(worst, d);
        }
      }
    EXPECT_LE(worst, row.tolerance);
    for (int x = 0; x < kW; ++x) EXPECT_EQ(eng::test::pixel(out, x, 0)[3], 255);
  }
  eng::AutoreleasePool::drain();
}

// A flat picture stays flat through every radius the registry may build:
// weights that do not sum to one would brighten or darken it.
TEST_F(GeneratedShaders, BlurKeepsAConstantPictureConstant) {
  eng::Image flat = eng::test::makeImage(24, 2, 4, [](int, int, uint8_t* p) {
    p[0] = 200; p[1] = 100; p[2] = 37; p[3] = 255;
  });
  for (int r : {1, 7, 21}) {
    auto state = shadertest::buildProgram("blur", getShadersBlur(float(r), false));
    ASSERT_TRUE(state) << r;
    state->setVec2("st", 1.0f / 24, 0);
    state->setFloat("sc", 1);
    state->setFloat("wf", .5f);
    state->setFloat("ef", .5f);
    EXPECT_EQ(eng::test::compareImages(drawProgram(state.get(), flat), flat, 0).maxDiff, 0) << "radius " << r;
  }
  eng::AutoreleasePool::drain();
}

// The selection network as defined, on integers.
void s2(int& a, int& b) {
  if (a > b) std::swap(a, b);
}
void mn3(int& a, int& b, int& c) { s2(a, b); s2(a, c); }
void mx3(int& a, int& b, int& c) { s2(b, c); s2(a, c); }
void mnmx3(int& a, int& b, int& c) { mx3(a, b, c); s2(a, b); }
void mnmx4(int& a, int& b, int& c, int& d) { s2(a, b); s2(c, d); s2(a, c); s2(b, d); }
void mnmx5(int& a, int& b, int& c, int& d, int& e) { s2(a, b); s2(c, d); mn3(a, c, e); mx3(b, d, e); }

int medianFilterAt(const std::vector<int>& line, int x, int r) {
  int n = int(line.size());
  auto at = [&](int i) { return line[size_t(std::min(std::max(i, 0), n - 1))]; };
  std::vector<int> v(size_t(2 * r + 1));
  v[0] = at(x);
  for (int i = 1; i <= r; ++i) {
    v[size_t(2 * i - 1)] = at(x + i);
    v[size_t(2 * i)] = at(x - i);
  }
  for (int k = r; k >= 3; --k) mnmx5(v[size_t(2 * k - 1)], v[1], v[2], v[3], v[size_t(2 * k)]);
  if (r >= 2) mnmx4(v[3], v[1], v[2], v[4]);
  mnmx3(v[1], v[0], v[2]);
  int median = v[0], lo = v[0], hi = v[0];
  for (size_t i = 1; i < v.size(); ++i) {
    if (i % 2) lo = std::min(lo, v[i]);
    else hi = std::max(hi, v[i]);
  }
  int c = at(x);
  return ((c == lo || c == hi) && median != lo && median != hi) ? median : c;
}

TEST_F(GeneratedShaders, MedianMatchesTheSelectionNetworkExactly) {
  const int W = 40, H = 6;
  uint32_t seed = 11;
  // Mostly smooth rows with impulses, plus rows of pure noise; black and
  // white included.
  eng::Image input = eng::test::makeImage(W, H, 4, [&](int x, int y, uint8_t* p) {
    for (int c = 0; c < 3; ++c) {
      seed = seed * 1664525u + 1013904223u;
      int v = y < 3 ? 100 + x + 20 * c : int(seed >> 24);
      if (y < 3 && (seed >> 28) == 0) v = (seed >> 27) & 1 ? 255 : 0;
      p[c] = uint8_t(std::min(std::max(v, 0), 255));
    }
    p[3] = 255;
  });
  for (int r : {1, 2, 3, 4, 7, 14}) {
    for (bool vertical : {false, true}) {
      if (vertical && r > 2) continue;  // the direction only matters once
      SCOPED_TRACE("radius " + std::to_string(r) + (vertical ? " vertical" : " horizontal"));
      auto state = shadertest::buildProgram("noise", getShadersNoise(float(r)));
      ASSERT_TRUE(state);
      state->setVec2("st", vertical ? 0 : 1.0f / W, vertical ? 1.0f / H : 0);
      eng::Image out = drawProgram(state.get(), input);
      int bad = 0;
      for (int c = 0; c < 3; ++c) {
        for (int line = 0; line < (vertical ? W : H); ++line) {
          std::vector<int> values;
          for (int i = 0; i < (vertical ? H : W); ++i)
            values.push_back(eng::test::pixel(input, vertical ? line : i, vertical ? i : line)[c]);
          for (int i = 0; i < int(values.size()); ++i) {
            int got = eng::test::pixel(out, vertical ? line : i, vertical ? i : line)[c];
            if (got != medianFilterAt(values, i, r) && ++bad <= 3)
              ADD_FAILURE() << "channel " << c << " line " << line << " at " << i << ": " << got << " vs "
                            << medianFilterAt(values, i, r);
          }
        }
      }
      EXPECT_EQ(bad, 0);
    }
  }
  eng::AutoreleasePool::drain();
}

// The pruned selection networks give exactly the full network's bytes, on
// noise and on lines of few values (ties are where a pruned exchange could
// pick a different survivor). Radii 1 to 4 and 6 reach every step of the
// network (three-, four- and five-value steps, and chains of them); larger
// radii only repeat the five-value step, and the radii the registry builds
// are checked against the full network above.
TEST_F(GeneratedShaders, PrunedMedianNetworksMatchTheSelectionExactly) {
  const int W = 40, H = 4;
  uint32_t seed = 5;
  eng::Image input = eng::test::makeImage(W, H, 4, [&](int, int y, uint8_t* p) {
    for (int c = 0; c < 3; ++c) {
      seed = seed * 1664525u + 1013904223u;
      p[c] = uint8_t(y < 2 ? seed >> 24 : ((seed >> 29) * 40));  // rows 2, 3: eight values
    }
    p[3] = 255;
  });
  for (MedianNetwork network : {MedianNetwork::PrunedSelect, MedianNetwork::PrunedMinMax}) {
    for (int r : {1, 2, 3, 4, 6}) {
      SCOPED_TRACE("network " + std::to_string(int(network)) + " radius " + std::to_string(r));
      auto state = shadertest::buildProgram("noise", getShadersNoiseNetwork(float(r), network));
      ASSERT_TRUE(state);
      state->setVec2("st", 1.0f / W, 0);
      eng::Image out = drawProgram(state.get(), input);
      int bad = 0;
      for (int c = 0; c < 3; ++c) {
        for (int y = 0; y < H; ++y) {
          std::vector<int> values;
          for (int x = 0; x < W; ++x) values.push_back(eng::test::pixel(input, x, y)[c]);
          for (int x = 0; x < W; ++x)
            if (eng::test::pixel(out, x, y)[c] != medianFilterAt(values, x, r)) ++bad;
        }
      }
      EXPECT_EQ(bad, 0);
    }
  }
  eng::AutoreleasePool::drain();
}

// The median runs at full precision for speed; it must give the bytes the
// fragment shaders' default mediump gives (half precision on llvmpipe), on
// noise, in every direction the noise mask draws: the diagonal ones read
// bilinear mixes of four texels.
TEST_F(GeneratedShaders, MedianAtFullPrecisionWritesTheHalfPrecisionBytes) {
  const int W = 48, H = 40;
  uint32_t seed = 23;
  eng::Image input = eng::test::makeImage(W, H, 4, [&](int, int, uint8_t* p) {
    for (int c = 0; c < 3; ++c) {
      seed = seed * 1664525u + 1013904223u;
      p[c] = uint8_t(seed >> 24);
    }
    p[3] = 255;
  });
  for (int r : {1, 2, 5, 14}) {
    shaderPair full = getShadersNoise(float(r));
    shaderPair half = full;
    const std::string highp = "precision highp float;\n";
    ASSERT_EQ(half.fsh.rfind(highp, 0), 0u) << "radius " << r;
    half.fsh.erase(0, highp.size());
    auto atFull = shadertest::buildProgram("noise", full);
    auto atHalf = shadertest::buildProgram("noise", half);
    ASSERT_TRUE(atFull && atHalf);
    for (float angle : {0.0f, 0.785398f, 1.570796f, 2.356194f}) {
      SCOPED_TRACE("radius " + std::to_string(r) + " angle " + std::to_string(angle));
      for (auto* state : {atFull.get(), atHalf.get()})
        state->setVec2("st", std::cos(angle) / W, std::sin(angle) / H);
      eng::Image a = drawProgram(atFull.get(), input);
      eng::Image b = drawProgram(atHalf.get(), input);
      EXPECT_EQ(a.buffer(), b.buffer());
    }
  }
  eng::AutoreleasePool::drain();
}

TEST_F(GeneratedShaders, MedianReplacesOnlyExtremes) {
  const struct { uint8_t left, centre, right, expected; } rows[] = {
      {51, 230, 77, 77},    // 0.2, 0.9, 0.3: the centre is an outlier
      {51, 128, 230, 128},  // 0.2, 0.5, 0.9: an edge survives
      // On a two-valued line the median is the other extreme, so the
      // centre stays: only impulses against varied surroundings go.
      {0, 255, 0, 255},
      {255, 0, 255, 0},
      {40, 255, 60, 60},
      {200, 0, 190, 190},
      {90, 90, 90, 90},
  };
  auto state = shadertest::buildProgram("noise1", getShadersNoise(1));
  state->setVec2("st", 1.0f / 3, 0);
  for (const auto& row : rows) {
    eng::Image in = eng::test::makeImage(3, 1, 4, [&](int x, int, uint8_t* p) {
      p[0] = p[1] = p[2] = x == 0 ? row.left : x == 1 ? row.centre : row.right;
      p[3] = 255;
    });
    eng::Image out = drawProgram(state.get(), in);
    EXPECT_EQ(int(eng::test::pixel(out, 1, 0)[0]), row.expected) << int(row.centre);
  }
  eng::AutoreleasePool::drain();
}

}  // namespace
