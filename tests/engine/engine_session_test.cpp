// Engine sessions: what shutdown() takes down, in which order, and that a
// session after it starts from nothing and works like the first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/actions.h"
#include "engine/clock.h"
#include "engine/config.h"
#include "engine/context.h"
#include "engine/device.h"
#include "engine/files.h"
#include "engine/font.h"
#include "engine/gl.h"
#include "engine/host_methods.h"
#include "engine/log.h"
#include "engine/node.h"
#include "engine/object.h"
#include "engine/sprite.h"
#include "engine/stage.h"
#include "engine/texture.h"
#include "engine/timers.h"
#include "engine/touch.h"
#include "engine/user_defaults.h"
#include "tests/support/engine_session.h"
#include "tests/support/gl_test.h"

namespace {

using eng::Stage;

// Records what happens to it in a list that outlives it.
class Probe : public eng::Node {
 public:
  static Probe* create(std::vector<std::string>* events) {
    auto* p = new Probe();
    p->events_ = events;
    p->autorelease();
    return p;
  }
  ~Probe() override { events_->push_back("destroyed"); }
  void onExit() override {
    events_->push_back("exit");
    Node::onExit();
  }

 private:
  std::vector<std::string>* events_ = nullptr;
};

class EngineSession : public ::testing::Test {
 protected:
  void TearDown() override { eng::test::restartEngine(); }
};

TEST_F(EngineSession, ShutdownEndsTheScenesBeforeTheirTimersActionsAndListeners) {
  std::vector<std::string> events;  // declared first: outlives every probe
  bool timerRan = false, taskRan = false;
  eng::Scene* scene = eng::Scene::create();
  Probe* probe = Probe::create(&events);
  scene->addChild(probe);
  Stage::instance().runScene(scene);
  probe->scheduleOnce([&](float) { timerRan = true; }, 0.5f, "late");
  probe->runAction(eng::delay(10));
  auto* listener = eng::TouchListener::create();
  listener->onBegan = [](eng::Touch*) { return true; };
  eng::TouchRouter::instance().addWithNode(listener, probe);
  // An action that holds the last reference of a node: deleting the action
  // is what frees it.
  Probe* held = Probe::create(&events);
  eng::Ref<Probe> keep(held);
  probe->runAction(eng::sequence({eng::delay(10), eng::callFunc([keep] {})}));
  keep.reset();
  Stage::instance().runOnGlThread([&] { taskRan = true; });
  Stage::instance().frame(0.1f);
  ASSERT_EQ(eng::TouchRouter::instance().listenerCount(), 1u);

  eng::shutdown();
  // The scene left (onExit) while its node was alive, then both nodes went.
  EXPECT_EQ(events, (std::vector<std::string>{"exit", "destroyed", "destroyed"}));
  EXPECT_FALSE(eng::isSetUp());

  eng::setup();
  Stage& stage = Stage::instance();
  EXPECT_EQ(stage.runningScene(), nullptr);
  EXPECT_EQ(stage.frameCount(), 0u);
  EXPECT_EQ(stage.pendingGlTasks(), 0u);
  EXPECT_EQ(eng::Timers::instance().pendingCount(), 0);
  EXPECT_EQ(eng::TouchRouter::instance().listenerCount(), 0u);
  EXPECT_EQ(eng::AutoreleasePool::pending(), 0);
  stage.frame(1.0f);
  EXPECT_FALSE(timerRan);
  EXPECT_TRUE(taskRan);  // it ran in the first frame, before the session ended
}

TEST_F(EngineSession, NothingSetInOneSessionIsSeenInTheNext) {
  const std::string dataDir = eng::test::freshDir("session-defaults");
  eng::config::set("data.dir", dataDir);
  eng::config::set("session.test", "1");
  eng::clock::useVirtual(true);
  eng::files::setSearchPaths({"/nonexistent-assets"});
  eng::HostMethods::instance().add("a/B", "m", "()V", [](const std::vector<eng::HostValue>&) {
    return eng::HostValue();
  });
  eng::device::setUrlOpener([](const std::string&) {});
  eng::TextStyle style;
  eng::font::measure("Session", style);
  ASSERT_GT(eng::font::cachedGlyphs(), 0u);
  eng::UserDefaults::instance().setInt("sessionKey", 7);

  eng::shutdown();
  eng::setup();
  EXPECT_FALSE(eng::config::has("session.test"));
  EXPECT_FALSE(eng::clock::isVirtual());
  EXPECT_NE(eng::files::searchPaths(), std::vector<std::string>{"/nonexistent-assets/"});
  EXPECT_EQ(eng::HostMethods::instance().find("a/B", "m", "()V"), nullptr);
  EXPECT_FALSE(eng::device::openURL("https://example.com/"));
  EXPECT_EQ(eng::font::cachedGlyphs(), 0u);
  // What was written to disk is there again, read afresh.
  eng::config::set("data.dir", dataDir);
  EXPECT_EQ(eng::UserDefaults::instance().getInt("sessionKey"), 7);
}

TEST_F(EngineSession, SetupKeepsARunningSessionAndUseAfterShutdownStartsOne) {
  ASSERT_TRUE(eng::isSetUp());
  eng::config::set("session.kept", "yes");
  EXPECT_FALSE(eng::setup());
  EXPECT_EQ(eng::config::getString("session.kept"), "yes");

  eng::shutdown();
  eng::shutdown();  // a second one has nothing to do
  unsigned before = eng::sessionCount();
  EXPECT_FALSE(eng::config::has("session.kept"));  // a use makes a fresh session
  EXPECT_TRUE(eng::isSetUp());
  EXPECT_EQ(eng::sessionCount(), before + 1);
}

// GL names alive in the current context, among the first few thousand.
int liveNames(GLboolean (*isName)(GLuint)) {
  int n = 0;
  for (GLuint id = 1; id < 4096; ++id) n += isName(id) == GL_TRUE;
  return n;
}

class EngineSessionGl : public eng::test::GlTest {
 protected:
  // Each test counts what its own session made: it starts on a fresh one.
  void SetUp() override {
    eng::test::restartEngine();
    GlTest::SetUp();
  }
  void TearDown() override { eng::test::restartEngine(); }

  // A 64 x 48 picture drawn as a sprite at the centre of the window.
  eng::Image drawSprite(const std::string& picture) {
    eng::Scene* scene = eng::Scene::create();
    eng::Sprite* sprite = eng::Sprite::create(picture);
    EXPECT_TRUE(sprite);
    if (!sprite) return {};
    sprite->setAnchorPoint({0.5f, 0.5f});
    sprite->setPosition({320, 240});
    scene->addChild(sprite);
    Stage::instance().runScene(scene);
    Stage::instance().frame(1.0f / 60);
    return gl().capture();
  }
};

TEST_F(EngineSessionGl, ShutdownDeletesTheSessionsTexturesAndProgramsInTheCurrentContext) {
  std::string dir = eng::test::freshDir("session-textures");
  ASSERT_TRUE(eng::test::asymmetricImage(64, 48).saveToFile(dir + "cached.png", false));
  drawSprite(dir + "cached.png");  // builds the sprite programs too
  GLuint cached = eng::Texture::fromFile(dir + "cached.png")->id();
  // A texture the test still holds keeps its name past the session.
  eng::Ref<eng::Texture> held(eng::Texture::create(eng::test::asymmetricImage(8, 8)));
  ASSERT_TRUE(glIsTexture(cached));
  const int programs = liveNames(glIsProgram);

  eng::shutdown();
  EXPECT_FALSE(glIsTexture(cached));
  EXPECT_TRUE(glIsTexture(held->id()));
  EXPECT_EQ(liveNames(glIsProgram), programs - 2);  // the textured and the solid sprite program
  GLuint heldId = held->id();
  held.reset();
  EXPECT_FALSE(glIsTexture(heldId));
  eng::setup();
}

TEST_F(EngineSessionGl, WithoutACurrentContextShutdownOnlyForgetsNames) {
  std::string dir = eng::test::freshDir("session-forget");
  ASSERT_TRUE(eng::test::asymmetricImage(16, 16).saveToFile(dir + "t.png", false));
  GLuint id = eng::Texture::fromFile(dir + "t.png")->id();
  EGLDisplay display = eglGetCurrentDisplay();
  unsigned generation = eng::contextGeneration();
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eng::shutdown();
  EXPECT_NE(eng::contextGeneration(), generation);
  gl().makeCurrent();
  EXPECT_TRUE(glIsTexture(id));  // not deleted: no context was there to delete it in
  glDeleteTextures(1, &id);
  eng::setup();
}

TEST_F(EngineSessionGl, ASecondSessionDrawsTheSameFrameAsTheFirst) {
  std::string dir = eng::test::freshDir("session-draw");
  ASSERT_TRUE(eng::test::asymmetricImage(64, 48).saveToFile(dir + "s.png", false));
  eng::Image first = drawSprite(dir + "s.png");
  ASSERT_TRUE(first.hasPixels());
  // The sprite is there: its bright top-left block at the sprite's corner.
  EXPECT_GT(eng::test::pixel(first, 320 - 32 + 2, 240 - 24 + 2)[0], 240);
  EXPECT_LT(eng::test::pixel(first, 10, 10)[0], 5);

  eng::test::restartEngine();
  ASSERT_TRUE(gl().start(640, 480));
  eng::Image second = drawSprite(dir + "s.png");
  eng::test::ImageDiff d = eng::test::compareImages(first, second, 0);
  EXPECT_TRUE(d.comparable);
  EXPECT_EQ(d.maxDiff, 0);
}

}  // namespace
