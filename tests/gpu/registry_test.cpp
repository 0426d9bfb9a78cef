// The shader registry on real GL: the radius searches and the items they
// configure, drivers that refuse programs, the remote test document, the
// program cache across loads and lost contexts, the search remembered
// across launches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/config.h"
#include "engine/files.h"
#include "engine/log.h"
#include "gpu/gl_state_check.h"
#include "gpu/gpu_state.h"
#include "model/catalogue.h"
#include "services/remote_config.h"
#include "shader_harness.h"

namespace {

namespace rc = services::remote_config;

class Registry : public eng::test::GlTest {
 protected:
  void SetUp() override {
    eng::test::GlTest::SetUp();
    eng::test::useFreshDataDir("registry");
    // These tests are about the search itself; the remembered one has its
    // own below.
    eng::config::set("gpu.remember_search", "0");
    items.clear();
    createMenu(items);
    remoteConfigInitialized = false;
  }
  void TearDown() override {
    // A refused program must not stay cached as refused for later tests.
    eng::config::set("gl.refuse_programs", "");
    eng::config::set("gpu.remember_search", "1");
    releaseShaderPrograms();
    remoteConfigInitialized = false;
    rc::resetForTests();
    items.clear();
    eng::AutoreleasePool::drain();
  }
  // A load as a driver that refuses the listed programs would do it.
  void loadRefusing(const std::string& names) {
    releaseShaderPrograms();
    eng::config::set("gl.refuse_programs", names);
    loadShaders();
  }
  std::string dimension(int index) const {
    std::string value = "(none)";
    for (const auto& [i, v] : host.dimensions)
      if (i == index) value = v;
    return value;
  }

  FixItems items;
  shadertest::HostRecorder host;
};

TEST_F(Registry, FullDriverBuildsEverything) {
  eng::LogCapture log;
  loadRefusing("");
  for (eng::ProgramState* s : {stateCopy, stateFromRGB, stateToRGB, stateToYUV, stateFromYUV, stateBlendInverted50,
                               stateBlendLinearLights, stateBlendGreaterImpact, stateBlendGreaterImpactBlurNoise,
                               stateCopyResult, stateLights, stateColors, stateInRGB, stateCancelNoise, stateAddNoise})
    EXPECT_NE(s, nullptr);
  for (int i = 0; i < kMaxBlurRadius; ++i) EXPECT_TRUE(stateFixBlur[i] && stateAddBlur[i]) << i;
  for (int i = 0; i < kMaxNoiseRadius; ++i) EXPECT_NE(stateNoise[i], nullptr) << i;
  EXPECT_EQ(maxValidBlurRadius, 21);
  EXPECT_EQ(maxValidNoiseRadius, 21);  // min(trunc(14 * 1.5), 21)

  EXPECT_EQ(idFixBlurRadius->snapSteps, 20);
  EXPECT_FLOAT_EQ(idFixBlurRadius->defaultValue, 0.2f);
  EXPECT_EQ(idFixBlurRadius->getSnapped(), 4);  // radius 5
  EXPECT_EQ(idFixMotionLength->snapSteps, 20);
  EXPECT_EQ(idAddBlurRadius->snapSteps, 20);
  EXPECT_EQ(idAddMotionLength->snapSteps, 20);
  EXPECT_EQ(idFixNoiseRadius->snapSteps, 20);
  EXPECT_FLOAT_EQ(idFixNoiseRadius->defaultValue, 0.3f);

  EXPECT_EQ(dimension(6), "21");
  EXPECT_EQ(dimension(11), "0");
  EXPECT_EQ(dimension(7), "14");
  EXPECT_EQ(dimension(12), "0");
  EXPECT_TRUE(host.exceptions.empty()) << host.exceptions.front();
  EXPECT_EQ(host.restarts, 0);
  EXPECT_TRUE(log.containsSubstring("LoadShaders timeTaken: "));
  EXPECT_TRUE(log.contains("BfrLdShdr glGetError OK"));
  EXPECT_TRUE(log.contains("AftLdShdr glGetError OK"));
  // The grain picture waits for the grain's first draw; then it is loaded
  // once for the context.
  EXPECT_EQ(noiseTexture, nullptr);
  eng::Texture* grain = grainTexture();
  ASSERT_NE(grain, nullptr);
  EXPECT_EQ(grain->pixelWidth(), 1024);
  EXPECT_EQ(grainTexture(), grain);
}

// Decoded ahead on a thread of its own, the grain is uploaded at its first
// use; asked again, nothing starts twice; a release while it decodes waits
// for it, and the next context decodes it again.
TEST_F(Registry, GrainDecodedAheadIsUploadedAtItsFirstUse) {
  loadRefusing("");
  prefetchGrainTexture();
  prefetchGrainTexture();
  EXPECT_EQ(noiseTexture, nullptr);
  eng::Texture* grain = grainTexture();
  ASSERT_NE(grain, nullptr);
  EXPECT_EQ(grain->pixelWidth(), 1024);
  EXPECT_EQ(grain->pixelHeight(), 1024);
  prefetchGrainTexture();  // loaded: nothing to do
  EXPECT_EQ(grainTexture(), grain);

  loadRefusing("");  // a new load: the grain is released with the programs
  EXPECT_EQ(noiseTexture, nullptr);
  prefetchGrainTexture();
  loadRefusing("");  // while it decodes
  EXPECT_EQ(noiseTexture, nullptr);
  ASSERT_NE(grainTexture(), nullptr);
  EXPECT_EQ(noiseTexture->pixelWidth(), 1024);
}

TEST_F(Registry, RefusedAddBlurNineStopsTheSearchAtEight) {
  loadRefusing("addblur9");
  EXPECT_EQ(maxValidBlurRadius, 8);
  EXPECT_EQ(idFixBlurRadius->snapSteps, 7);
  EXPECT_FLOAT_EQ(idFixBlurRadius->defaultValue, 4.0f / 7);
  EXPECT_EQ(idFixMotionLength->snapSteps, 7);
  EXPECT_EQ(idAddBlurRadius->snapSteps, 7);
  EXPECT_NE(stateFixBlur[8], nullptr);  // the radius-9 program that did build
  EXPECT_EQ(stateAddBlur[8], nullptr);
  for (int i = 9; i < kMaxBlurRadius; ++i) EXPECT_FALSE(stateFixBlur[i] || stateAddBlur[i]) << i;
  EXPECT_EQ(dimension(6), "8");
  // Medians are capped by the blur limit: min(21, 8).
  EXPECT_EQ(maxValidNoiseRadius, 8);
  ASSERT_EQ(host.exceptions.size(), 1u);
  EXPECT_EQ(host.exceptions[0].rfind("addblur9 FAIL v:", 0), 0u) << host.exceptions[0];
  EXPECT_NE(host.exceptions[0].find("refused by gl.refuse_programs"), std::string::npos);
  EXPECT_NE(host.exceptions[0].find(" EGL:"), std::string::npos);
}

TEST_F(Registry, FiveMedianRadiiGiveSevenNoiseRadii) {
  loadRefusing("noise6");
  EXPECT_EQ(maxValidNoiseRadius, 7);
  EXPECT_EQ(idFixNoiseRadius->snapSteps, 6);
  EXPECT_FLOAT_EQ(idFixNoiseRadius->defaultValue, 1.0f);
  EXPECT_EQ(dimension(7), "5");
  EXPECT_EQ(stateNoise[5], nullptr);
  EXPECT_EQ(stateNoise[6], nullptr);  // the search stopped even though noise7 built
}

// Radius counts the item configuration cannot divide by: the items get a
// single step and default 0, nothing crashes, and the passes have nothing
// of the family to draw.
TEST_F(Registry, NoOrOneRadiusIsSafe) {
  const struct { const char* refuse; int blur, noise; } rows[] = {
      {"fixblur1", 0, 0},
      {"addblur2", 1, 1},
      {"noise1", 21, 0},
      {"noise2", 21, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.refuse);
    loadRefusing(row.refuse);
    EXPECT_EQ(maxValidBlurRadius, row.blur);
    EXPECT_EQ(maxValidNoiseRadius, row.noise);
    if (row.blur <= 1) {
      for (FixItems::Item* item : {idFixBlurRadius, idFixMotionLength, idAddBlurRadius, idAddMotionLength})
        EXPECT_EQ(item->snapSteps, 1);
      EXPECT_EQ(idFixBlurRadius->defaultValue, 0);
      EXPECT_EQ(idFixBlurRadius->getSnapped(), 0);
    }
    if (row.noise <= 1) {
      EXPECT_EQ(idFixNoiseRadius->snapSteps, 1);
      EXPECT_EQ(idFixNoiseRadius->defaultValue, 0);
    }
  }
}

TEST_F(Registry, RefusedSingleProgramLeavesOnlyItsHandleNull) {
  loadRefusing("lights,copy");
  EXPECT_EQ(stateLights, nullptr);
  EXPECT_EQ(stateCopy, nullptr);
  EXPECT_NE(stateColors, nullptr);
  EXPECT_EQ(maxValidBlurRadius, 21);
  EXPECT_EQ(host.exceptions.size(), 2u);
}

// A search keeps what it learnt of each program, not the program: the
// driver's memory for seventy linked programs would stay with the process.
// Each compiles again at its first draw and draws the bytes of the program
// built on its own; a refused one is still missing.
TEST_F(Registry, ASearchLetsItsProgramsGoUntilTheyAreDrawn) {
  loadRefusing("noise6");
  std::vector<std::pair<std::string, eng::ProgramState*>> registry;
#define GPU_LISTED(handle, name, producer) registry.emplace_back(name, handle);
  GPU_SINGLE_PROGRAMS(GPU_LISTED)
#undef GPU_LISTED
  for (int i = 0; i < kMaxBlurRadius; ++i) {
    registry.emplace_back("fixblur" + std::to_string(i + 1), stateFixBlur[i]);
    registry.emplace_back("addblur" + std::to_string(i + 1), stateAddBlur[i]);
  }
  for (int i = 0; i < 5; ++i) registry.emplace_back("noise" + std::to_string(i + 1), stateNoise[i]);
  for (const auto& [name, state] : registry) {
    ASSERT_NE(state, nullptr) << name;
    EXPECT_FALSE(state->built()) << name;
  }
  EXPECT_EQ(stateNoise[5], nullptr);
  EXPECT_EQ(maxValidNoiseRadius, 7);

  eng::Image in = eng::test::makeImage(9, 7, 4, [](int x, int y, uint8_t* p) {
    p[0] = uint8_t(25 * x); p[1] = uint8_t(35 * y); p[2] = uint8_t(190 - 15 * x); p[3] = 255;
  });
  eng::ProgramState* direct = initShaderGetHandle("direct", getShadersBlur(7, false));
  ASSERT_NE(direct, nullptr);
  for (eng::ProgramState* s : {stateAddBlur[6], direct}) {
    s->setFloat("sc", 0.7f);
    s->setFloat("wf", 0.6f);
    s->setFloat("ef", 0.6f);
    s->setVec2("st", 1.0f / 9, 0);
  }
  eng::Image deferred = shadertest::drawProgram(stateAddBlur[6], in);
  EXPECT_TRUE(stateAddBlur[6]->built());
  EXPECT_FALSE(stateAddBlur[5]->built());
  EXPECT_EQ(eng::test::compareImages(deferred, shadertest::drawProgram(direct, in), 0).maxDiff, 0);
  direct->release();
}

TEST_F(Registry, SecondLoadReusesEveryProgram) {
  loadRefusing("");
  EXPECT_EQ(lastShaderLoadStats().compiled, 15 + 42 + 14);
  eng::ProgramState* copy = stateCopy;
  eng::ProgramState* blur21 = stateAddBlur[20];
  idFixBlurRadius->value = 0.5f;  // a moved value survives the new load

  host.dimensions.clear();
  eng::LogCapture log;
  loadShaders();
  EXPECT_EQ(lastShaderLoadStats().compiled, 0);
  EXPECT_EQ(lastShaderLoadStats().reused, 15 + 42 + 14);
  EXPECT_EQ(stateCopy, copy);
  EXPECT_EQ(stateAddBlur[20], blur21);
  eng::AutoreleasePool::drain();
  EXPECT_EQ(copy->refCount(), 1);  // held by the cache alone: nothing leaks
  // Reports are those of a fresh load.
  EXPECT_EQ(dimension(6), "21");
  EXPECT_EQ(dimension(7), "14");
  EXPECT_TRUE(log.containsSubstring("LoadShaders timeTaken: "));
  EXPECT_FLOAT_EQ(idFixBlurRadius->value, 0.5f);
}

TEST_F(Registry, CachedFailuresAreReportedAgain) {
  loadRefusing("addblur9");
  host.exceptions.clear();
  loadShaders();
  EXPECT_EQ(lastShaderLoadStats().compiled, 0);
  EXPECT_EQ(maxValidBlurRadius, 8);
  ASSERT_EQ(host.exceptions.size(), 1u);
  EXPECT_EQ(host.exceptions[0].rfind("addblur9 FAIL v:", 0), 0u);
}

TEST_F(Registry, LostContextForgetsThePrograms) {
  loadRefusing("");
  ASSERT_TRUE(gl().loseAndRecreate());
  forgetShaderPrograms();
  EXPECT_EQ(stateCopy, nullptr);
  loadShaders();
  EXPECT_EQ(lastShaderLoadStats().compiled, 15 + 42 + 14);
  ASSERT_NE(stateCopy, nullptr);
  // The new programs draw in the new context.
  eng::Image in = eng::test::makeImage(4, 4, 4, [](int x, int y, uint8_t* p) {
    p[0] = uint8_t(40 * x); p[1] = uint8_t(40 * y); p[2] = 77; p[3] = 255;
  });
  EXPECT_EQ(eng::test::compareImages(shadertest::drawProgram(stateCopy, in), in, 0).maxDiff, 0);
}

// What a warm-up draws: every handle the passes can reach, plain blur forms
// included, nothing past the limits, no null.
TEST_F(Registry, DrawableProgramsAreThoseThePassesReach) {
  const struct { const char* refuse; size_t count; } rows[] = {
      // The single programs, the table lookup and the tiles' return to RGB
      // through the tables, the blurs in four forms, the medians.
      {"", 15 + 2 + 4 * 21 + 14},
      {"addblur9", 15 + 2 + 4 * 8 + 8},  // medians capped by min(21, 8)
      {"noise6,lights", 14 + 2 + 4 * 21 + 5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.refuse);
    loadRefusing(row.refuse);
    auto all = drawablePrograms();
    EXPECT_EQ(all.size(), row.count);
    std::vector<std::string> names;
    for (const auto& [name, state] : all) {
      EXPECT_NE(state, nullptr) << name;
      names.push_back(name);
    }
    auto has = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); };
    EXPECT_TRUE(has("addblurplain1"));
    EXPECT_TRUE(has("tableLookup"));
    EXPECT_TRUE(has("toRGBThroughTables"));
    EXPECT_EQ(has("lights"), std::string(row.refuse).find("lights") == std::string::npos);
    EXPECT_EQ(has("fixblur9"), maxValidBlurRadius >= 9);
  }
}

// ---------------------------------------------------------------------------
// Remote test document.

class RemoteTest : public Registry {
 protected:
  void loadWithDocument(const std::string& document) {
    ASSERT_TRUE(rc::initialize());
    rc::setDefaults({{"cache_expiration_in_seconds", "3600"}, {"test_shaders_live", document}});
    remoteConfigInitialized = true;
    loadShaders();
    rc::waitForFetch();
  }
};

const char* const kGoodVertex = "attribute vec4 a_position; void main() { gl_Position = a_position; }";
const char* const kGoodFragment = "void main() { gl_FragColor = vec4(1.0); }";

TEST_F(RemoteTest, EntriesAreBuiltAndReportedUnderTheVersionedName) {
  std::string doc = std::string(R"({"version": "v07", "shaders": [)") + R"({"name": "good", "vsh": ")" + kGoodVertex +
                    R"(", "fsh": ")" + kGoodFragment + R"("},)" + R"({"name": "broken", "vsh": ")" + kGoodVertex +
                    R"(", "fsh": "void main() { gl_FragColor = undefinedThing; }"}]})";
  loadWithDocument(doc);
  ASSERT_EQ(host.exceptions.size(), 2u);
  EXPECT_EQ(host.exceptions[0], "good_v07 PASS");
  EXPECT_EQ(host.exceptions[1].rfind("broken_v07 FAIL v:", 0), 0u) << host.exceptions[1];
  EXPECT_NE(host.exceptions[1].find(" f:"), std::string::npos);
  EXPECT_EQ(maxValidBlurRadius, 21);  // the test does not disturb the registry
}

// A #version directive must stay first: the precision prefix goes after it.
// The fragment bodies declare floats, so without the prefix they would fail
// for want of a default precision.
TEST_F(RemoteTest, SourcesStartingWithVersionGetThePrefixAfterIt) {
  const std::string vsh = R"(#version 100\nattribute vec4 a_position; void main() { gl_Position = a_position; })";
  const std::string fsh = R"(#version 100\nvoid main() { float x = 0.5; gl_FragColor = vec4(x); })";
  const std::string indented = R"(\n  # version 100\r\nvoid main() { float x = 0.25; gl_FragColor = vec4(x); })";
  std::string doc = R"({"version": "v08", "shaders": [{"name": "versioned", "vsh": ")" + vsh + R"(", "fsh": ")" +
                    fsh + R"("}, {"name": "indented", "vsh": ")" + vsh + R"(", "fsh": ")" + indented + R"("}]})";
  loadWithDocument(doc);
  EXPECT_EQ(host.exceptions, (std::vector<std::string>{"versioned_v08 PASS", "indented_v08 PASS"}));
  EXPECT_EQ(eng::program::withFragmentPrefix("#version 100\nvoid main() {}"),
            "#version 100\nprecision mediump float;\n precision mediump int;\nvoid main() {}");
  // Elsewhere a #version is not ours to move: the prefix stays in front.
  EXPECT_EQ(eng::program::withVertexPrefix("// #version 100\n").rfind("precision highp float;", 0), 0u);
}

TEST_F(RemoteTest, DefaultDocumentTestsNothing) {
  loadWithDocument("{   \"version\": \"v00\",   \"shaders\": [] }");
  EXPECT_TRUE(host.exceptions.empty());
}

TEST_F(RemoteTest, DocumentsOfAnotherShapeAreSkippedWhole) {
  std::string good = std::string(R"({"name": "good", "vsh": ")") + kGoodVertex + R"(", "fsh": ")" + kGoodFragment +
                     R"("})";
  const std::vector<std::string> documents = {
      "",
      "not json",
      "[1, 2]",
      R"({"version": 7, "shaders": [])" + good + "]}",
      R"({"version": "v1", "shaders": {}})",
      R"({"shaders": [)" + good + "]}",
      R"({"version": "v1", "shaders": [)" + good + R"(, {"name": "x", "vsh": "a"}]})",
      R"({"version": "v1", "shaders": [)" + good + R"(, {"name": 3, "vsh": "a", "fsh": "b"}]})",
      R"({"version": "v1", "shaders": [)" + good + R"(, 5]})",
      R"({"version": "v1", "deep": )" + std::string(100000, '[') + std::string(100000, ']') + R"(, "shaders": [)" +
          good + "]}",
  };
  for (const std::string& doc : documents) {
    SCOPED_TRACE(doc.substr(0, 80));
    host.exceptions.clear();
    eng::LogCapture log;
    loadWithDocument(doc);
    EXPECT_TRUE(host.exceptions.empty()) << host.exceptions.front();
    EXPECT_TRUE(log.containsSubstring("test_shaders_live skipped"));
    EXPECT_EQ(maxValidBlurRadius, 21);
  }
}

TEST_F(RemoteTest, NothingIsTestedWithoutRemoteConfiguration) {
  std::string doc = std::string(R"({"version": "v1", "shaders": [{"name": "good", "vsh": ")") + kGoodVertex +
                    R"(", "fsh": ")" + kGoodFragment + R"("}]})";
  ASSERT_TRUE(rc::initialize());
  rc::setDefaults({{"test_shaders_live", doc}});
  remoteConfigInitialized = false;
  loadShaders();
  EXPECT_TRUE(host.exceptions.empty());
}


// ---------------------------------------------------------------------------
// The search remembered across launches. A "launch" here is
// releaseShaderPrograms() and a load: the process keeps nothing but the file.

class RememberedSearch : public Registry {
 protected:
  void SetUp() override {
    Registry::SetUp();
    eng::config::set("gpu.remember_search", "1");
  }
  // What a load leaves behind that anyone can see.
  struct Outcome {
    std::vector<bool> present;  // every handle of the registry, in load order
    int blur = 0, noise = 0;
    std::vector<float> items;  // snap steps, defaults, bases of the radius items
    std::vector<std::string> exceptions;
    std::vector<std::pair<int, std::string>> dimensions;
    bool operator==(const Outcome& o) const {
      return present == o.present && blur == o.blur && noise == o.noise && items == o.items &&
             exceptions == o.exceptions && dimensions == o.dimensions;
    }
  };
  Outcome launch() {
    releaseShaderPrograms();
    host.exceptions.clear();
    host.dimensions.clear();
    loadShaders();
    Outcome o;
#define GPU_PRESENT(handle, name, producer) o.present.push_back(handle != nullptr);
    GPU_SINGLE_PROGRAMS(GPU_PRESENT)
#undef GPU_PRESENT
    for (int i = 0; i < kMaxBlurRadius; ++i) o.present.push_back(stateFixBlur[i] != nullptr);
    for (int i = 0; i < kMaxBlurRadius; ++i) o.present.push_back(stateAddBlur[i] != nullptr);
    for (int i = 0; i < kMaxNoiseRadius; ++i) o.present.push_back(stateNoise[i] != nullptr);
    o.blur = maxValidBlurRadius;
    o.noise = maxValidNoiseRadius;
    for (FixItems::Item* item : {idFixBlurRadius, idFixMotionLength, idAddBlurRadius, idAddMotionLength, idFixNoiseRadius})
      o.items.insert(o.items.end(), {float(item->snapSteps), item->defaultValue, item->baseValue});
    o.exceptions = host.exceptions;
    o.dimensions = host.dimensions;
    return o;
  }
  static eng::Image picture() {
    return eng::test::makeImage(8, 8, 4, [](int x, int y, uint8_t* p) {
      p[0] = uint8_t(30 * x); p[1] = uint8_t(30 * y); p[2] = uint8_t(200 - 20 * x); p[3] = 255;
    });
  }
  // The lights program and the radius-5 add blur drawn with fixed uniforms.
  static std::vector<eng::Image> drawSome() {
    std::vector<eng::Image> out;
    for (const char* name : {"fl", "hl", "sh", "ex", "br", "gm", "cn"}) stateLights->setFloat(name, 0.7f);
    out.push_back(shadertest::drawProgram(stateLights, picture()));
    stateAddBlur[4]->setFloat("sc", 0.6f);
    stateAddBlur[4]->setFloat("wf", 0.8f);
    stateAddBlur[4]->setFloat("ef", 0.8f);
    stateAddBlur[4]->setVec2("st", 1.0f / 8, 0);
    out.push_back(shadertest::drawProgram(stateAddBlur[4], picture()));
    return out;
  }
  ShaderSearchKey currentKey() {
    ShaderSearch s;
    // The key as the load wrote it; tests change one field at a time.
    EXPECT_EQ(readShaderSearch(shaderSearchPath(), {}, s), ShaderSearchRead::mismatch);
    return s.key;
  }
};

// Every driver the search can meet: the second launch takes everything from
// the file, compiles nothing, and ends exactly where a fresh search ends,
// reports included (the failures with their logs).
TEST_F(RememberedSearch, SecondLaunchEqualsAFreshSearch) {
  for (const char* refuse : {"", "addblur9", "fixblur1", "noise6", "noise1", "lights,copy"}) {
    SCOPED_TRACE(refuse);
    eng::config::set("gl.refuse_programs", refuse);
    std::remove(shaderSearchPath().c_str());
    Outcome fresh = launch();
    EXPECT_FALSE(lastShaderLoadStats().remembered);
    EXPECT_EQ(lastShaderLoadStats().compiled, 15 + 42 + 14);
    ASSERT_TRUE(eng::files::exists(shaderSearchPath()));
    eng::LogCapture log;
    Outcome again = launch();
    EXPECT_TRUE(lastShaderLoadStats().remembered);
    EXPECT_EQ(lastShaderLoadStats().compiled, 0);
    EXPECT_EQ(lastShaderLoadStats().deferred, 15 + 42 + 14);
    EXPECT_TRUE(again == fresh);
    EXPECT_EQ(again.exceptions, fresh.exceptions);
    EXPECT_TRUE(log.containsSubstring("LoadShaders timeTaken: "));
  }
}

// A deferred program compiles at its first draw and draws what the program
// of a fresh search draws, uniforms set before the build included.
TEST_F(RememberedSearch, DeferredProgramsDrawTheSameBytes) {
  launch();
  std::vector<eng::Image> fresh = drawSome();
  launch();
  ASSERT_TRUE(lastShaderLoadStats().remembered);
  EXPECT_FALSE(stateLights->built());
  std::vector<eng::Image> again = drawSome();
  EXPECT_TRUE(stateLights->built());
  EXPECT_FALSE(stateColors->built());  // only what was drawn
  for (size_t i = 0; i < fresh.size(); ++i) EXPECT_EQ(eng::test::compareImages(again[i], fresh[i], 0).maxDiff, 0) << i;
}

// A file that is not exactly ours for this driver and these sources is
// ignored: that launch searches as the first one did and writes it anew.
TEST_F(RememberedSearch, MismatchedOrCorruptFileIsIgnored) {
  launch();
  const ShaderSearchKey key = currentKey();
  ShaderSearch good;
  ASSERT_EQ(readShaderSearch(shaderSearchPath(), key, good), ShaderSearchRead::used);
  const std::string whole = eng::files::readText(shaderSearchPath());
  auto withKey = [&](auto change) {
    ShaderSearch s = good;
    change(s.key);
    writeShaderSearch(shaderSearchPath(), s);
  };
  auto withText = [&](const std::string& text) { eng::files::writeAtomic(shaderSearchPath(), text); };
  const struct { const char* what; std::function<void()> spoil; bool logged; } rows[] = {
      {"another renderer", [&] { withKey([](ShaderSearchKey& k) { k.renderer += "x"; }); }, false},
      {"another version", [&] { withKey([](ShaderSearchKey& k) { k.version = "OpenGL ES 2.0"; }); }, false},
      {"other sources", [&] { withKey([](ShaderSearchKey& k) { k.sources = "0000000000000000"; }); }, false},
      {"other refusals", [&] { withKey([](ShaderSearchKey& k) { k.refused = "noise3"; }); }, false},
      {"empty", [&] { withText(""); }, true},
      {"truncated", [&] { withText(whole.substr(0, whole.size() / 2)); }, true},
      {"not json", [&] { withText("\x01\x02garbage"); }, true},
      {"another format", [&] {
         std::string t = whole;
         t.replace(t.find("\"format\":1"), 10, "\"format\":9");
         withText(t);
       }, true},
      // Counts that the failures do not give: a hand-edited or mixed file.
      {"inconsistent counts", [&] {
         ShaderSearch s = good;
         s.blurRadii = 20;
         writeShaderSearch(shaderSearchPath(), s);
       }, true},
      {"a failure without logs", [&] {
         std::string t = whole;
         t.replace(t.find("\"failures\":[]"), 13, "\"failures\":[{\"name\":\"noise3\"}]");
         withText(t);
       }, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    row.spoil();
    eng::LogCapture log;
    Outcome o = launch();
    EXPECT_FALSE(lastShaderLoadStats().remembered);
    EXPECT_EQ(lastShaderLoadStats().compiled, 15 + 42 + 14);
    EXPECT_EQ(o.blur, 21);
    EXPECT_EQ(o.noise, 21);
    EXPECT_EQ(log.containsSubstring("shader_search.json ignored"), row.logged);
    ShaderSearch rewritten;
    EXPECT_EQ(readShaderSearch(shaderSearchPath(), key, rewritten), ShaderSearchRead::used);
  }
  eng::config::set("gpu.remember_search", "0");
  std::remove(shaderSearchPath().c_str());
  launch();
  EXPECT_FALSE(eng::files::exists(shaderSearchPath()));  // switched off: nothing written
}

// A driver that refuses at first use what it built on an earlier launch:
// the draw is skipped, the failure is reported as a load reports it, the
// file goes, and the next load leaves the handle null.
TEST_F(RememberedSearch, ProgramRefusedAtFirstUse) {
  launch();
  // The file of a driver on which "lights" built, for the setting that will
  // refuse it.
  ShaderSearch s;
  ShaderSearchKey key = currentKey();
  ASSERT_EQ(readShaderSearch(shaderSearchPath(), key, s), ShaderSearchRead::used);
  s.key.refused = "lights";
  writeShaderSearch(shaderSearchPath(), s);
  eng::config::set("gl.refuse_programs", "lights");
  launch();
  ASSERT_TRUE(lastShaderLoadStats().remembered);
  ASSERT_NE(stateLights, nullptr);
  EXPECT_TRUE(host.exceptions.empty());
  EXPECT_EQ(stateLights->program(), 0u);
  ASSERT_EQ(host.exceptions.size(), 1u);
  EXPECT_EQ(host.exceptions[0].rfind("lights FAIL v:", 0), 0u) << host.exceptions[0];
  EXPECT_FALSE(eng::files::exists(shaderSearchPath()));
  host.exceptions.clear();
  loadShaders();
  EXPECT_EQ(stateLights, nullptr);
  ASSERT_EQ(host.exceptions.size(), 1u);
  EXPECT_EQ(host.exceptions[0].rfind("lights FAIL v:", 0), 0u);
}

}  // namespace
