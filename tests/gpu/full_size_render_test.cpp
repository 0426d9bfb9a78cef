// Full-size rendering on real GL: a picture drawn in tiles through the
// pointwise passes gives the bytes of the same picture drawn whole, and no
// adjustment that reads neighbours is ever rendered that way.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/device.h"
#include "engine/log.h"
#include "engine/row_gate.h"
#include "gpu/colour_table.h"
#include "gpu/full_size_render.h"
#include "gpu/gpu_state.h"
#include "gpu/process_image.h"
#include "gpu/render_passes.h"
#include "gpu/shader_registry.h"
#include "model/catalogue.h"
#include "passes_gl.h"
#include "tests/support/gl_test.h"
#include "zoom/pinch_zoom.h"

namespace {

using Names = std::vector<std::string>;

// Every pixel its own value (a hash of its position over a ramp), so a tile
// drawn in the wrong place, flipped or shifted by one shows.
eng::Image scrambled(int w, int h, int channels) {
  return eng::test::makeImage(w, h, channels, [channels](int x, int y, uint8_t* p) {
    unsigned v = unsigned(x) * 2654435761u ^ unsigned(y) * 40503u;
    p[0] = uint8_t((v >> 8) & 0xff);
    p[1] = uint8_t((x * 3 + (v >> 20)) & 0xff);
    p[2] = uint8_t((y * 5 + (v >> 13)) & 0xff);
    if (channels == 4) p[3] = 255;
  });
}

// Red, green and blue of two pictures of the same size (3 or 4 channels
// each): the largest difference and how many samples differ at all.
struct RgbDiff {
  int maxDiff = 0;
  long differing = 0;
};
RgbDiff compareRgb(const eng::Image& a, const eng::Image& b) {
  RgbDiff d;
  if (a.width() != b.width() || a.height() != b.height()) return {999, -1};
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      for (int c = 0; c < 3; ++c) {
        int v = std::abs(int(eng::test::pixel(a, x, y)[c]) - int(eng::test::pixel(b, x, y)[c]));
        d.maxDiff = std::max(d.maxDiff, v);
        if (v) ++d.differing;
      }
  return d;
}

class FullSizeRenderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(passes_gl::ensureContext());
    working_ = new eng::Image(passes_gl::asymmetricImage(48, 32));
    ProcessImage::create(working_);
  }
  static void TearDownTestSuite() {
    ProcessImage::clean();
    destroyPinchZoom();
    delete working_;
    working_ = nullptr;
  }
  void SetUp() override {
    pi_ = ProcessImage::instance();
    ASSERT_NE(pi_, nullptr);
    ASSERT_NE(stateLights, nullptr);
    pi_->resetState();
  }
  // Values that wake all three pointwise programs.
  static void lookOfAllPointwisePasses() {
    idExposure->value = 0.7f;
    idContrast->value = 0.6f;
    idShadows->value = 0.62f;
    idSaturation->value = 0.65f;
    idVibrance->value = 0.3f;
    idHue->value = 0.55f;
    idTemperature->value = 0.6f;
    idCyanRed->value = 0.42f;
    idYellowBlue->value = 0.6f;
  }
  // `picture` processed whole, at its own size, as the editor would.
  std::unique_ptr<eng::Image> untiled(const eng::Image& picture) {
    EXPECT_TRUE(pi_->setImage(&picture, 0, 0, 0, 0));
    pi_->execute();
    return std::unique_ptr<eng::Image>(pi_->getImage());
  }

  static eng::Image* working_;
  ProcessImage* pi_ = nullptr;
};

eng::Image* FullSizeRenderTest::working_ = nullptr;

// The contract: 0 levels of difference, whatever the tiling. Rows: tiles
// that divide nothing, a 1-pixel column and a 1-pixel row at the edges, one
// tile as large as the picture, one larger, and RGBA input.
TEST_F(FullSizeRenderTest, TilesGiveTheBytesOfTheWholePicture) {
  struct Row {
    int tile, channels;
  } rows[] = {{37, 3}, {64, 3}, {100, 3}, {172, 3}, {300, 3}, {301, 3}, {4096, 3}, {100, 4}, {0, 3}};
  for (const Row& row : rows) {
    SCOPED_TRACE("tile " + std::to_string(row.tile) + ", channels " + std::to_string(row.channels));
    eng::Image picture = scrambled(301, 173, row.channels);
    pi_->resetState();
    lookOfAllPointwisePasses();
    std::unique_ptr<eng::Image> whole = untiled(picture);
    ASSERT_NE(whole, nullptr);
    // Not a vacuous comparison: the look moved the picture well away.
    EXPECT_GT(compareRgb(*whole, picture).maxDiff, 30);

    resetPassStats();
    std::unique_ptr<eng::Image> tiled(pi_->renderFullSize(picture, row.tile));
    ASSERT_NE(tiled, nullptr);
    EXPECT_EQ(tiled->channels(), 3);
    RgbDiff d = compareRgb(*tiled, *whole);
    EXPECT_EQ(d.maxDiff, 0);
    EXPECT_EQ(d.differing, 0);
    // The passes of the whole picture once per tile, the two lookups drawn
    // with the return to RGB (fromRGB, toRGBThroughTables, inRGB), without
    // the copy into the displayed target.
    int side = row.tile > 0 ? row.tile : 301;  // one band holds it all
    int tiles = ((301 + side - 1) / side) * ((173 + side - 1) / side);
    EXPECT_EQ(passCount(), tiles * 3);

    // Drawn over the picture itself: the same bytes; an RGB picture gives
    // its pixels to the result, an RGBA one is left as it was.
    eng::Image over = picture;
    std::unique_ptr<eng::Image> inPlace(pi_->renderFullSizeInPlace(over, row.tile));
    ASSERT_NE(inPlace, nullptr);
    EXPECT_EQ(inPlace->channels(), 3);
    EXPECT_EQ(compareRgb(*inPlace, *whole).differing, 0);
    EXPECT_EQ(over.hasPixels(), row.channels == 4);
    if (row.channels == 4) {
      EXPECT_EQ(compareRgb(over, picture).differing, 0);
    }

    // The working image and its displayed result are as they were.
    EXPECT_EQ(dstRenderTexture, originalDstRenderTexture);
    std::unique_ptr<eng::Image> after(pi_->getImage());
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(compareRgb(*after, *whole).maxDiff, 0);
  }
}

// The render in steps, as the editor runs it between frames: a step with
// no time to spare draws one tile; between steps the values change and the
// working image is executed and drawn with them. The tiles still come out
// with the values of the start, the bytes of the render in one call, and
// each step leaves the model's values and the working targets as it found
// them.
TEST_F(FullSizeRenderTest, ARenderInStepsKeepsTheValuesItStartedWith) {
  eng::Image picture = scrambled(301, 173, 3);
  lookOfAllPointwisePasses();
  std::unique_ptr<eng::Image> whole(pi_->renderFullSize(picture, 64));
  ASSERT_NE(whole, nullptr);

  std::unique_ptr<FullSizeRender> job = FullSizeRender::start(*pi_, picture, 64);
  ASSERT_NE(job, nullptr);
  ASSERT_EQ(job->tileCount(), 5 * 3);
  EXPECT_EQ(job->take(), nullptr) << "a picture before the last tile";
  eng::RenderTarget* shown = originalDstRenderTexture;
  for (int step = 1; !job->done(); ++step) {
    ASSERT_LE(step, job->tileCount());
    // Another look between frames (an undo, a slider moved back).
    idExposure->value = step % 2 ? 0.3f : 0.5f;
    idHue->value = 0.5f;
    pi_->execute();
    job->step(0);
    EXPECT_EQ(job->tilesDrawn(), step);
    EXPECT_FLOAT_EQ(idExposure->value, step % 2 ? 0.3f : 0.5f);
    EXPECT_FLOAT_EQ(idHue->value, 0.5f);
    EXPECT_EQ(originalDstRenderTexture, shown);
  }
  std::unique_ptr<eng::Image> stepped = job->take();
  ASSERT_NE(stepped, nullptr);
  RgbDiff d = compareRgb(*stepped, *whole);
  EXPECT_EQ(d.maxDiff, 0);
  EXPECT_EQ(d.differing, 0);
  // Not vacuous: the values of the last step give another picture.
  std::unique_ptr<eng::Image> other(pi_->renderFullSize(picture, 64));
  ASSERT_NE(other, nullptr);
  EXPECT_GT(compareRgb(*other, *whole).maxDiff, 10);
}

// The tiles' one pass of the lookups and the return to RGB gives, for every
// triple of bytes it can read (the 2^24 of a 4096 x 4096 picture), the
// bytes of the lookup passes and toRGB drawn one after the other: with both
// tables, and with each alone.
TEST_F(FullSizeRenderTest, TheLookupsAndTheReturnToRGBInOnePassGiveTheBytesOfTheirPasses) {
  lookOfAllPointwisePasses();
  ASSERT_NE(untiled(*working_), nullptr);  // draws both tables
  ASSERT_NE(lightsTableRenderTexture, nullptr);
  ASSERT_NE(colorsTableRenderTexture, nullptr);
  eng::ProgramState* lookup = tableLookupProgram();
  eng::ProgramState* merged = toRGBThroughTablesProgram();
  ASSERT_NE(lookup, nullptr);
  ASSERT_NE(merged, nullptr);
  const int n = 4096;
  eng::Image every = passes_gl::makeImage(n, n, [](int x, int y, uint8_t* p) {
    p[0] = uint8_t(x);
    p[1] = uint8_t(y);
    p[2] = uint8_t((x >> 8) | ((y >> 8) << 4));
    p[3] = 255;
  });
  eng::Ref<eng::RenderTarget> in(eng::RenderTarget::create(n, n)), a(eng::RenderTarget::create(n, n)),
      b(eng::RenderTarget::create(n, n));
  ASSERT_TRUE(in && a && b && in->upload(every));
  for (eng::RenderTarget* t : {in.get(), a.get(), b.get()}) t->texture()->setAliased(true);
  const GLuint lights = lightsTableRenderTexture->texture()->id(), colors = colorsTableRenderTexture->texture()->id();
  const struct {
    const char* what;
    bool lights, colors;
  } rows[] = {{"both", true, true}, {"lights", true, false}, {"colours", false, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // One after the other, between a and b.
    eng::RenderTarget* from = in.get();
    eng::RenderTarget* to = a.get();
    auto pass = [&](eng::ProgramState* state) {
      renderWithShader(state, from, to);
      from = to;
      to = to == a.get() ? b.get() : a.get();
    };
    if (row.lights) {
      lookup->setTexture("texture1", lights);
      lookup->setFloat("fromRed", 0.0f);
      pass(lookup);
    }
    if (row.colors) {
      lookup->setTexture("texture1", colors);
      lookup->setFloat("fromRed", 1.0f);
      pass(lookup);
    }
    pass(stateToRGB);
    const eng::Image apart = from->readPixels();

    merged->setTexture("texture1", row.lights ? lights : colors);
    merged->setTexture("texture2", row.colors ? colors : lights);
    merged->setFloat("lightsTable", row.lights ? 1.0f : 0.0f);
    merged->setFloat("colorsTable", row.colors ? 1.0f : 0.0f);
    renderWithShader(merged, in.get(), to);
    const eng::Image together = to->readPixels();
    ASSERT_EQ(apart.dataLength(), together.dataLength());
    long differing = 0;
    for (size_t i = 0; i < apart.dataLength(); ++i) differing += apart.data()[i] != together.data()[i];
    EXPECT_EQ(differing, 0);
    EXPECT_GT(compareRgb(apart, every).differing, long(n) * n) << "the look changed nothing";
  }
}

// A render drawn over its picture lets the picture's rows through as each
// row of tiles is read back, and no sooner; a job that ends before its
// last tile fails the gate, and one whose result is a new picture has none.
// Over a picture whose rows are still being made, each tile waits for its
// own rows: the result is the same.
TEST_F(FullSizeRenderTest, ARenderOverItsPictureLetsRowsThroughByRowsOfTiles) {
  lookOfAllPointwisePasses();
  eng::Image original = scrambled(301, 173, 3);
  std::unique_ptr<eng::Image> whole(pi_->renderFullSize(original, 64));
  ASSERT_NE(whole, nullptr);

  eng::Image picture = original;
  std::unique_ptr<FullSizeRender> job = FullSizeRender::startInPlace(*pi_, picture, 64);
  ASSERT_NE(job, nullptr);
  std::shared_ptr<eng::RowGate> gate = job->rowGate();
  ASSERT_NE(gate, nullptr);
  EXPECT_EQ(gate->rows(), 173);
  EXPECT_EQ(gate->through(), 0);
  for (int tile = 1; !job->done(); ++tile) {
    job->step(0);
    ASSERT_EQ(job->tilesDrawn(), tile);
    EXPECT_EQ(gate->through(), std::min(173, tile / 5 * 64)) << "after tile " << tile;
    // What is through is the result already.
    const int through = gate->through();
    for (int y = 0; y < through; ++y)
      ASSERT_EQ(std::memcmp(picture.data() + size_t(y) * 301 * 3, whole->data() + size_t(y) * 301 * 3, 301 * 3), 0)
          << "row " << y;
  }
  EXPECT_EQ(gate->waitFor(173), 173);

  eng::Image again = original;
  job = FullSizeRender::startInPlace(*pi_, again, 64);
  ASSERT_NE(job, nullptr);
  gate = job->rowGate();
  job->step(0);
  job.reset();
  EXPECT_EQ(gate->waitFor(173), -1);

  job = FullSizeRender::start(*pi_, original, 64);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->rowGate(), nullptr);

  eng::Image coming = original;
  std::memset(coming.data(), 0, coming.dataLength());
  auto rows = std::make_shared<eng::RowGate>(173);
  std::thread maker([&] {
    const size_t stride = size_t(301) * 3;
    for (int y = 0; y < 173; y += 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const int n = std::min(20, 173 - y);
      std::memcpy(coming.data() + stride * y, original.data() + stride * y, stride * n);
      rows->letThrough(y + n);
    }
  });
  job = FullSizeRender::startInPlace(*pi_, coming, 64, rows);
  ASSERT_NE(job, nullptr);
  while (!job->step(1e9)) {
  }
  maker.join();
  std::unique_ptr<eng::Image> drawn = job->take();
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(compareRgb(*drawn, *whole).differing, 0) << "a tile went up before its rows came";
}

// A side longer than the GL maximum texture size: tiles are cut down to it,
// the default bands too, and the result is the one of tiles far below it.
// Below it the default tiles are bands across the picture of about a
// megapixel.
TEST_F(FullSizeRenderTest, TilesNeverExceedTheMaximumTextureSize) {
  const int limit = eng::device::maxTextureSize();
  ASSERT_GT(limit, 0);
  eng::Image picture = scrambled(limit + 3, 2, 3);
  lookOfAllPointwisePasses();
  resetPassStats();
  std::unique_ptr<eng::Image> capped(pi_->renderFullSize(picture, 2 * limit));
  ASSERT_NE(capped, nullptr);
  EXPECT_EQ(passCount(), 2 * 3);
  std::unique_ptr<eng::Image> small(pi_->renderFullSize(picture, 1000));
  ASSERT_NE(small, nullptr);
  RgbDiff d = compareRgb(*capped, *small);
  EXPECT_EQ(d.maxDiff, 0);
  EXPECT_GT(compareRgb(*capped, picture).maxDiff, 30);
  resetPassStats();
  std::unique_ptr<eng::Image> banded(pi_->renderFullSize(picture));
  ASSERT_NE(banded, nullptr);
  EXPECT_EQ(passCount(), 2 * 3);
  EXPECT_EQ(compareRgb(*banded, *small).differing, 0);

  eng::Image wide = scrambled(1500, 800, 3);
  std::unique_ptr<eng::Image> squares(pi_->renderFullSize(wide, 256));
  eng::LogCapture log;
  std::unique_ptr<eng::Image> bands(pi_->renderFullSize(wide));
  ASSERT_NE(bands, nullptr);
  EXPECT_TRUE(log.containsSubstring("renderFullSize 1500 x 800 in 2 tiles of 1500 x 699"));
  EXPECT_EQ(compareRgb(*bands, *squares).differing, 0);
}

// Every item of the catalogue moved alone: when it counts as pointwise, its
// execution draws only programs that read the pixel itself; otherwise the
// full-size render refuses. The lights, colours, white balance, RGB channels
// and hue are all pointwise.
// The look rendered once over every colour and then looked up gives each
// pixel the bytes the render gives it, in an RGB picture and in an RGBA
// one whatever its alpha; a look that reads neighbours makes no table.
TEST_F(FullSizeRenderTest, AColourTableGivesEveryPixelTheBytesOfItsRender) {
  lookOfAllPointwisePasses();
  std::unique_ptr<ColourTable> table = ColourTable::render(*pi_);
  ASSERT_NE(table, nullptr);
  for (int channels : {3, 4}) {
    SCOPED_TRACE("channels " + std::to_string(channels));
    eng::Image picture = scrambled(301, 173, channels);
    if (channels == 4)
      for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
          picture.data()[(size_t(y) * picture.width() + x) * 4 + 3] = uint8_t(x * 7 + y * 13);
    std::unique_ptr<eng::Image> rendered(pi_->renderFullSize(picture));
    ASSERT_NE(rendered, nullptr);
    eng::Image looked = picture;
    table->apply(looked);
    ASSERT_EQ(looked.channels(), 3);
    ASSERT_EQ(looked.dataLength(), size_t(301) * 173 * 3);
    EXPECT_EQ(compareRgb(looked, *rendered).differing, 0);
    EXPECT_GT(compareRgb(looked, picture).maxDiff, 30);
  }
  idAddBlur->value = 0.3f;
  EXPECT_EQ(ColourTable::render(*pi_), nullptr);
}

TEST_F(FullSizeRenderTest, OnlyItemsWhosePassesReadThePixelItselfArePointwise) {
  const std::set<std::string> pointwisePrograms = {"copy", "fromRGB", "lights", "colors", "toRGB", "inRGB",
                                                   "tableLookup", "toRGBThroughTables"};
  eng::Image picture = scrambled(40, 30, 3);
  ASSERT_TRUE(pi_->setImage(&picture, 0, 0, 0, 0));
  int pointwise = 0;
  for (const ItemHandle& h : kItemHandles) {
    SCOPED_TRACE(h.name);
    FixItems::Item* item = *h.item;
    pi_->resetState();
    EXPECT_FALSE(pi_->anyAdjustment());
    EXPECT_TRUE(pi_->pointwiseOnly());
    item->value = item->doSnap(item->defaultValue < 0.5f ? 0.9f : 0.1f);
    ASSERT_TRUE(item->updated());
    EXPECT_TRUE(pi_->anyAdjustment());
    resetPassStats();
    pi_->execute();
    if (pi_->pointwiseOnly()) {
      ++pointwise;
      for (const std::string& name : passNames()) EXPECT_EQ(pointwisePrograms.count(name), 1u) << name;
      std::unique_ptr<eng::Image> full(pi_->renderFullSize(picture, 16));
      EXPECT_NE(full, nullptr);
    } else {
      std::unique_ptr<eng::Image> full(pi_->renderFullSize(picture, 16));
      EXPECT_EQ(full, nullptr);
      // Refused before anything is drawn over the picture.
      eng::Image over = picture;
      std::unique_ptr<eng::Image> inPlace(pi_->renderFullSizeInPlace(over, 16));
      EXPECT_EQ(inPlace, nullptr);
      EXPECT_EQ(compareRgb(over, picture).differing, 0);
    }
    std::string group = item->set->group->id;
    bool promised = (group == "idLights" || group == "idColors");
    EXPECT_EQ(pi_->pointwiseOnly(), promised);
    EXPECT_EQ(ProcessImage::pointwiseItemNamed(h.name), promised);
  }
  EXPECT_EQ(pointwise, 16);
  EXPECT_FALSE(ProcessImage::pointwiseItemNamed("idNothing"));

  // A pointwise look with one spatial item beside it is not pointwise.
  pi_->resetState();
  lookOfAllPointwisePasses();
  EXPECT_TRUE(pi_->pointwiseOnly());
  idAddBlur->value = 0.3f;
  EXPECT_FALSE(pi_->pointwiseOnly());
}

}  // namespace
