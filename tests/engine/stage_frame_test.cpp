// The frame loop: the GL-thread queue under real threads, the order of the
// steps inside a frame, the fade between scenes and the loop switch.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/actions.h"
#include "engine/node.h"
#include "engine/object.h"
#include "engine/stage.h"
#include "engine/surface.h"
#include "engine/timers.h"

namespace {

using eng::Stage;

// Drives the shared Stage by hand, calling frame() with a chosen delta, so timing depends on the
// numbers passed in and not on a display. Since the stage is one instance for the whole process,
// the fixture resets it before and after each test and puts back the surface it found. The tests
// record what happened in vectors or counters captured by reference, then compare the recorded
// sequence with the expected one. LoggedScene does the same for scene lifetimes by writing a line
// on entering, arriving, leaving and destruction.
class StageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Stage::instance().surface();
    Stage::instance().setSurface(nullptr);  // logic only
    Stage::instance().reset();
  }
  // Resets while the surface is still null, so the test's scenes are torn down in the same
  // logic-only state they ran in.
  void TearDown() override {
    Stage::instance().reset();
    Stage::instance().setSurface(saved_);
  }
  eng::Surface* saved_ = nullptr;
  std::vector<std::string> log_;  // outlives the scenes the teardown releases
};

TEST_F(StageTest, EightThreadsPostingLoseNothingAndKeepTheirOrder) {
  constexpr int kThreads = 8, kTasks = 1000;
  std::vector<std::vector<int>> seen(kThreads);  // written on this thread only
  // Holds the posting loops back until every thread has been created, so that their posts overlap.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      // Captures t and i by value: the task runs later, when the loop variables have moved on.
      for (int i = 0; i < kTasks; ++i) Stage::instance().runOnGlThread([&seen, t, i] { seen[size_t(t)].push_back(i); });
    });
  }
  go = true;
  // Frames run while the threads post, as the GL thread would.
  auto all = [&] {
    for (const auto& v : seen)
      if (v.size() < size_t(kTasks)) return false;
    return true;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The deadline turns a lost task into a failed size check below instead of an endless loop.
  while (!all() && std::chrono::steady_clock::now() < deadline) {
    Stage::instance().frame(0.001f);
    std::this_thread::yield();
  }
  for (auto& th : threads) th.join();
  Stage::instance().frame(0.001f);
  for (int t = 0; t < kThreads; ++t) {
    // Stops the test on a short list, which keeps the indexing in the next line in range. Order is
    // checked per thread only; how the threads interleave is left open.
    ASSERT_EQ(seen[size_t(t)].size(), size_t(kTasks)) << "thread " << t;
    for (int i = 0; i < kTasks; ++i) ASSERT_EQ(seen[size_t(t)][size_t(i)], i) << "thread " << t;
  }
  EXPECT_EQ(Stage::instance().pendingGlTasks(), 0u);
}

TEST_F(StageTest, TasksPostedDuringAFrameRunInTheNextOne) {
  std::vector<std::string> order;
  Stage& stage = Stage::instance();
  stage.runOnGlThread([&] {
    order.push_back("task");
    stage.runOnGlThread([&] { order.push_back("posted by task"); });
  });
  stage.frame(0.016f);
  EXPECT_EQ(order, std::vector<std::string>{"task"});
  EXPECT_EQ(stage.pendingGlTasks(), 1u);
  stage.frame(0.016f);
  EXPECT_EQ(order, (std::vector<std::string>{"task", "posted by task"}));
}

TEST_F(StageTest, FrameRunsTasksThenTimersThenActionsThenDrains) {
  std::vector<std::string> order;
  eng::Scene* scene = eng::Scene::create();
  Stage::instance().runScene(scene);
  scene->scheduleOnce([&](float) { order.push_back("timer"); }, 0, "t");
  scene->runAction(eng::callFunc([&] { order.push_back("action"); }));
  Stage::instance().runOnGlThread([&] { order.push_back("task"); });
  struct Probe : eng::Node {
    std::vector<std::string>* order;
    ~Probe() override { order->push_back("drained"); }
  };
  auto* probe = new Probe();
  probe->order = &order;
  // Hands the only reference to the pool, so the destructor's "drained" entry marks the moment the
  // frame empties it.
  probe->autorelease();
  Stage::instance().frame(0.016f);
  EXPECT_EQ(order, (std::vector<std::string>{"task", "timer", "action", "drained"}));
}

TEST_F(StageTest, StoppedLoopDoesNothingUntilStarted) {
  Stage& stage = Stage::instance();
  int runs = 0;
  stage.runOnGlThread([&] { ++runs; });
  stage.stopLoop();
  unsigned long before = stage.frameCount();
  stage.frame(0.016f);
  EXPECT_FALSE(stage.loopRunning());
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(stage.frameCount(), before);
  stage.startLoop();
  stage.frame(0.02f);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(stage.frameCount(), before + 1);
  // The delta differs from the 0.016 of the stopped frame, so this also shows which frame was
  // recorded.
  EXPECT_DOUBLE_EQ(stage.lastDelta(), double(0.02f));
}

// A scene that records its life.
struct LoggedScene : eng::Scene {
  static LoggedScene* make(const std::string& name, std::vector<std::string>* log) {
    auto* s = new LoggedScene();
    s->name = name;
    s->log = log;
    s->autorelease();
    return s;
  }
  void onEnter() override {
    eng::Scene::onEnter();
    log->push_back(name + " enter");
  }
  void onEnterTransitionDidFinish() override {
    eng::Scene::onEnterTransitionDidFinish();
    log->push_back(name + " arrived");
  }
  void onExit() override {
    eng::Scene::onExit();
    log->push_back(name + " exit");
  }
  // Writes through the log pointer during destruction, so the vector must outlive the scene,
  // including a release that happens in reset().
  ~LoggedScene() override { log->push_back(name + " released"); }
  std::string name;
  std::vector<std::string>* log;
};

TEST_F(StageTest, FadeSwapsAtTheMiddleAndReleasesTheOldSceneAtTheEnd) {
  using Log = std::vector<std::string>;
  Log& log = log_;
  Stage& stage = Stage::instance();
  stage.runScene(LoggedScene::make("splash", &log));
  stage.frame(0.1f);
  EXPECT_EQ(log, (Log{"splash enter", "splash arrived"}));
  log.clear();

  auto* editor = LoggedScene::make("editor", &log);
  // Steps of 0.125 are exact in binary: two make 0.25, the middle of the 0.5 fade, and four reach
  // its end without rounding.
  stage.replaceScene(editor, 0.5f, eng::Color3(0, 0, 0));
  EXPECT_TRUE(stage.inTransition());
  stage.frame(0.125f);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(stage.runningScene()->isRunning(), true);
  stage.frame(0.125f);  // the middle
  EXPECT_EQ(log, (Log{"splash exit", "editor enter"}));
  EXPECT_EQ(stage.runningScene(), editor);
  stage.frame(0.125f);
  EXPECT_EQ(log.size(), 2u);
  stage.frame(0.125f);  // the end
  EXPECT_EQ(log, (Log{"splash exit", "editor enter", "editor arrived", "splash released"}));
  EXPECT_FALSE(stage.inTransition());
}

TEST_F(StageTest, OldScenesCallbacksStopWhenItIsReplaced) {
  Stage& stage = Stage::instance();
  eng::Scene* first = eng::Scene::create();
  stage.runScene(first);
  int ticks = 0;
  first->schedule([&](float) { ++ticks; }, 0, eng::kRepeatForever, 0, "tick");
  // A fade of 0.2 at 0.05 a frame takes 4 of the 10 frames below; the other 6 would expose a
  // callback that outlived its scene.
  stage.replaceScene(eng::Scene::create(), 0.2f, eng::Color3(0, 0, 0));
  for (int i = 0; i < 10; ++i) stage.frame(0.05f);
  // Ticks through the fade (4 frames: released at the end), none after.
  EXPECT_EQ(ticks, 4);
}

TEST_F(StageTest, ReplaceDuringAFadeFinishesTheFirstOne) {
  using Log = std::vector<std::string>;
  Log& log = log_;
  Stage& stage = Stage::instance();
  stage.runScene(LoggedScene::make("a", &log));
  stage.replaceScene(LoggedScene::make("b", &log), 1, eng::Color3(0, 0, 0));
  stage.frame(0.1f);
  stage.replaceScene(LoggedScene::make("c", &log), 1, eng::Color3(0, 0, 0));
  // These frames add up to 1.2 s, enough for one whole fade of 1 s but not for the 0.9 s left of
  // the first plus another. The full log is therefore reached only if the second replaceScene()
  // completes the first fade at once.
  for (int i = 0; i < 12; ++i) stage.frame(0.1f);
  EXPECT_EQ(log, (Log{"a enter", "a arrived", "a exit", "b enter", "b arrived", "a released", "b exit", "c enter",
                      "c arrived", "b released"}));
  log.clear();
  stage.reset();
  EXPECT_EQ(log, (Log{"c exit", "c released"}));
}

}  // namespace
