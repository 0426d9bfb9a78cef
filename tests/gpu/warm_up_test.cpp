// The warm-up on real GL: what it lists, that the code it has the driver
// generate is the code the passes ask for later (checked in Mesa's disk
// cache of two child processes), that the worker draws everything on a
// context of its own, stops within one program of being told to and leaves
// no GL object behind, and what a completed warm-up leaves for the next
// launch.
#include "gpu/warm_up.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/config.h"
#include "engine/files.h"
#include "engine/gl.h"
#include "engine/object.h"
#include "gpu/gpu_state.h"
#include "gpu/process_image.h"
#include "gpu/render_passes.h"
#include "gpu/shader_registry.h"
#include "model/catalogue.h"
#include "passes_gl.h"
#include "zoom/pinch_zoom.h"

namespace {

namespace fs = std::filesystem;

class WarmUp : public eng::test::GlTest {
 protected:
  void SetUp() override {
    eng::test::GlTest::SetUp();
    eng::test::useFreshDataDir("warm_up");
    eng::config::set("gpu.remember_search", "0");
    // The load configures the radius items: they must exist.
    items.clear();
    createMenu(items);
  }
  void TearDown() override {
    eng::config::set("gl.refuse_programs", "");
    eng::config::set("gpu.remember_search", "1");
    releaseShaderPrograms();
    items.clear();
    eng::AutoreleasePool::drain();
  }
  FixItems items;
  void loadRefusing(const std::string& names) {
    releaseShaderPrograms();
    eng::config::set("gl.refuse_programs", names);
    loadShaders();
  }
  static std::vector<std::string> namesOf(const std::vector<WarmUpProgram>& programs) {
    std::vector<std::string> names;
    for (const WarmUpProgram& p : programs) names.push_back(p.name);
    return names;
  }
};

// Every program the passes can reach and only those: the same names as the
// registry's drawable handles, under every limit; a plain blur program whose
// build failed is left out once its build was tried.
TEST_F(WarmUp, ListsTheProgramsThePassesCanDraw) {
  for (const char* refuse : {"", "addblur9", "noise6,lights", "addblurplain3"}) {
    SCOPED_TRACE(refuse);
    loadRefusing(refuse);
    std::vector<std::string> before = namesOf(warmUpPrograms());
    std::vector<std::string> registry;
    for (const auto& [name, state] : drawablePrograms()) registry.push_back(name);  // builds the plain forms
    std::vector<std::string> after = namesOf(warmUpPrograms());
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    std::sort(registry.begin(), registry.end());
    EXPECT_EQ(after, registry);
    if (std::string(refuse) == "addblurplain3") {
      EXPECT_EQ(before.size(), after.size() + 1);  // listed until its build failed
      EXPECT_EQ(std::count(after.begin(), after.end(), "addblurplain3"), 0);
    } else {
      EXPECT_EQ(before, after);
    }
  }
  // After the first moves' programs (below), the shortest sources: an
  // interrupted warm-up has drawn the small radii of every family before the
  // large ones.
  loadRefusing("");
  std::vector<std::string> order = namesOf(warmUpPrograms());
  auto at = [&](const std::string& n) { return std::find(order.begin(), order.end(), n) - order.begin(); };
  EXPECT_EQ(order.front(), "fromRGB");
  EXPECT_LT(at("lights"), at("fixblurplain1"));
  EXPECT_LT(at("colors"), at("fixblurplain1"));
  EXPECT_LT(at("fixblurplain1"), at("fixblurplain2"));
  EXPECT_LT(at("addblurplain4"), at("addblur4"));
  EXPECT_LT(at("fixblur5"), at("fixblur6"));
  EXPECT_LT(at("noise3"), at("addblur5"));
  EXPECT_LT(at("addblur7"), at("noise14"));
  EXPECT_EQ(order.back(), "addblur21");
}

// What the first move of any slider draws, either way from its default with
// the others at theirs (the first release in a new installation), comes
// first, and nothing else does; the other single programs then come before
// those with a radius.
TEST_F(WarmUp, ProgramsOfTheFirstMovesComeFirst) {
  loadRefusing("");
  eng::Image input = passes_gl::asymmetricImage(66, 42);
  ProcessImage* pi = ProcessImage::create(&input, false);
  ASSERT_NE(pi, nullptr);
  std::vector<std::string> firstMoves;
  const std::vector<std::pair<std::string, eng::ProgramState*>> drawable = drawablePrograms();
  for (FixItems::Item* item : pi->fixItems->items) {
    if (!item->primary) continue;
    for (float delta : {-0.3f, 0.3f}) {
      const float value = std::clamp(item->defaultValue + delta, 0.0f, 1.0f);
      if (value == item->defaultValue) continue;
      pi->resetState();
      item->value = value;
      resetPassStats();
      pi->execute();
      for (eng::ProgramState* state : passPrograms()) {
        auto it = std::find_if(drawable.begin(), drawable.end(), [&](const auto& d) { return d.second == state; });
        ASSERT_NE(it, drawable.end()) << item->id << " drew a program the warm-up does not list";
        if (std::find(firstMoves.begin(), firstMoves.end(), it->first) == firstMoves.end())
          firstMoves.push_back(it->first);
      }
    }
  }
  pi->resetState();
  ProcessImage::clean();
  destroyPinchZoom();

  const std::vector<WarmUpProgram> listed = warmUpPrograms();
  ASSERT_GT(listed.size(), firstMoves.size());
  std::vector<std::string> ahead;
  for (size_t i = 0; i < firstMoves.size(); ++i) ahead.push_back(listed[i].name);
  std::sort(ahead.begin(), ahead.end());
  std::sort(firstMoves.begin(), firstMoves.end());
  EXPECT_EQ(ahead, firstMoves);
  EXPECT_GE(firstMoves.size(), 20u);  // every family draws some
  bool radius = false;
  for (size_t i = firstMoves.size(); i < listed.size(); ++i) {
    EXPECT_FALSE(radius && listed[i].radius == 0) << listed[i].name << " comes after a program with a radius";
    radius = radius || listed[i].radius != 0;
  }
}

// The worker, sharing the GL thread's objects so that a name it forgot
// would still be counted here: every program drawn in order and built, on a
// thread at the lowest priority, and nothing left in the share group.
TEST_F(WarmUp, WorkerDrawsEveryProgramAndLeavesNoObject) {
  loadRefusing("fixblur4,noise3");
  std::vector<WarmUpProgram> programs = warmUpPrograms();
  ASSERT_EQ(programs.size(), 15u + 2 + 4 * 3 + 2);
  const int live = eng::test::liveGlObjects();
  std::vector<std::string> built;
  std::atomic<int> nice{-100}, policy{-1};
  BackgroundWarmUp worker;
  BackgroundWarmUp::Options options;
  options.shareObjects = true;
  options.onDrawn = [&](const std::string& name, bool ok) {
    if (ok) built.push_back(name);
    if (built.size() == 1) {
      nice = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
      policy = sched_getscheduler(0);
    }
  };
  ASSERT_TRUE(worker.start(programs, options));
  EXPECT_FALSE(worker.start(programs, options));  // one worker at a time
  worker.wait();
  EXPECT_TRUE(worker.done());
  EXPECT_EQ(worker.drawnNames(), namesOf(programs));
  EXPECT_EQ(built, namesOf(programs));
  EXPECT_EQ(nice.load(), 19);
  EXPECT_EQ(policy.load(), SCHED_IDLE);
  EXPECT_EQ(eng::test::liveGlObjects(), live);
  EXPECT_TRUE(surface()->valid());  // the GL thread's context is still its own
}

// Told to stop while it draws, the worker finishes at most the program it
// is on, reports the warm-up incomplete, and still leaves nothing behind,
// in a sharing and in a context of its own.
TEST_F(WarmUp, StopsWithinOneProgramOfBeingTold) {
  loadRefusing("");
  std::vector<WarmUpProgram> singles = warmUpPrograms();
  singles.resize(15);
  std::vector<WarmUpProgram> programs;
  for (int i = 0; i < 4; ++i) programs.insert(programs.end(), singles.begin(), singles.end());
  for (bool share : {true, false}) {
    SCOPED_TRACE(share);
    const int live = eng::test::liveGlObjects();
    std::promise<void> third;
    BackgroundWarmUp worker;
    BackgroundWarmUp::Options options;
    options.shareObjects = share;
    options.lowestPriority = false;
    options.onDrawn = [&, n = 0](const std::string&, bool) mutable {
      if (++n == 3) third.set_value();
    };
    ASSERT_TRUE(worker.start(programs, options));
    third.get_future().wait();
    worker.requestStop();
    const int told = worker.drawn();
    worker.stop();
    EXPECT_GE(worker.drawn(), 3);
    EXPECT_LE(worker.drawn(), told + 1);
    EXPECT_LT(worker.drawn(), int(programs.size()));
    EXPECT_FALSE(worker.completed());
    EXPECT_EQ(eng::test::liveGlObjects(), live);
  }
}

// A program the driver refuses is drawn as nothing and counted as not
// built; the others still are.
TEST_F(WarmUp, CanvasReportsWhatDidNotBuild) {
  loadRefusing("");
  std::vector<WarmUpProgram> programs = warmUpPrograms();
  programs.resize(3);
  eng::config::set("gl.refuse_programs", programs[1].name);
  WarmUpCanvas canvas;
  ASSERT_TRUE(canvas.ok());
  EXPECT_TRUE(canvas.draw(programs[0]));
  EXPECT_FALSE(canvas.draw(programs[1]));
  EXPECT_TRUE(canvas.draw(programs[2]));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// What a completed warm-up leaves for the next launch: a marker keyed by
// the registry and the driver's cache directory.
TEST_F(WarmUp, CompletedWarmUpIsRememberedForThisRegistryAndCache) {
  const std::string cacheDir = eng::test::freshDir("warm_up_cache");
  auto env = [](const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  };
  const char* savedDir = std::getenv("MESA_SHADER_CACHE_DIR");
  const std::string saved = savedDir ? savedDir : "";
  env("MESA_SHADER_CACHE_DIR", cacheDir.c_str());
  loadRefusing("");
  EXPECT_TRUE(warmUpNeeded());
  rememberWarmUpCompleted();
  EXPECT_FALSE(warmUpNeeded());
  const struct {
    const char* name;
    std::function<void()> change, undo;
    bool needed;
  } rows[] = {
      {"same registry, same cache", [] {}, [] {}, false},
      {"another registry key", [&] { loadRefusing("noise9"); }, [&] { loadRefusing(""); }, true},
      {"another cache directory", [&] { env("MESA_SHADER_CACHE_DIR", (cacheDir + "other").c_str()); },
       [&] { env("MESA_SHADER_CACHE_DIR", cacheDir.c_str()); }, true},
      {"cache directory removed", [&] { fs::remove_all(cacheDir); }, [&] { fs::create_directories(cacheDir); },
       true},
      {"marker damaged", [] { eng::files::writeAtomic(eng::files::dataDir() + "shader_warm_up.txt", "x"); },
       [] { rememberWarmUpCompleted(); }, true},
      // Nothing drawn ahead is kept: no warm-up at all.
      {"disk cache disabled", [&] { env("MESA_SHADER_CACHE_DISABLE", "true"); },
       [&] { env("MESA_SHADER_CACHE_DISABLE", nullptr); }, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.change();
    EXPECT_EQ(warmUpNeeded(), row.needed);
    row.undo();
    EXPECT_FALSE(warmUpNeeded());
  }
  env("MESA_SHADER_CACHE_DIR", saved.empty() ? nullptr : saved.c_str());
}

// The editor's use: nothing before the photo has been on screen for a
// frame; a busy frame stops the worker; the next idle frames start it again
// with what is left; once everything is drawn it is remembered and the next
// editor starts nothing.
TEST_F(WarmUp, IdleWarmUpStartsWhenIdleResumesAndIsRemembered) {
  const std::string cacheDir = eng::test::freshDir("idle_warm_up_cache");
  const char* savedDir = std::getenv("MESA_SHADER_CACHE_DIR");
  const std::string saved = savedDir ? savedDir : "";
  setenv("MESA_SHADER_CACHE_DIR", cacheDir.c_str(), 1);
  loadRefusing("fixblur3,noise2");
  const size_t total = warmUpPrograms().size();
  {
    IdleWarmUp idle;
    std::promise<void> second;
    idle.options.lowestPriority = false;
    idle.options.onDrawn = [&, n = 0](const std::string&, bool) mutable {
      if (++n == 2) second.set_value();
    };
    idle.frame(true);
    EXPECT_FALSE(idle.running());
    idle.frame(true);
    ASSERT_TRUE(idle.running());
    second.get_future().wait();
    idle.frame(false);  // a slider is held
    while (idle.running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    idle.frame(false);  // collects what the stopped worker drew
    const int first = idle.drawn();
    EXPECT_GE(first, 2);
    EXPECT_LT(first, int(total));
    EXPECT_FALSE(idle.finished());
    idle.options.onDrawn = nullptr;
    idle.frame(true);
    idle.frame(true);
    ASSERT_TRUE(idle.running());
    while (idle.running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    idle.frame(true);
    EXPECT_TRUE(idle.finished());
    EXPECT_EQ(idle.drawn(), int(total));  // nothing twice
  }
  EXPECT_FALSE(warmUpNeeded());
  IdleWarmUp next;
  next.frame(true);
  next.frame(true);
  EXPECT_FALSE(next.running());
  EXPECT_TRUE(next.finished());
  if (saved.empty()) unsetenv("MESA_SHADER_CACHE_DIR");
  else setenv("MESA_SHADER_CACHE_DIR", saved.c_str(), 1);
}

// ---------------------------------------------------------------------------
// The code the warm-up has generated is the code the passes ask for: a child
// process warms up into an empty driver cache, a second one runs every
// family's passes on the same cache, and the second adds nothing to it. A
// draw state of the canvas that differs from a pass's (another picture
// format, blending, a sampler on the wrong unit) makes the driver generate
// and store another variant.

constexpr const char* kChildEnv = "ORVELLA_WARM_UP_CHILD";
// Two blur radii and two median radii: every family draws, cheaply.
constexpr const char* kChildRefuse = "fixblur3,noise3";

int runChild(const std::string& mode, const std::string& cacheDir) {
  pid_t pid = fork();
  if (pid == 0) {
    // Its report is its exit status; its failures still show on stderr.
    if (FILE* null = std::fopen("/dev/null", "w")) dup2(fileno(null), STDOUT_FILENO);
    setenv(kChildEnv, mode.c_str(), 1);
    setenv("MESA_SHADER_CACHE_DIR", cacheDir.c_str(), 1);
    unsetenv("MESA_GLSL_CACHE_DIR");
    const std::string self = fs::read_symlink("/proc/self/exe");
    execl(self.c_str(), self.c_str(), "--gtest_filter=WarmUpChild.DISABLED_Run", "--gtest_also_run_disabled_tests",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WarmUpChild, DISABLED_Run) {
  const char* mode = std::getenv(kChildEnv);
  ASSERT_NE(mode, nullptr);
  ASSERT_TRUE(passes_gl::ensureContext());
  eng::test::useFreshDataDir("warm_up_child");
  eng::config::set("gpu.remember_search", "0");
  eng::config::set("gl.refuse_programs", kChildRefuse);
  if (std::string(mode) == "warm") {
    loadShaders();
    ASSERT_EQ(maxValidBlurRadius, 2);
    {
      WarmUpCanvas canvas;
      for (const WarmUpProgram& p : warmUpPrograms()) EXPECT_TRUE(canvas.draw(p)) << p.name;
    }
    EXPECT_TRUE(warmUpEngineDraws());
  } else {
    // Not a power of two on either side, as photos are: the driver's code
    // for a picture depends on it.
    eng::Image input = passes_gl::asymmetricImage(66, 42);
    ProcessImage* pi = ProcessImage::create(&input, false);
    ASSERT_NE(pi, nullptr);
    ASSERT_EQ(maxValidBlurRadius, 2);
    const bool detail = std::string(mode) == "detail";
    if (std::string(mode) == "full size") {
      // A pointwise look saved at full size, in tiles whose sides are powers
      // of two, as a large photo's are.
      for (FixItems::Item** item : {&idExposure, &idSaturation, &idTemperature, &idCyanRed, &idHue})
        (*item)->value = 0.7f;
      std::unique_ptr<eng::Image> full(pi->renderFullSize(input, 32));
      ASSERT_NE(full, nullptr);
    }
    struct Row { FixItems::Item** item; float value; };
    const std::vector<Row> families = {
        {&idExposure, 0.8f}, {&idSaturation, 0.8f}, {&idTemperature, 0.8f}, {&idAddNoise, 0.5f},
        {&idAddBlur, 0.6f}, {&idAddMotionBlur, 0.6f}, {&idFixMotionBlur, 0.6f}, {&idFixBlur, 0.6f},
        {&idDetails, 0.2f}, {&idFocus, 0.2f}, {&idFixNoise, 0.7f}, {&idFixColorNoise, 0.6f},
        {&idFixDetailsNoise, 0.6f}, {&idRemoveBlurNoise, 0.6f},
    };
    // The families that build the detail-layer cache.
    const std::vector<Row> detailFamilies = {{&idDetails, 0.8f}, {&idRemoveBlur, 0.7f}, {&idFocus, 0.8f}};
    // The editor's frames leave dithering off, the command line leaves GL's
    // default (on): the passes draw the same code after either.
    for (GLboolean dither : {GL_TRUE, GL_FALSE}) {
      if (dither) glEnable(GL_DITHER);
      else glDisable(GL_DITHER);
      for (const Row& row : detail ? detailFamilies : std::string(mode) == "passes" ? families : std::vector<Row>()) {
        pi->resetState();
        (*row.item)->value = row.value;
        pi->execute();
      }
    }

    ProcessImage::clean();
    destroyPinchZoom();
  }
  glFinish();
  // The driver writes its cache on a thread of its own; terminating the
  // display waits for it.
  EGLDisplay display = eglGetCurrentDisplay();
  eng::test::HeadlessGl::shared().release();
  eglTerminate(display);
}

TEST(WarmUpDriverCache, PassesFindEveryVariantTheWarmUpMade) {
  if (std::getenv(kChildEnv)) GTEST_SKIP();
  const std::string cacheDir = eng::test::freshDir("warm_up_driver_cache");
  ASSERT_EQ(runChild("warm", cacheDir), 0);
  const size_t warmed = eng::test::driverCacheEntries(cacheDir);
  ASSERT_GT(warmed, 25u);  // at least one entry for each program drawn
  ASSERT_EQ(runChild("passes", cacheDir), 0);
  EXPECT_EQ(eng::test::driverCacheEntries(cacheDir), warmed);
  // The full-size render reads its tiles nearest-filtered, sides a power of
  // two: the canvas's tiles give the driver the code of three of the five
  // programs it draws (without them it makes all five); for two (lights and
  // one colour-layout change) it makes its own in a draw state we have not
  // found, which the engine's own small render gives.
  ASSERT_EQ(runChild("full size", cacheDir), 0);
  const size_t afterFullSize = eng::test::driverCacheEntries(cacheDir);
  EXPECT_EQ(afterFullSize, warmed);
  // The detail-layer cache draws one pass in a state no single draw of a
  // program gives (one entry more, also when every program is drawn through
  // the passes' own code first); a program it uses that the warm-up missed
  // would add at least two.
  ASSERT_EQ(runChild("detail", cacheDir), 0);
  EXPECT_LE(eng::test::driverCacheEntries(cacheDir), afterFullSize + 1);
}

}  // namespace
