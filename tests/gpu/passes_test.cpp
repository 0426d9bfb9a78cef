// Render passes on real GL (headless EGL, llvmpipe) with the real shader
// registry. Pictures go in through a texture and come back with
// readPixels(); composites are checked against a CPU computation of their
// formula with a tolerance of one 8-bit step (the GPU rounds every pass to
// 8 bits, the CPU computes in float and rounds once).
#include "gpu/render_passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/log.h"
#include "gpu/gpu_state.h"
#include "gpu/shader_registry.h"
#include "model/catalogue.h"
#include "passes_gl.h"

namespace {

using passes_gl::compare;
using passes_gl::makeImage;

constexpr int kW = 48, kH = 32;

class PassesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(passes_gl::ensureContext());
    model_ = new FixItems();
    createMenu(*model_);
    loadShaders();
    savedBlur_ = maxValidBlurRadius;
    savedNoise_ = maxValidNoiseRadius;
  }
  static void TearDownTestSuite() {
    model_->clear();
    delete model_;
    model_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(stateCopy, nullptr) << "the copy program did not build";
    maxValidBlurRadius = savedBlur_;
    maxValidNoiseRadius = savedNoise_;
    useImage(passes_gl::asymmetricImage(kW, kH));
    for (eng::RenderTarget** t : targets()) {
      *t = eng::RenderTarget::create(kW, kH);
      ASSERT_NE(*t, nullptr);
      (*t)->retain();
    }
    originalDstRenderTexture = dstRenderTexture;
    resetPassStats();
  }

  void TearDown() override {
    // Passes leave no GL error behind for the next state check to report.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    maxValidBlurRadius = savedBlur_;
    maxValidNoiseRadius = savedNoise_;
    for (eng::RenderTarget** t : targets()) {
      if (*t) (*t)->release();
      *t = nullptr;
    }
    originalDstRenderTexture = nullptr;
    if (imageTexture) imageTexture->release();
    imageTexture = nullptr;
    for (eng::Texture* t : uploads_) t->release();
  }

  static std::vector<eng::RenderTarget**> targets() {
    return {&srcRenderTexture, &dstRenderTexture, &lyr1RenderTexture, &lyr2RenderTexture,
            &noiseCacheRenderTexture, &blurCacheRenderTexture};
  }

  void useImage(const eng::Image& image) {
    if (imageTexture) imageTexture->release();
    imageTexture = eng::Texture::create(image);
    ASSERT_NE(imageTexture, nullptr);
    imageTexture->retain();
    input_ = image;
  }

  // Puts `image` into `target` with a copy pass.
  void fill(eng::RenderTarget* target, const eng::Image& image) {
    eng::Texture* tex = eng::Texture::create(image);
    ASSERT_NE(tex, nullptr);
    tex->retain();
    uploads_.push_back(tex);
    renderWithShader(stateCopy, tex->id(), target);
  }

  static FixItems* model_;
  static int savedBlur_, savedNoise_;
  eng::Image input_;
  std::vector<eng::Texture*> uploads_;
};

FixItems* PassesTest::model_ = nullptr;
int PassesTest::savedBlur_ = 0;
int PassesTest::savedNoise_ = 0;

TEST_F(PassesTest, SingleStepOffsetIsOneTexelAlongTheAngle) {
  useImage(makeImage(1000, 500, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = p[3] = 0; }));
  struct Row { float angle, x, y; };
  for (Row row : {Row{0, 0.001f, 0}, Row{kDirVertical, 0, 0.002f}, Row{kDirDiag2, 0.000707107f, 0.00141421f},
                  Row{kDirDiag1, -0.000707107f, 0.00141421f}}) {
    SCOPED_TRACE(row.angle);
    eng::Vec2 st = singleStepOffset(row.angle);
    EXPECT_NEAR(st.x, row.x, 1e-8);
    EXPECT_NEAR(st.y, row.y, 1e-8);
  }
}

TEST_F(PassesTest, TwoChainedCopiesEndInTheFirstDestination) {
  renderWithShader(stateCopy, true, false);  // the image into dst
  eng::RenderTarget* firstDst = dstRenderTexture;
  eng::RenderTarget* firstSrc = srcRenderTexture;
  renderWithShader(stateCopy, false, true);
  EXPECT_EQ(dstRenderTexture, firstSrc);
  renderWithShader(stateCopy, false, true);
  EXPECT_EQ(dstRenderTexture, firstDst);
  EXPECT_EQ(srcRenderTexture, firstSrc);
  EXPECT_EQ(compare(dstRenderTexture->readPixels(), input_, 0).maxDiff, 0);
  EXPECT_EQ(passCount(), 3);
}

TEST_F(PassesTest, ChainedPassReadsTheImageOrTheSourceAsFlagged) {
  eng::Image grey = makeImage(kW, kH, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = 90; p[3] = 255; });
  fill(srcRenderTexture, grey);
  renderWithShader(stateCopy, false, false);  // same input, same output
  EXPECT_EQ(compare(dstRenderTexture->readPixels(), grey, 0).maxDiff, 0);
  renderWithShader(stateCopy, true, true);  // restart from the input image
  EXPECT_EQ(compare(dstRenderTexture->readPixels(), input_, 0).maxDiff, 0);
  EXPECT_EQ(compare(srcRenderTexture->readPixels(), grey, 0).maxDiff, 0);
}

TEST_F(PassesTest, BlurClampsTheRadiusToTheCompiledRangeAndLogsIt) {
  ASSERT_GE(savedBlur_, 12);
  maxValidBlurRadius = 12;
  eng::LogCapture log;
  eng::RenderTarget* dst0 = dstRenderTexture;
  renderWithShaderBlur(30, 0.5f, 0, 0);
  EXPECT_TRUE(log.contains("r:11, sc:0.500000, wf:0.000000, ef:0.000000"));
  EXPECT_EQ(passNames(), std::vector<std::string>(4, "addblur12"));
  EXPECT_EQ(dstRenderTexture, dst0);  // four swaps
  resetPassStats();
  renderWithShaderBlur(3, -1.0f, 0, 0);  // sharpening: intensity-only program
  EXPECT_EQ(passNames(), std::vector<std::string>(4, "fixblur4"));
}

// Every composite draws its fixed number of passes and leaves its result
// where the next pass expects it.
TEST_F(PassesTest, CompositesDrawTheirPassesAndKeepTheirPostConditions) {
  struct Row {
    const char* name;
    std::function<void()> run;
    int passes;
    bool srcKeepsInput;  // src still holds the image afterwards
    bool swapsOnce;      // an odd number of chained passes moves dst
  };
  Row rows[] = {
      {"blur", [] { renderWithShaderBlur(2, 0.8f, 0, 0); }, 4, false, false},
      {"blurLayer", [] { renderWithShaderBlurLayer(2, 0.8f, 0, 0); }, 4, true, false},
      {"highPass", [] { renderWithShaderGetHighPass(2); }, 8, true, true},
      {"noiseMask", [] { renderWithShaderGetNoiseMask(2, 1, 1); }, 16, true, false},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    renderWithShader(stateCopy, true, false);
    fill(srcRenderTexture, input_);
    resetPassStats();
    eng::RenderTarget* dst0 = dstRenderTexture;
    row.run();
    EXPECT_EQ(passCount(), row.passes);
    EXPECT_EQ(passStats().skipped, 0);
    EXPECT_EQ(dstRenderTexture == dst0, !row.swapsOnce);
    // The layer and the two mask-type composites leave the image in src.
    if (row.srcKeepsInput) {
      EXPECT_EQ(compare(srcRenderTexture->readPixels(), input_, 0).maxDiff, 0);
    }
  }
}

TEST_F(PassesTest, HighPassEndsInDstAndLyr2CentredOnHalf) {
  eng::Image flat = makeImage(kW, kH, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = 77; p[3] = 255; });
  fill(dstRenderTexture, flat);
  renderWithShaderGetHighPass(3);
  eng::Image hp = dstRenderTexture->readPixels();
  eng::Image half = makeImage(kW, kH, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = 128; p[3] = 255; });
  // A flat image has no detail: 0.5 +- one step everywhere.
  EXPECT_LE(compare(hp, half, 1, 0, 3).maxDiff, 1);
  EXPECT_EQ(compare(lyr2RenderTexture->readPixels(), hp, 0).maxDiff, 0);
  EXPECT_EQ(compare(srcRenderTexture->readPixels(), flat, 0).maxDiff, 0);
}

// An isolated bright pixel on a flat field is an impulse the mask rejects
// (weakly: the edge-preserving blur of the high pass keeps most of so strong
// a spike); everywhere else the mask is neutral.
TEST_F(PassesTest, NoiseMaskRejectsAnImpulseAndIsNeutralElsewhere) {
  eng::Image dot = makeImage(kW, kH, [](int x, int y, uint8_t* p) {
    p[0] = p[1] = p[2] = (x == 20 && y == 12) ? 250 : 100;
    p[3] = 255;
  });
  fill(dstRenderTexture, dot);
  renderWithShaderGetNoiseMask(3, 2, 1);
  eng::Image mask = dstRenderTexture->readPixels();
  EXPECT_EQ(compare(lyr1RenderTexture->readPixels(), mask, 0).maxDiff, 0);
  const uint8_t* m = mask.data();
  EXPECT_LT(m[(12 * kW + 20) * 4 + 2], 126) << "the impulse is not rejected";
  int far = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (std::abs(x - 20) > 8 || std::abs(y - 12) > 8) far = std::max(far, std::abs(m[(y * kW + x) * 4 + 2] - 128));
  EXPECT_LE(far, 1);
}

TEST_F(PassesTest, CopyResultWritesTheBlueOfTheSourceIntoOneChannel) {
  eng::Image cache = makeImage(kW, kH, [](int x, int y, uint8_t* p) {
    p[0] = uint8_t(x * 5);
    p[1] = uint8_t(y * 7);
    p[2] = uint8_t(200 - x);
    p[3] = uint8_t(100 + y);
  });
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    fill(blurCacheRenderTexture, cache);
    fill(lyr1RenderTexture, input_);
    renderWithShaderCopyResult(lyr1RenderTexture, blurCacheRenderTexture, k);
    eng::Image out = blurCacheRenderTexture->readPixels();
    eng::Image expect = cache;
    for (size_t i = 0; i < size_t(kW) * kH; ++i) expect.data()[i * 4 + k] = input_.data()[i * 4 + 2];
    EXPECT_LE(compare(out, expect, 0).maxDiff, 1);
  }
}

// The noise layer: K = A + 2L - 1 on the base A (the image) and the layer L
// (the mask); blue mixes towards K by fn, red and green by fcn.
TEST_F(PassesTest, NoiseLayerMatchesTheLinearLightFormula) {
  eng::Image layer = makeImage(kW, kH, [](int x, int y, uint8_t* p) {
    p[0] = uint8_t(128 + (x % 9) * 10 - 40);
    p[1] = uint8_t(128 - (y % 7) * 12 + 36);
    p[2] = uint8_t((x * 11 + y * 17) % 256);
    p[3] = 255;
  });
  const float fn = 0.7f, fcn = 0.3f;
  fill(srcRenderTexture, input_);
  fill(lyr1RenderTexture, layer);
  renderWithShaderNoiseLayer(fn, fcn);
  eng::Image out = dstRenderTexture->readPixels();
  eng::Image expect = makeImage(kW, kH, [&](int x, int y, uint8_t* p) {
    const uint8_t* a = input_.data() + (size_t(y) * kW + x) * 4;
    const uint8_t* l = layer.data() + (size_t(y) * kW + x) * 4;
    for (int c = 0; c < 3; ++c) {
      float A = a[c] / 255.0f, L = l[c] / 255.0f;
      float k = A + 2 * L - 1;
      float v = A + (k - A) * (c == 2 ? fn : fcn);
      p[c] = uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
    }
    p[3] = 255;
  });
  passes_gl::Diff d = compare(out, expect, 1, 0, 3);
  EXPECT_LE(d.maxDiff, 1);
  EXPECT_EQ(d.over, 0);
}

// Independent CPU model of the plain Gaussian (sc 1, wf = ef = 0) of radius
// 1: the kernel from its definition, bilinear taps with clamp-to-edge, the
// four directions in order, 8-bit rounding after every pass. Tolerance: 2
// steps (the rasteriser's bilinear weights are fixed point), at most 1% of
// the samples off by more than 1.
TEST_F(PassesTest, BlurLayerMatchesACpuGaussian) {
  // Kernel of radius 1: Gaussian weights to 1/256, normalised, pairs merged.
  const double R = 1;
  int K = int(std::floor(std::sqrt(-2 * R * R * std::log(std::sqrt(2 * M_PI * R * R) * 0.00390625))));
  int N = (K % 2 == 0) ? K : K + 1;
  std::vector<float> w(N + 1);
  for (int i = 0; i <= N; ++i) w[i] = float(std::exp(-i * i / (2 * R * R)) / std::sqrt(2 * M_PI * R * R));
  float sum = w[0];
  for (int i = 1; i <= N; ++i) sum = float(double(sum) + 2.0 * w[i]);
  for (float& v : w) v /= sum;
  std::vector<float> offset, weight;
  for (int k = 1; k <= N / 2; ++k) {
    float a = w[2 * k - 1], b = w[2 * k];
    offset.push_back((a * (2 * k - 1) + b * 2 * k) / (a + b));
    weight.push_back(a + b);
  }

  eng::Image picture = makeImage(kW, kH, [](int x, int y, uint8_t* p) {
    p[0] = ((x / 3 + y / 3) % 2) ? 220 : 30;
    p[1] = uint8_t(x * 5);
    p[2] = (x == 20 && y == 10) ? 255 : uint8_t(100 + y * 2);
    p[3] = 255;
  });
  std::vector<float> plane(size_t(kW) * kH * 3);
  for (size_t i = 0; i < size_t(kW) * kH; ++i)
    for (int c = 0; c < 3; ++c) plane[i * 3 + c] = picture.data()[i * 4 + c] / 255.0f;
  auto texel = [&](const std::vector<float>& img, int x, int y, int c) {
    x = std::clamp(x, 0, kW - 1);
    y = std::clamp(y, 0, kH - 1);
    return img[(size_t(y) * kW + x) * 3 + c];
  };
  auto bilinear = [&](const std::vector<float>& img, float px, float py, int c) {
    float xs = px - 0.5f, ys = py - 0.5f;
    int x0 = int(std::floor(xs)), y0 = int(std::floor(ys));
    float fx = xs - x0, fy = ys - y0;
    float top = texel(img, x0, y0, c) * (1 - fx) + texel(img, x0 + 1, y0, c) * fx;
    float bot = texel(img, x0, y0 + 1, c) * (1 - fx) + texel(img, x0 + 1, y0 + 1, c) * fx;
    return top * (1 - fy) + bot * fy;
  };
  for (float dir : {kDirDiag1, kDirDiag2, kDirHorizontal, kDirVertical}) {
    std::vector<float> next(plane.size());
    float dx = std::cos(dir), dy = std::sin(dir);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        for (int c = 0; c < 3; ++c) {
          float cx = x + 0.5f, cy = y + 0.5f;
          float v = w[0] * texel(plane, x, y, c);
          for (size_t k = 0; k < offset.size(); ++k)
            v += weight[k] * (bilinear(plane, cx + dx * offset[k], cy + dy * offset[k], c) +
                              bilinear(plane, cx - dx * offset[k], cy - dy * offset[k], c));
          next[(size_t(y) * kW + x) * 3 + c] = std::round(std::clamp(v, 0.0f, 1.0f) * 255) / 255;
        }
    plane.swap(next);
  }
  eng::Image expect = makeImage(kW, kH, [&](int x, int y, uint8_t* p) {
    for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::lround(plane[(size_t(y) * kW + x) * 3 + c] * 255));
    p[3] = 255;
  });

  fill(srcRenderTexture, picture);
  renderWithShaderBlurLayer(0, 1.0f, 0, 0);
  eng::Image out = dstRenderTexture->readPixels();
  passes_gl::Diff d = compare(out, expect, 1, 0, 3);
  EXPECT_LE(d.maxDiff, 2);
  EXPECT_LE(d.over, long(kW) * kH * 3 / 100);
  // The input is untouched and the blur did blur: the checker lost contrast.
  EXPECT_EQ(compare(srcRenderTexture->readPixels(), picture, 0).maxDiff, 0);
  EXPECT_GT(compare(out, picture, 8, 0, 1).over, kW * kH / 4);
}

TEST_F(PassesTest, NullProgramSkipsThePassAndKeepsTheResultInPlace) {
  renderWithShader(stateCopy, true, false);
  eng::RenderTarget* dst0 = dstRenderTexture;
  resetPassStats();
  renderWithShader(nullptr, false, true);
  renderWithShader(nullptr, srcRenderTexture, dstRenderTexture);
  EXPECT_EQ(passCount(), 0);
  EXPECT_EQ(passStats().skipped, 2);
  EXPECT_EQ(dstRenderTexture, dst0);
  EXPECT_EQ(compare(dstRenderTexture->readPixels(), input_, 0).maxDiff, 0);
}

// A driver on which not even radius 1 built: the blur families draw
// nothing and nothing indexes below the arrays.
TEST_F(PassesTest, NoCompiledRadiusDrawsNoBlur) {
  maxValidBlurRadius = 0;
  maxValidNoiseRadius = 0;
  renderWithShader(stateCopy, true, false);
  resetPassStats();
  renderWithShaderBlur(4, 0.5f, 0, 0);
  renderWithShaderBlurLayer(4, -1, 0, 0);
  EXPECT_EQ(passCount(), 0);
  EXPECT_EQ(passStats().skipped, 8);
  renderWithShaderGetNoiseMask(4, 2, 1);  // copies and blends only
  for (const std::string& name : passNames()) {
    EXPECT_EQ(name.find("blur"), std::string::npos) << name;
    EXPECT_EQ(name.find("noise"), std::string::npos) << name;
  }
}

// A driver that built five median programs has a noise-radius limit of 7
// (1.5 x 5): an index past the built ones takes the largest that built
// instead of silently drawing nothing.
TEST_F(PassesTest, MedianIndexPastTheBuiltProgramsUsesTheLargestOne) {
  eng::ProgramState* saved[kMaxNoiseRadius];
  std::copy(stateNoise, stateNoise + kMaxNoiseRadius, saved);
  int savedLimit = maxValidNoiseRadius;
  ASSERT_NE(stateNoise[4], nullptr);
  std::fill(stateNoise + 5, stateNoise + kMaxNoiseRadius, nullptr);
  maxValidNoiseRadius = 7;
  renderWithShader(stateCopy, true, false);
  resetPassStats();
  renderWithShaderGetNoiseMask(2, 6, 1);
  int medians = 0;
  for (const std::string& name : passNames()) medians += name == "noise5";
  EXPECT_EQ(medians, 4);
  std::copy(saved, saved + kMaxNoiseRadius, stateNoise);
  maxValidNoiseRadius = savedLimit;
}

// The plain blur stands in for the full one at wf = ef = 0: the same bytes
// for every radius, both channel forms, blurring and sharpening. (With any
// other wf or ef the full program is drawn.)
TEST_F(PassesTest, PlainBlurGivesTheBytesOfTheFullOneAtZeroEdgeTerms) {
  eng::Image noisy = makeImage(kW, kH, [](int x, int y, uint8_t* p) {
    p[0] = uint8_t((x * 37 + y * 11) % 256);
    p[1] = uint8_t((x * y * 7 + 3) % 256);
    p[2] = uint8_t(x < kW / 2 ? 30 + y * 5 : 220 - x);
    p[3] = 255;
  });
  fill(srcRenderTexture, noisy);
  for (int r = 0; r < maxValidBlurRadius; ++r) {
    for (bool add : {true, false}) {
      SCOPED_TRACE((add ? "addblur" : "fixblur") + std::to_string(r + 1));
      eng::ProgramState* full = add ? stateAddBlur[r] : stateFixBlur[r];
      eng::ProgramState* plain = blurStateFor(add, r, 0, 0);
      ASSERT_NE(plain, nullptr);
      ASSERT_NE(plain, full);
      EXPECT_EQ(blurStateFor(add, r, 0.8f, 0), full);
      float sc = add ? 0.7f : -0.8f;
      eng::Image out[2];
      for (int k = 0; k < 2; ++k) {
        eng::ProgramState* state = k ? plain : full;
        state->setFloat("sc", sc);
        if (!k) {
          state->setFloat("wf", 0);
          state->setFloat("ef", 0);
        }
        for (float angle : {kDirDiag1, kDirHorizontal}) {
          eng::Vec2 st = singleStepOffset(angle);
          state->setVec2("st", st.x, st.y);
          renderWithShader(state, srcRenderTexture, lyr2RenderTexture);
          renderWithShader(state, lyr2RenderTexture, dstRenderTexture);
        }
        out[k] = dstRenderTexture->readPixels();
      }
      EXPECT_EQ(compare(out[1], out[0], 0).maxDiff, 0);
      EXPECT_GT(compare(out[0], noisy, 0).over, 0);  // the blur did something
    }
  }
}

// The engine's ten-pass mask has the bytes of the sixteen-pass composite in
// lyr1 and leaves the image in src and the high pass in lyr2, for the
// radii the detail cache and the noise removal use, and without medians.
TEST_F(PassesTest, LeanNoiseMaskMatchesTheComposite) {
  eng::Image speckled = makeImage(kW, kH, [](int x, int y, uint8_t* p) {
    bool spike = (x * 7 + y * 13) % 17 == 0;
    p[0] = spike ? 250 : uint8_t(60 + x);
    p[1] = spike ? 5 : uint8_t(90 + y);
    p[2] = uint8_t(spike ? 255 : 120 + (x ^ y) % 9);
    p[3] = 255;
  });
  struct Row { int br, nr; bool medians; } rows[] = {{4, 2, true}, {2, 1, true}, {6, 4, true}, {4, 2, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.br) + "/" + std::to_string(row.nr) + (row.medians ? "" : " no medians"));
    if (!row.medians) maxValidNoiseRadius = 0;
    eng::Image mask[2], image[2], highPass[2];
    for (int k = 0; k < 2; ++k) {
      fill(dstRenderTexture, speckled);
      resetPassStats();
      if (k) renderNoiseMaskIntoLyr1(row.br, row.nr, 1);
      else renderWithShaderGetNoiseMask(row.br, row.nr, 1);
      if (k) {
        EXPECT_EQ(passCount(), row.medians ? 10 : 6);
      }
      mask[k] = lyr1RenderTexture->readPixels();
      image[k] = srcRenderTexture->readPixels();
      highPass[k] = lyr2RenderTexture->readPixels();
    }
    EXPECT_EQ(compare(mask[1], mask[0], 0).maxDiff, 0);
    if (row.medians) {  // the spikes were rejected somewhere: the mask is not flat
      eng::Image half = makeImage(kW, kH, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = 128; p[3] = 255; });
      EXPECT_GT(compare(mask[0], half, 1, 0, 3).over, 0);
    }
    EXPECT_EQ(compare(image[1], speckled, 0).maxDiff, 0);
    EXPECT_EQ(compare(highPass[1], highPass[0], 0).maxDiff, 0);
    maxValidNoiseRadius = savedNoise_;
  }
}

}  // namespace
