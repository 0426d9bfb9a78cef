/*
 * Runs the application delegate through launch, background, foreground and resize on the shared
 * stage, and checks what reaches the view, the scene and the host. Calls to the host are caught by
 * handlers that record() registers, which turn a call into a line of text in calls for callsOf()
 * to filter. Launch tests that need a new view go through launchFresh() and find the splash with
 * rootLayer(), while lifecycle tests run a counting ProbeLayer instead. The stage, host methods
 * and config belong to the process and not to the fixture, so SetUp and TearDown put them back to
 * a known state.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bridge/host_call.h"
#include "engine/clock.h"
#include "engine/config.h"
#include "engine/device.h"
#include "engine/host_methods.h"
#include "engine/log.h"
#include "engine/stage.h"
#include "engine/user_defaults.h"
#include "engine/view.h"
#include "gpu/gpu_state.h"
#include "services/remote_config.h"
#include "settings/settings.h"
#include "shell/app.h"
#include "tests/support/gl_test.h"
#include "widgets/kvt_layer.h"
#include "widgets/kvt_splash.h"

namespace {

const char* const kEmptyShaderTests = "{   \"version\": \"v00\",   \"shaders\": [] }";

// Stands in for the editor's root layer: counts what it is told.
class ProbeLayer : public KVTLayer {
 public:
  static ProbeLayer* create() {
    auto* p = new ProbeLayer();
    p->init();
    p->autorelease();
    return p;
  }
  // The base class runs first, so the size stored is the one the layer has after its own handling.
  void onScreenSizeChange() override {
    KVTLayer::onScreenSizeChange();
    sizes.push_back(contentSize());
  }
  void onForeground() override { ++foregrounds; }
  void onBackground() override { ++backgrounds; }
  std::vector<eng::Size> sizes;
  int foregrounds = 0, backgrounds = 0;
};

class AppTest : public eng::test::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    // A skip raised inside GlTest::SetUp returns only from that function, so it has to be checked
    // here before anything else is set up.
    if (IsSkipped()) return;
    dataDir = eng::test::useFreshDataDir("shell_app");
    eng::config::set("device.dpi", "480");
    eng::config::set("services.remote_config_fail", "0");
    services::remote_config::resetForTests();
    // This global keeps its value between tests, and a leftover true would hide a launch that
    // failed to set it.
    remoteConfigInitialized = false;
    eng::Stage::instance().reset();
    eng::Stage::instance().startLoop();
    record("gai_dimension", "(ILjava/lang/String;)V");
    record("gai_exception", "(Ljava/lang/String;)V");
    record("gai_dispatch", "()V");
    record("restartActivity", "()V");
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when SetUp skipped the test, so the same check is needed
    // here.
    if (IsSkipped()) return;
    // The handlers capture this, so they must be gone before the fixture object is destroyed.
    eng::HostMethods::instance().clear();
    eng::config::set("services.remote_config_fail", "0");
    eng::Stage::instance().reset();
    eng::Stage::instance().startLoop();
  }

  // The signature is in JNI form: (ILjava/lang/String;)V takes an int and a string and returns
  // nothing. The handler joins the name and arguments with spaces, so dimension 9 with the text 0
  // becomes "gai_dimension 9 0".
  void record(const std::string& name, const std::string& signature) {
    eng::HostMethods::instance().add(bridge::kHostClass, name, signature,
                                     [this, name](const std::vector<eng::HostValue>& args) {
                                       std::string call = name;
                                       for (const auto& a : args) {
                                         // An argument that is neither a string nor an int adds
                                         // nothing to the text, so a test would not see it.
                                         if (auto s = std::get_if<std::string>(&a)) call += " " + *s;
                                         else if (auto i = std::get_if<int>(&a)) call += " " + std::to_string(*i);
                                       }
                                       calls.push_back(call);
                                       return eng::HostValue{};
                                     });
  }
  // A call matches by its whole name, alone or followed by a space, so asking for gai_dim would
  // not return "gai_dimension 9 0". Arrival order is kept, which the launch report test relies on.
  std::vector<std::string> callsOf(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c == name || c.rfind(name + " ", 0) == 0) out.push_back(c);
    return out;
  }
  // Launch as a host with no view yet.
  void launchFresh() {
    eng::Stage::instance().setView(nullptr);
    ASSERT_TRUE(app.applicationDidFinishLaunching());
  }
  KVTLayer* rootLayer() {
    eng::Scene* s = eng::Stage::instance().runningScene();
    // The result is null when no scene is running, when no child has that name, or when the child
    // is of another type.
    return s ? dynamic_cast<KVTLayer*>(s->childByName("KVTLayer")) : nullptr;
  }
  // The editor stand-in as the running scene's root layer.
  ProbeLayer* runProbe() {
    eng::Scene* s = eng::Scene::create();
    ProbeLayer* p = ProbeLayer::create();
    s->addChild(p);
    eng::Stage::instance().runScene(s);
    return p;
  }

  AppDelegate app;
  std::string dataDir;
  std::vector<std::string> calls;
};

TEST_F(AppTest, ContextAttributes) {
  eng::ContextAttributes a = app.initGLContextAttrs();
  EXPECT_EQ((std::vector<int>{a.red, a.green, a.blue, a.alpha, a.depth, a.stencil}),
            (std::vector<int>{8, 8, 8, 8, 24, 8}));
}

TEST_F(AppTest, FirstLaunch) {
  eng::LogCapture log;
  launchFresh();
  auto& stage = eng::Stage::instance();
  ASSERT_NE(stage.view(), nullptr);
  EXPECT_EQ(stage.view()->name(), "OrvellaCore");
  EXPECT_EQ(stage.view()->frameSize(), eng::Size(640, 480));
  EXPECT_EQ(stage.view()->designResolution(), stage.view()->frameSize());
  EXPECT_EQ(stage.view()->policy(), eng::ResolutionPolicy::ShowAll);
  EXPECT_EQ(stage.view()->contentScaleFactor(), 1.0f);
  EXPECT_DOUBLE_EQ(stage.frameInterval(), 1.0 / 60);

  EXPECT_TRUE(remoteConfigInitialized);
  EXPECT_TRUE(log.contains("Firebase RemoteConfig initialized"));
  EXPECT_EQ(services::remote_config::getLong("cache_expiration_in_seconds"), 3600);
  for (const char* key : {"test_shaders_default", "test_shaders_debug", "test_shaders_live"})
    EXPECT_EQ(services::remote_config::getString(key), kEmptyShaderTests) << key;

  auto* splash = dynamic_cast<KVTSplashScene*>(rootLayer());
  ASSERT_NE(splash, nullptr);
  EXPECT_EQ(splash->pictureName, "logo.png");
  EXPECT_EQ(splash->caption, settings::makerAddress());
  EXPECT_EQ(splash->nextScene, nullptr);
  EXPECT_FLOAT_EQ(splash->delay, 0.01f);
  EXPECT_EQ(splash->backgroundColour, eng::Color4(0, 0, 0, 255));
  // A refused remote config is reported as an exception, so a normal launch must leave this list
  // empty.
  EXPECT_TRUE(callsOf("gai_exception").empty());
}

// Dimensions 3, 4, 5, 13, 9, 10 in this order, with first-launch values.
TEST_F(AppTest, LaunchReport) {
  eng::LogCapture log;
  launchFresh();
  std::vector<std::string> dims = callsOf("gai_dimension");
  // Fatal, because the indexing below would run past the end of a shorter list.
  ASSERT_EQ(dims.size(), 6u);
  // The id is made during the launch, so the expected value is read back from the store.
  std::string uuid = eng::UserDefaults::instance().getString("install_uuid");
  ASSERT_EQ(uuid.size(), 20u);
  EXPECT_EQ(dims[0], "gai_dimension 3 " + eng::device::glValue("gl.max_texture_size"));
  EXPECT_EQ(dims[1], "gai_dimension 4 " + eng::device::glValue("gl.renderer"));
  EXPECT_EQ(dims[2], "gai_dimension 5 " + eng::device::glValue("gl.vendor"));
  EXPECT_EQ(dims[3], "gai_dimension 13 " + uuid);
  EXPECT_EQ(dims[4], "gai_dimension 9 0");
  EXPECT_EQ(dims[5], "gai_dimension 10 0");
  // Without this, an empty renderer on both sides of the comparison above would pass.
  EXPECT_FALSE(eng::device::glValue("gl.renderer").empty());
  EXPECT_TRUE(log.contains("installUuid: " + uuid));
  EXPECT_TRUE(log.contains("Launch daysSinceInstallation: 0"));
  EXPECT_TRUE(log.contains("Launch savedImagesCount: 0"));
}

TEST_F(AppTest, RemoteConfigUnavailable) {
  eng::config::set("services.remote_config_fail", "1");
  eng::LogCapture log;
  launchFresh();
  EXPECT_FALSE(remoteConfigInitialized);
  EXPECT_EQ(log.count("Skipped Firebase RemoteConfig initialization"), 1);
  EXPECT_EQ(callsOf("gai_exception"),
            std::vector<std::string>{"gai_exception Skipped Firebase RemoteConfig initialization"});
  // The failure costs only remote config: the launch still sends its dimensions and still shows
  // the splash.
  EXPECT_EQ(callsOf("gai_dimension").size(), 6u);
  EXPECT_NE(dynamic_cast<KVTSplashScene*>(rootLayer()), nullptr);
}

// What the server holds arrives with the fetch the launch starts, and is
// active only from the next activation on.
TEST_F(AppTest, FetchIsStartedAndNotAwaited) {
  {
    // The inner block closes the stream, so the document is written out before the launch starts
    // its fetch.
    std::ofstream server(services::remote_config::serverPath());
    server << R"({"cache_expiration_in_seconds": "120"})";
  }
  launchFresh();
  // This holds whether or not the fetch has finished by now, since a finished fetch changes
  // nothing until it is activated.
  EXPECT_EQ(services::remote_config::getLong("cache_expiration_in_seconds"), 3600);
  services::remote_config::waitForFetch();
  EXPECT_TRUE(services::remote_config::activateFetched());
  EXPECT_EQ(services::remote_config::getLong("cache_expiration_in_seconds"), 120);
}

TEST_F(AppTest, ExistingViewIsReused) {
  auto view = std::make_unique<eng::View>("kept by the host");
  view->setFrameSize(640, 480);
  // Taken before the move, after which view is null and the stage owns the object.
  eng::View* kept = view.get();
  eng::Stage::instance().setView(std::move(view));
  ASSERT_TRUE(app.applicationDidFinishLaunching());
  EXPECT_EQ(eng::Stage::instance().view(), kept);
  EXPECT_EQ(kept->designResolution(), eng::Size(640, 480));
}

// ------------------------------------------------------------- lifecycle

TEST_F(AppTest, BackgroundAndHealthyForeground) {
  ProbeLayer* probe = runProbe();
  app.applicationDidEnterBackground();
  EXPECT_FALSE(eng::Stage::instance().loopRunning());
  EXPECT_EQ(probe->backgrounds, 1);
  app.applicationWillEnterForeground();
  EXPECT_TRUE(eng::Stage::instance().loopRunning());
  EXPECT_EQ(probe->foregrounds, 1);
  EXPECT_TRUE(callsOf("restartActivity").empty());
  EXPECT_EQ(callsOf("gai_dispatch").size(), 2u);
}

TEST_F(AppTest, ForegroundAfterContextLossAsksForARestart) {
  ProbeLayer* probe = runProbe();
  app.applicationDidEnterBackground();
  eng::Stage::instance().contextLost();
  // The stage is told of the loss and the surface loses its context as well, so the return to the
  // foreground meets a context that is gone.
  surface()->loseContext();
  eng::LogCapture log;
  app.applicationWillEnterForeground();
  EXPECT_EQ(callsOf("restartActivity").size(), 1u);
  EXPECT_EQ(log.count("appForegrnd restartActivity"), 1);
  std::vector<std::string> ex = callsOf("gai_exception");
  ASSERT_FALSE(ex.empty());
  // Only the last entry is compared, which leaves room for other exceptions reported earlier in
  // the test.
  EXPECT_EQ(ex.back(), "gai_exception appForegrnd restartActivity");
  EXPECT_EQ(probe->foregrounds, 1);
  // The host's restart: a new context for the tests after this one.
  ASSERT_TRUE(gl().loseAndRecreate());
  gl().installOnStage();
}

TEST_F(AppTest, SizeChangesApplyNextFrameInArrivalOrder) {
  ProbeLayer* probe = runProbe();
  // Running the scene may already have reported a size, and only the three changes below should
  // count.
  probe->sizes.clear();
  app.applicationScreenSizeChanged(480, 640);
  app.applicationScreenSizeChanged(800, 600);
  app.applicationScreenSizeChanged(600, 800);
  EXPECT_TRUE(probe->sizes.empty());
  EXPECT_EQ(eng::Stage::instance().view()->frameSize(), eng::Size(640, 480));
  eng::Stage::instance().frame(1.0f / 60);
  // Three entries and not one: changes waiting for the same frame are not merged, and the layer
  // sees each size while it is the current one.
  EXPECT_EQ(probe->sizes, (std::vector<eng::Size>{{480, 640}, {800, 600}, {600, 800}}));
  EXPECT_EQ(eng::Stage::instance().view()->frameSize(), eng::Size(600, 800));
  EXPECT_EQ(eng::Stage::instance().view()->designResolution(), eng::Size(600, 800));
  EXPECT_EQ(probe->contentSize(), eng::Size(600, 800));
}

// A scene without a root layer (a transition, a plain scene) is skipped.
TEST_F(AppTest, NotificationsWithoutARootLayer) {
  eng::Stage::instance().runScene(eng::Scene::create());
  app.applicationDidEnterBackground();
  app.applicationWillEnterForeground();
  app.applicationScreenSizeChanged(700, 500);
  eng::Stage::instance().frame(1.0f / 60);
  // The view takes the new size even though there is no root layer to be told.
  EXPECT_EQ(eng::Stage::instance().view()->frameSize(), eng::Size(700, 500));
  EXPECT_TRUE(callsOf("restartActivity").empty());
}

}  // namespace
