// The shader registry on real GL: the radius searches and the items they
// configure, drivers that refuse programs, the remote test document, the
// program cache across loads and lost contexts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/config.h"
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
    items.clear();
    createMenu(items);
    remoteConfigInitialized = false;
  }
  void TearDown() override {
    // A refused program must not stay cached as refused for later tests.
    eng::config::set("gl.refuse_programs", "");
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
  ASSERT_NE(noiseTexture, nullptr);
  EXPECT_EQ(stateAddNoise->getTexture("texture1"), noiseTexture->id());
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

}  // namespace
