// The processing engine on real GL, observed from outside: which passes an
// execution draws for a given adjustment state, what the caches save, what
// the display shows and what getImage() returns.
#include "gpu/process_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/config.h"
#include "engine/device.h"
#include "engine/log.h"
#include "gpu/gpu_state.h"
#include "gpu/render_passes.h"
#include "gpu/shader_registry.h"
#include "model/catalogue.h"
#include "passes_gl.h"
#include "zoom/pinch_zoom.h"

namespace {

using passes_gl::compare;
using Names = std::vector<std::string>;

constexpr int kW = 64, kH = 40;
// 8-bit steps lost by the HSL round trip of every execution.
constexpr int kRoundTrip = 3;

class ProcessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(passes_gl::ensureContext());
    input_ = new eng::Image(passes_gl::asymmetricImage(kW, kH));
    ProcessImage::create(input_);
  }
  static void TearDownTestSuite() {
    ProcessImage::clean();
    destroyPinchZoom();
    delete input_;
    input_ = nullptr;
  }
  void SetUp() override {
    pi_ = ProcessImage::instance();
    ASSERT_NE(pi_, nullptr);
    ASSERT_NE(stateCopy, nullptr);
    pi_->resetState();
    pi_->execute();
    resetPassStats();
  }

  Names run() {
    resetPassStats();
    pi_->execute();
    return passNames();
  }
  static int countOf(const Names& names, const std::string& prefix) {
    return int(std::count_if(names.begin(), names.end(),
                             [&](const std::string& n) { return n.compare(0, prefix.size(), prefix) == 0; }));
  }
  std::unique_ptr<eng::Image> result() { return std::unique_ptr<eng::Image>(pi_->getImage()); }

  static eng::Image* input_;
  ProcessImage* pi_ = nullptr;
};

eng::Image* ProcessTest::input_ = nullptr;

// At rest: to HSL straight from the photo and back, which ends in the
// displayed target; the picture survives the round trip right side up.
// Tolerance 3 steps: the hue is stored in 8 bits and toRGB multiplies it by
// 6 times the chroma.
TEST_F(ProcessTest, AtRestTwoPassesShowTheInputUpright) {
  EXPECT_EQ(run(), (Names{"fromRGB", "toRGB"}));
  EXPECT_EQ(dstRenderTexture, originalDstRenderTexture);
  auto out = result();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->width(), kW);
  EXPECT_EQ(out->height(), kH);
  passes_gl::Diff d = compare(*out, *input_, kRoundTrip, 0, 3);
  EXPECT_LE(d.maxDiff, kRoundTrip);
  EXPECT_EQ(d.over, 0);
  // Top row first: the bright block is at the top-left, not the bottom-left.
  EXPECT_GE(out->data()[(2 * kW + 2) * 4], 245);
  EXPECT_LT(out->data()[((kH - 3) * kW + 2) * 4], 200);
}

TEST_F(ProcessTest, EachGroupDrawsOnlyItsPasses) {
  auto addBlurName = [] {
    int idx = std::min(maxValidBlurRadius - 1, int(idAddBlurRadius->getSnapped()));
    return "addblur" + std::to_string(idx + 1);
  };
  struct Row {
    const char* name;
    FixItems::Item** item;
    float value;
    std::function<Names()> expect;
  };
  Row rows[] = {
      // The tone programs draw their tables, which the return to RGB looks
      // up; an odd chain starts from the other target and needs no copy
      // into the displayed one.
      {"exposure", &idExposure, 0.8f, [] { return Names{"fromRGB", "lights", "toRGBThroughTables"}; }},
      {"saturation", &idSaturation, 0.8f, [] { return Names{"fromRGB", "colors", "toRGBThroughTables"}; }},
      // White balance also wakes the HSL colour pass.
      {"temperature", &idTemperature, 0.8f,
       [] { return Names{"fromRGB", "colors", "toRGBThroughTables", "inRGB"}; }},
      {"addNoise", &idAddNoise, 0.5f,
       [] { return Names{"fromRGB", "toRGB", "toYUV", "addNoise", "fromYUV", "copy"}; }},
      {"focus-", &idFocus, 0.3f,
       [] {
         Names n{"fromRGB", "toRGB"};
         n.insert(n.end(), 4, "addblur3");
         return n;
       }},
      {"addBlur", &idAddBlur, 0.5f,
       [&] {
         Names n{"fromRGB", "toRGB"};
         n.insert(n.end(), 4, addBlurName());
         return n;
       }},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    pi_->resetState();
    (*row.item)->value = row.value;
    EXPECT_EQ(run(), row.expect());
    EXPECT_EQ(dstRenderTexture, originalDstRenderTexture);
  }
  // A pass between the lookup and the return to RGB (sharpen's blur layer)
  // keeps them apart.
  pi_->resetState();
  idExposure->value = 0.8f;
  idFixBlur->value = 0.7f;
  const Names apart = run();
  EXPECT_EQ(countOf(apart, "tableLookup"), 1);
  EXPECT_EQ(countOf(apart, "toRGB"), 1);
  EXPECT_EQ(countOf(apart, "toRGBThroughTables"), 0);
}

// The lights and colours passes look their pixels up in tables of their
// programs, with the return to RGB: the tables are drawn again only when a
// value of theirs changed, and give the very bytes the programs give drawn
// over the picture (the lookup refused by the driver), and so does each
// lookup drawn apart from the return to RGB (the one pass refused), for
// looks across the ranges, the gamma curve's limit at its end among them,
// on a picture of many colours.
TEST_F(ProcessTest, ToneTablesGiveTheProgramsBytesAndAreDrawnOnlyWhenTheirValuesChange) {
  idExposure->value = 0.7f;
  idSaturation->value = 0.3f;
  EXPECT_EQ(run(), (Names{"fromRGB", "lights", "colors", "toRGBThroughTables"}));
  EXPECT_EQ(run(), (Names{"fromRGB", "toRGBThroughTables"}));
  idSaturation->value = 0.35f;
  EXPECT_EQ(run(), (Names{"fromRGB", "colors", "toRGBThroughTables"}));

  eng::Image colours = eng::test::makeImage(509, 257, 4, [](int x, int y, uint8_t* p) {
    unsigned v = (unsigned(x) * 2654435761u) ^ (unsigned(y) * 40503u + 977u * unsigned(x ^ y));
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 13);
    p[2] = uint8_t(v >> 3);
    p[3] = 255;
  });
  struct Look {
    const char* name;
    std::vector<std::pair<FixItems::Item**, float>> values;
  } looks[] = {
      {"lights", {{&idFillLight, 0.8f}, {&idHighlights, 0.2f}, {&idShadows, 0.7f}, {&idExposure, 0.65f},
                  {&idBrightness, 0.45f}, {&idContrast, 0.7f}}},
      {"gamma at its end", {{&idGamma, 0.0f}, {&idExposure, 0.9f}}},
      {"colours", {{&idVibrance, 0.8f}, {&idSoftness, 0.3f}, {&idSaturation, 0.7f}, {&idHue, 0.8f}}},
      {"white balance", {{&idTemperature, 0.2f}, {&idTint, 0.7f}}},
  };
  auto render = [&](const Look& look, const std::string& refuse) {
    releaseShaderPrograms();
    eng::config::set("gl.refuse_programs", refuse);
    ProcessImage* engine = ProcessImage::create(&colours);
    for (const auto& [item, value] : look.values) (**item).value = value;
    resetPassStats();
    engine->execute();
    const Names names = passNames();
    auto drew = [&](const char* name) { return std::count(names.begin(), names.end(), name) > 0; };
    EXPECT_EQ(drew("toRGBThroughTables"), refuse.empty()) << look.name;
    EXPECT_EQ(drew("tableLookup"), refuse == "toRGBThroughTables") << look.name;
    return std::unique_ptr<eng::Image>(engine->getImage());
  };
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    std::unique_ptr<eng::Image> looked = render(look, "");
    std::unique_ptr<eng::Image> apart = render(look, "toRGBThroughTables");
    std::unique_ptr<eng::Image> drawn = render(look, "tableLookup");
    ASSERT_NE(looked, nullptr);
    ASSERT_NE(apart, nullptr);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(compare(*looked, *drawn, 0, 0, 3).maxDiff, 0);
    EXPECT_EQ(compare(*apart, *drawn, 0, 0, 3).maxDiff, 0);
    EXPECT_GT(compare(*drawn, colours, 0, 0, 3).maxDiff, 20);
  }
  releaseShaderPrograms();
  eng::config::set("gl.refuse_programs", "");
  ProcessImage::create(input_);
}

TEST_F(ProcessTest, FocusAboveHalfUsesTheDetailLayers) {
  idFocus->value = 0.7f;
  Names names = run();
  EXPECT_EQ(countOf(names, "blendGreaterImpactBlurNoise"), 1);
  EXPECT_NEAR(stateBlendGreaterImpactBlurNoise->getFloat("sc0"), 0.4f, 1e-6);
  EXPECT_NEAR(stateBlendGreaterImpactBlurNoise->getFloat("sc1"), 0.0f, 1e-6);
  EXPECT_EQ(dstRenderTexture, originalDstRenderTexture);
}

// The detail layers depend on the input image only: built once per image.
TEST_F(ProcessTest, DetailLayersAreBuiltOncePerImage) {
  pi_->setImage(input_, 0, 0, 0, 0);
  EXPECT_FALSE(pi_->blurCacheValid);
  idRemoveBlur->value = 0.5f;
  {
    eng::LogCapture log;
    Names first = run();
    EXPECT_TRUE(log.containsSubstring("BlurCache timeTaken: "));
    // Blur removal reads the flat-protecting layer and the noise mask only.
    EXPECT_EQ(countOf(first, "copyResult"), 2);
  }
  EXPECT_TRUE(pi_->blurCacheValid);
  auto once = result();
  idRemoveBlur->value = 0.6f;
  {
    eng::LogCapture log;
    Names again = run();
    EXPECT_FALSE(log.containsSubstring("BlurCache timeTaken: "));
    EXPECT_EQ(again, (Names{"copy", "fromRGB", "blendGreaterImpactBlurNoise", "toRGB", "fromRGB", "toRGB"}));
  }
  // Same value again from the cache: the same picture.
  idRemoveBlur->value = 0.5f;
  run();
  EXPECT_EQ(compare(*result(), *once, 0).maxDiff, 0);
  // A new image: its own execution builds the layers again.
  eng::LogCapture log;
  pi_->setImage(input_, 0, 0, 0, 0);
  EXPECT_TRUE(log.containsSubstring("BlurCache timeTaken: "));
}

// Layers built one at a time, as items come away from their defaults, give
// the bytes of the cache built whole, and each is built once.
TEST_F(ProcessTest, DetailLayersBuiltOnDemandMatchTheWholeCache) {
  idRemoveBlur->value = 0.6f;
  idDetails->value = 0.8f;
  idFocus->value = 0.7f;
  pi_->setImage(input_, 0, 0, 0, 0);  // one execution builds the three layers and the mask
  auto whole = result();

  pi_->resetState();
  pi_->setImage(input_, 0, 0, 0, 0);
  const struct { FixItems::Item** item; float value; int built; } steps[] = {
      {&idRemoveBlur, 0.6f, 2},  // flat-protecting layer and mask
      {&idDetails, 0.8f, 1},     // edge-aware layer
      {&idFocus, 0.7f, 1},       // sharpened layer
      {&idFocus, 0.7f, 0},
  };
  for (const auto& step : steps) {
    (*step.item)->value = step.value;
    EXPECT_EQ(countOf(run(), "copyResult"), step.built);
  }
  EXPECT_EQ(compare(*result(), *whole, 0).maxDiff, 0);
  // The whole cache is invalidated as before: every layer is built again.
  pi_->blurCacheValid = false;
  EXPECT_EQ(countOf(run(), "copyResult"), 4);
  EXPECT_EQ(compare(*result(), *whole, 0).maxDiff, 0);
}

// A caller that executes right after creating can skip the execution at
// rest: nothing is drawn until it executes, and the result is the same.
TEST_F(ProcessTest, CreatedWithoutExecutingGivesTheSameResultAtItsFirstExecute) {
  resetPassStats();
  ProcessImage* later = ProcessImage::create(input_, false);
  EXPECT_EQ(passCount(), 0);
  idExposure->value = 0.8f;
  idFixNoise->value = 0.4f;
  later->execute();
  std::unique_ptr<eng::Image> skipped(later->getImage());
  pi_ = ProcessImage::create(input_);  // executes at rest first
  idExposure->value = 0.8f;
  idFixNoise->value = 0.4f;
  run();
  ASSERT_NE(skipped, nullptr);
  EXPECT_EQ(compare(*result(), *skipped, 0).maxDiff, 0);
  EXPECT_GT(compare(*skipped, *input_, 2, 0, 3).over, 0);  // the adjustments did something
}

TEST_F(ProcessTest, NoiseMaskIsReusedWhileItsKeyHolds) {
  pi_->noiseCacheKey.radius = -1;
  idFixNoise->value = 0.5f;
  Names first = run();
  EXPECT_EQ(countOf(first, "noise"), 4);
  auto firstPicture = result();

  Names second = run();
  EXPECT_EQ(countOf(second, "noise"), 0);
  EXPECT_EQ(compare(*result(), *firstPicture, 0).maxDiff, 0);

  // Detail noise blurs the image the mask is made from: a new mask, and the
  // picture a fresh engine (no cache) makes of the same values.
  idFixDetailsNoise->value = 0.4f;
  Names third = run();
  EXPECT_EQ(countOf(third, "noise"), 4);
  EXPECT_EQ(countOf(third, "addblur"), 8);  // the detail-noise blur and the mask's high pass
  auto afterChange = result();
  pi_->setImage(input_, 0, 0, 0, 0);
  EXPECT_EQ(compare(*result(), *afterChange, 0).maxDiff, 0);
  EXPECT_EQ(countOf(run(), "noise"), 0);

  // Upstream change: the mask is computed again.
  idExposure->value = 0.7f;
  EXPECT_EQ(countOf(run(), "noise"), 4);
  EXPECT_EQ(countOf(run(), "noise"), 0);
}

// An engine that executes once (the command line) keeps no noise mask and
// lets the photo go once its first pass has read it: the same picture, one
// copy fewer, the cache target never given memory, and a second execution,
// which has no photo to start from, draws nothing and says so rather than
// show a picture made from a photo that is gone.
TEST_F(ProcessTest, AnEngineThatExecutesOnceKeepsNoNoiseMask) {
  idFixNoise->value = 0.5f;
  pi_->noiseCacheKey.radius = -1;
  Names kept = run();
  auto keptPicture = result();

  pi_ = ProcessImage::createForOneExecution(input_);
  idFixNoise->value = 0.5f;
  Names onceNames = run();
  std::unique_ptr<eng::Image> oncePicture = result();
  ASSERT_NE(oncePicture, nullptr);
  EXPECT_EQ(compare(*oncePicture, *keptPicture, 0).maxDiff, 0);
  EXPECT_EQ(countOf(onceNames, "copy"), countOf(kept, "copy") - 1);
  EXPECT_EQ(countOf(onceNames, "noise"), 4);
  EXPECT_FALSE(noiseCacheRenderTexture->hasStorage());
  eng::LogCapture log;
  EXPECT_TRUE(run().empty());
  EXPECT_TRUE(log.containsSubstring("photo was let go"));
  EXPECT_EQ(compare(*result(), *oncePicture, 0).maxDiff, 0);
  // A new photo is uploaded and executed (by setImage) as before.
  resetPassStats();
  pi_->setImage(input_, 0, 0, 0, 0);
  EXPECT_EQ(countOf(passNames(), "noise"), 4);
  EXPECT_EQ(compare(*result(), *keptPicture, 0).maxDiff, 0);
  pi_ = ProcessImage::create(input_);
}

// Whichever pass reads the photo first (a detail item copies it before the
// conversion to HSL), an engine that executes once makes the picture an
// engine that keeps the photo makes: an RGBA photo uploaded into the target
// the first pass reads (no texture of its own), an RGB one from a texture
// that is gone once read. Its detail layers are built in four targets of
// the image's size rather than five: the mask goes into the cache through
// the spent destination, and the scratch layers give their memory back.
TEST_F(ProcessTest, AnEngineThatExecutesOnceReadsThePhotoBeforeLettingItGo) {
  eng::PixelBytes rgbPixels;
  for (size_t i = 0; i < input_->dataLength(); ++i)
    if (i % 4 != 3) rgbPixels.push_back(input_->data()[i]);
  eng::Image rgb;
  ASSERT_TRUE(rgb.initWithBuffer(std::move(rgbPixels), kW, kH, 3));
  const struct {
    const char* name;
    FixItems::Item** item;  // each engine makes its items anew
    float value;
  } cases[] = {{"details", &idDetails, 0.8f},
               {"remove blur", &idRemoveBlur, 0.6f},
               {"focus", &idFocus, 0.8f},
               {"lights", &idExposure, 0.7f},
               {"detail noise", &idFixDetailsNoise, 0.4f}};
  const eng::Image* photos[] = {input_, &rgb};
  for (const eng::Image* photo : photos) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (photo == &rgb ? " rgb" : " rgba"));
      pi_ = ProcessImage::create(photo);
      (*c.item)->value = c.value;
      run();
      auto kept = result();
      pi_ = ProcessImage::createForOneExecution(photo);
      const GLuint photoName = imageTexture->id();
      const bool inTarget = photoName == dstRenderTexture->texture()->id();
      EXPECT_EQ(inTarget, photo == input_);
      (*c.item)->value = c.value;
      run();
      if (!inTarget) {
        EXPECT_EQ(imageTexture->id(), 0u);
      }
      if (c.item == &idDetails) {
        EXPECT_FALSE(lyr1RenderTexture->hasStorage());
      }
      EXPECT_EQ(compare(*result(), *kept, 0).maxDiff, 0);
    }
  }
  pi_ = ProcessImage::create(input_);
}

// Add noise needs only its noise picture: a driver on which no median
// program builds (so fix noise is unavailable) still gets the same grain.
TEST_F(ProcessTest, AddNoiseGetsItsTextureWithoutMedianPrograms) {
  idAddNoise->value = 0.6f;
  idAddColorNoise->value = 0.4f;
  run();
  auto withMedians = result();
  EXPECT_GT(compare(*withMedians, *input_, 8, 0, 3).over, 0);  // grain was added

  releaseShaderPrograms();
  eng::config::set("gl.refuse_programs", "noise1");
  pi_->setImage(input_, 0, 0, 0, 0);
  eng::config::set("gl.refuse_programs", "");
  ASSERT_EQ(maxValidNoiseRadius, 0);
  Names names = run();
  EXPECT_EQ(countOf(names, "addNoise"), 1);
  EXPECT_EQ(compare(*result(), *withMedians, 0).maxDiff, 0);

  // Without the noise picture the pass is skipped, with a line in the log.
  eng::Texture* noise = noiseTexture;
  noiseTexture = nullptr;
  eng::LogCapture log;
  names = run();
  noiseTexture = noise;
  EXPECT_TRUE(log.contains("Execute: addNoise skipped, no noise texture"));
  EXPECT_EQ(countOf(names, "addNoise"), 0);
  EXPECT_EQ(countOf(names, "fromYUV"), 1);

  releaseShaderPrograms();
  pi_->setImage(input_, 0, 0, 0, 0);
}

// The scratch layers give their memory back after a read back; the next
// executions allocate them again and compute the same bytes, through the
// cached noise mask (copied into a layer) and through a new mask built in
// them.
TEST_F(ProcessTest, ScratchLayersReleasedBetweenExecutions) {
  idFixNoise->value = 0.7f;
  idDetails->value = 0.8f;
  run();
  auto before = result();
  ASSERT_TRUE(lyr1RenderTexture->hasStorage() && lyr2RenderTexture->hasStorage());
  const GLuint oldName = lyr1RenderTexture->texture()->id();

  ProcessImage::releaseScratchLayers();
  EXPECT_FALSE(lyr1RenderTexture->hasStorage());
  EXPECT_FALSE(lyr2RenderTexture->hasStorage());
  EXPECT_NE(lyr1RenderTexture->texture()->id(), oldName);  // the memory went with the old name
  EXPECT_TRUE(dstRenderTexture->hasStorage());        // the displayed result stays
  EXPECT_EQ(compare(*result(), *before, 0).maxDiff, 0);

  Names names = run();  // the cached mask, copied into a released layer
  EXPECT_EQ(countOf(names, "noise"), 0);
  EXPECT_EQ(compare(*result(), *before, 0).maxDiff, 0);

  // A value of the mask's key away and back: the mask is built again, in
  // layers released before each execution.
  const float exposure = idExposure->value;
  idExposure->value = 0.6f;
  ProcessImage::releaseScratchLayers();
  run();
  idExposure->value = exposure;
  ProcessImage::releaseScratchLayers();
  names = run();
  EXPECT_GT(countOf(names, "noise"), 0);
  EXPECT_EQ(compare(*result(), *before, 0).maxDiff, 0);
}

TEST_F(ProcessTest, ShowOriginalRoundTrip) {
  idExposure->value = 0.8f;
  run();
  auto processed = result();
  EXPECT_GT(compare(*processed, *input_, 2, 0, 3).over, 0);  // the exposure did something

  pi_->showOriginal(true);
  EXPECT_EQ(dstRenderTexture, originalDstRenderTexture);
  EXPECT_EQ(compare(*result(), *input_, 0).maxDiff, 0);
  pi_->showOriginal(false);
  EXPECT_EQ(dstRenderTexture, originalDstRenderTexture);
  EXPECT_EQ(compare(*result(), *processed, 0).maxDiff, 0);
}

TEST_F(ProcessTest, ZoomButtonsAndReset) {
  ASSERT_NE(mPinchZoomListener, nullptr);
  mPinchZoomListener->control.state.zoom = 1.0f;
  pi_->setZoom(false);
  EXPECT_FLOAT_EQ(mPinchZoomListener->control.state.zoom, 1.0f);
  pi_->setZoom(true);
  EXPECT_FLOAT_EQ(mPinchZoomListener->control.state.zoom, 1.2f);
  pi_->setZoom(true);
  pi_->setZoom(false);
  EXPECT_FLOAT_EQ(mPinchZoomListener->control.state.zoom, 1.2f * 1.2f * 0.8f);
  idHue->value = 0.9f;
  pi_->resetState();
  EXPECT_FLOAT_EQ(mPinchZoomListener->control.state.zoom, 1.0f);
  EXPECT_FLOAT_EQ(mPinchZoomListener->control.state.panY, 0.65f);
  EXPECT_FALSE(idHue->updated());
}

// The display sprite is fitted whole into the view (no covered margins
// here) and mirrored in y.
TEST_F(ProcessTest, DisplayNodeIsTheFittedSpriteOfTheDisplayedTarget) {
  eng::Sprite* node = pi_->displayNode();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node, originalDstRenderTexture->sprite());
  float s = std::min(640.0f / kW, 480.0f / kH);
  EXPECT_FLOAT_EQ(mPinchZoomListener->baseScaleX, s);
  EXPECT_FLOAT_EQ(mPinchZoomListener->baseScaleY, -s);
}

// Regression: a photo that failed to decode must not cost the current one.
TEST_F(ProcessTest, SetImageWithoutPixelsKeepsTheCurrentPhoto) {
  eng::RenderTarget* dst = dstRenderTexture;
  eng::Texture* tex = imageTexture;
  eng::Image empty;
  eng::LogCapture log;
  pi_->setImage(&empty, 0, 0, 0, 0);
  pi_->setImage(nullptr, 0, 0, 0, 0);
  EXPECT_EQ(log.count("ProcessImage::setImage: no image to process"), 2);
  EXPECT_EQ(dstRenderTexture, dst);
  EXPECT_EQ(imageTexture, tex);
  run();
  EXPECT_LE(compare(*result(), *input_, kRoundTrip, 0, 3).maxDiff, kRoundTrip);
}

TEST_F(ProcessTest, SetImageReplacesTheTargetsAndLogsTheSize) {
  eng::Image other = passes_gl::asymmetricImage(30, 50);
  eng::LogCapture log;
  pi_->setImage(&other, 0, 0, 0, 0);
  EXPECT_TRUE(log.contains("Image Texture Size: 30 x 50"));
  EXPECT_TRUE(log.containsSubstring("AllocateRenderTargets timeTaken: "));
  EXPECT_TRUE(log.contains("Base Execute Called"));
  for (eng::RenderTarget* t : {srcRenderTexture, dstRenderTexture, lyr1RenderTexture, lyr2RenderTexture,
                               noiseCacheRenderTexture, blurCacheRenderTexture}) {
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->pixelWidth(), 30);
    EXPECT_EQ(t->pixelHeight(), 50);
  }
  EXPECT_EQ(pi_->noiseCacheKey.radius, -1);
  EXPECT_LE(compare(*result(), other, kRoundTrip, 0, 3).maxDiff, kRoundTrip);
  pi_->setImage(input_, 0, 0, 0, 0);
}

// The next photo of a batch on the same engine: no registry load, every
// item back to what a new engine starts with (a radius item moved and its
// steps changed included), and the bytes a new engine gives, after a photo
// of another size and after one of the same size (whose targets it keeps
// and whose detail layers and noise mask, built by the execution before,
// it must not use).
TEST_F(ProcessTest, ReuseProcessesThePhotoAsANewEngineWould) {
  using ItemState = std::vector<float>;
  auto items = [] {
    std::vector<ItemState> out;
    for (const FixItems::Item* i : ProcessImage::instance()->fixItems->items)
      out.push_back({i->snapTolerance, i->baseValue, i->defaultValue, i->value, i->snapSteps});
    return out;
  };
  auto adjust = [] {
    idExposure->value = 0.8f;
    idDetails->value = 0.9f;
    idFixNoise->value = 0.4f;
  };
  eng::Image other = passes_gl::asymmetricImage(30, 50);
  eng::Image same = passes_gl::asymmetricImage(kW, kH);
  for (size_t i = 0; i < same.dataLength(); ++i) same.data()[i] ^= uint8_t(i * 7);
  struct Fresh {
    std::vector<ItemState> items;
    std::unique_ptr<eng::Image> result;
  };
  auto fresh = [&](const eng::Image& photo) {
    Fresh f;
    ProcessImage* p = ProcessImage::create(&photo, false);
    f.items = items();
    adjust();
    p->execute();
    f.result.reset(p->getImage());
    return f;
  };
  const Fresh freshOther = fresh(other), freshInput = fresh(*input_), freshSame = fresh(same);

  pi_ = ProcessImage::create(input_, false);
  idExposure->value = 0.3f;
  idFocus->value = 0.9f;
  idFixNoiseRadius->value = 1.0f;
  idFixNoiseRadius->setSnapSteps(3);
  adjust();
  pi_->execute();
  struct Step {
    const eng::Image* photo;
    const Fresh& expect;
  } steps[] = {{&other, freshOther}, {input_, freshInput}, {&same, freshSame}};
  for (const Step& step : steps) {
    eng::RenderTarget* keptSrc = srcRenderTexture;
    const bool sameSize = srcRenderTexture->pixelWidth() == step.photo->width() &&
                          srcRenderTexture->pixelHeight() == step.photo->height();
    eng::LogCapture log;
    EXPECT_EQ(ProcessImage::reuse(step.photo, false), pi_);
    EXPECT_FALSE(log.containsSubstring("LoadShaders timeTaken")) << step.photo->width();
    EXPECT_EQ(srcRenderTexture == keptSrc, sameSize) << step.photo->width();
    EXPECT_EQ(items(), step.expect.items) << step.photo->width();
    adjust();
    pi_->execute();
    ASSERT_NE(step.expect.result, nullptr);
    EXPECT_EQ(compare(*result(), *step.expect.result, 0).maxDiff, 0) << step.photo->width();
  }
  pi_ = ProcessImage::create(input_);
}

// A lost context leaves every GL name stale: the engine forgets them and
// rebuilds from the working photo with the adjustment values kept.
TEST_F(ProcessTest, LostContextIsRebuiltWithTheValuesKept) {
  idExposure->value = 0.8f;
  idFixNoise->value = 0.4f;
  run();
  auto before = result();
  ASSERT_TRUE(eng::test::HeadlessGl::shared().loseAndRecreate());
  pi_->forgetGpuState();
  pi_->reacquireGpuState(input_);
  EXPECT_FLOAT_EQ(idExposure->value, 0.8f);
  EXPECT_EQ(dstRenderTexture, originalDstRenderTexture);
  EXPECT_EQ(compare(*result(), *before, 0).maxDiff, 0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ProcessTest, ResizeBringsPhotosWithinTheWorkingLimit) {
  auto rgb = [](int w, int h) {
    auto* image = new eng::Image();
    eng::PixelBytes px(size_t(w) * h * 3, 90);
    image->initWithBuffer(std::move(px), w, h, 3);
    return image;
  };
  ASSERT_GE(eng::device::maxTextureSize(), 2830);
  {
    eng::LogCapture log;
    eng::Image* square = rgb(2830, 2830);
    EXPECT_EQ(ProcessImage::resize(square, 1), square);  // the same object back
    EXPECT_TRUE(log.contains("ProcessImage::resizing skipped"));
    delete square;
  }
  {
    eng::LogCapture log;
    eng::Image* out = ProcessImage::resize(rgb(3000, 1000), 6);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->width(), 2830);
    EXPECT_EQ(out->height(), 943);
    EXPECT_EQ(out->channels(), 4);
    EXPECT_TRUE(log.contains("ProcessImage::resizing"));
    EXPECT_TRUE(log.containsSubstring("Resize timeTaken: "));
    EXPECT_TRUE(log.containsSubstring("Resize+ExifRotate timeTaken: "));
    delete out;
  }
  EXPECT_EQ(ProcessImage::resize(nullptr, 0), nullptr);
}

// The onboarding photo through a few groups, written out to be looked at;
// the checks are coarse facts a viewer would confirm: brighter with more
// exposure, greyer with no saturation, the same size and orientation.
TEST_F(ProcessTest, OnboardingPhotoThroughTheGroups) {
  eng::Image photo;
  if (!photo.initWithFile("onboard.jpg")) GTEST_SKIP() << "onboard.jpg not in the assets";
  eng::Image* small = ProcessImage::resize(new eng::Image(photo), 0);
  pi_->setImage(small, 0, 0, 0, 0);
  auto mean = [](const eng::Image& im, int c) {
    double sum = 0;
    for (size_t i = 0; i < size_t(im.width()) * im.height(); ++i) sum += im.data()[i * 4 + c];
    return sum / (double(im.width()) * im.height());
  };
  auto spread = [](const eng::Image& im) {  // mean |r - g| + |g - b|
    double sum = 0;
    for (size_t i = 0; i < size_t(im.width()) * im.height(); ++i) {
      const uint8_t* p = im.data() + i * 4;
      sum += std::abs(p[0] - p[1]) + std::abs(p[1] - p[2]);
    }
    return sum / (double(im.width()) * im.height());
  };
  auto rest = result();
  rest->saveToFile(eng::test::outputPath("process_onboard_rest.png"));
  idExposure->value = 0.75f;
  run();
  auto brighter = result();
  brighter->saveToFile(eng::test::outputPath("process_onboard_exposure.png"));
  EXPECT_GT(mean(*brighter, 1), mean(*rest, 1) + 10);
  pi_->resetState();
  idSaturation->value = 0.0f;
  idFixNoise->value = 0.6f;
  idAddBlur->value = 0.6f;
  run();
  auto grey = result();
  grey->saveToFile(eng::test::outputPath("process_onboard_grey_blur.png"));
  EXPECT_LT(spread(*grey), spread(*rest) * 0.2);
  EXPECT_EQ(grey->width(), small->width());
  pi_->setImage(input_, 0, 0, 0, 0);
  delete small;
}

}  // namespace
