// The scheduler's contract, frame by frame: delays, re-arming under a key,
// repeats, pauses, removal while it runs, and targets that die.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/node.h"
#include "engine/object.h"
#include "engine/stage.h"
#include "engine/timers.h"

namespace {

using eng::Timers;

class TimersTest : public ::testing::Test {
 protected:
  void SetUp() override { timers().clear(); }
  void TearDown() override { timers().clear(); }
  Timers& timers() { return Timers::instance(); }
  // Steps `n` frames of `dt`, recording for each frame how many callbacks ran.
  void frames(int n, float dt = 0.125f) {
    for (int i = 0; i < n; ++i) timers().update(dt);
  }
  int target_ = 0;  // any address serves as a target
  std::vector<std::string> log_;
};

TEST_F(TimersTest, OneShotRunsOnceAfterItsDelay) {
  struct Row { float delay; int framesBefore; };  // frames of 0.125 s that pass without a run
  for (Row r : {Row{0, 0}, Row{0.125f, 0}, Row{0.25f, 1}, Row{1.0f, 7}}) {
    int runs = 0;
    timers().scheduleOnce(&target_, "k", r.delay, [&](float) { ++runs; });
    frames(r.framesBefore);
    EXPECT_EQ(runs, 0) << "delay " << r.delay;
    frames(1);
    EXPECT_EQ(runs, 1) << "delay " << r.delay;
    frames(10);
    EXPECT_EQ(runs, 1) << "delay " << r.delay;
    EXPECT_FALSE(timers().isScheduled(&target_, "k"));
  }
}

TEST_F(TimersTest, RoundDelaysArriveOnTimeWithSixtiethFrames) {
  // 15 frames of 1/60 s sum to a hair under 0.25 in floats.
  int runs = 0;
  timers().scheduleOnce(&target_, "k", 0.25f, [&](float) { ++runs; });
  for (int i = 0; i < 14; ++i) timers().update(1.0f / 60);
  EXPECT_EQ(runs, 0);
  timers().update(1.0f / 60);
  EXPECT_EQ(runs, 1);
}

TEST_F(TimersTest, SameKeyReArmsInsteadOfAddingASecond) {
  std::vector<int> ran;
  timers().scheduleOnce(&target_, "sliderActionScheduleKey", 0.5f, [&](float) { ran.push_back(1); });
  frames(3);  // 0.375 s: not yet
  timers().scheduleOnce(&target_, "sliderActionScheduleKey", 0.5f, [&](float) { ran.push_back(2); });
  EXPECT_EQ(timers().pendingCount(), 1);
  frames(3);  // 0.375 s since the re-arm: the first delay would have passed
  EXPECT_TRUE(ran.empty());
  frames(1);
  EXPECT_EQ(ran, std::vector<int>{2});
  frames(8);
  EXPECT_EQ(ran, std::vector<int>{2});
}

TEST_F(TimersTest, KeysAreSeparatePerTarget) {
  int other = 0, a = 0, b = 0;
  timers().scheduleOnce(&target_, "k", 0, [&](float) { ++a; });
  timers().scheduleOnce(&other, "k", 0, [&](float) { ++b; });
  EXPECT_EQ(timers().pendingCount(), 2);
  frames(1);
  EXPECT_EQ(a + b, 2);
}

TEST_F(TimersTest, RepeatingRunsFirstAfterDelayThenEveryInterval) {
  std::vector<float> at;
  float now = 0;
  timers().schedule(&target_, "r", 0.5f, 2, 0.25f, false, [&](float) { at.push_back(now); });
  for (int i = 0; i < 20; ++i) {
    now += 0.125f;
    timers().update(0.125f);
  }
  // After 0.25, then 2 more times every 0.5.
  EXPECT_EQ(at, (std::vector<float>{0.25f, 0.75f, 1.25f}));
  EXPECT_FALSE(timers().isScheduled(&target_, "r"));
}

TEST_F(TimersTest, IntervalZeroRunsEveryFrameWithTheFrameTime) {
  std::vector<float> args;
  timers().schedule(&target_, "f", 0, eng::kRepeatForever, 0, false, [&](float dt) { args.push_back(dt); });
  timers().update(0.1f);
  timers().update(0.2f);
  timers().update(0.05f);
  ASSERT_EQ(args.size(), 3u);
  EXPECT_FLOAT_EQ(args[0], 0.1f);
  EXPECT_FLOAT_EQ(args[1], 0.2f);
  EXPECT_FLOAT_EQ(args[2], 0.05f);
  EXPECT_TRUE(timers().isScheduled(&target_, "f"));
}

TEST_F(TimersTest, CallbackGetsTimeSinceItsLastRun) {
  std::vector<float> args;
  timers().schedule(&target_, "r", 0.25f, 1, 0.5f, false, [&](float dt) { args.push_back(dt); });
  frames(6);
  EXPECT_EQ(args, (std::vector<float>{0.5f, 0.25f}));
}

TEST_F(TimersTest, PausedTimersHoldTheirTime) {
  int runs = 0;
  timers().schedule(&target_, "p", 0, 0, 0.25f, true, [&](float) { ++runs; });
  frames(10);
  EXPECT_EQ(runs, 0);
  timers().setPaused(&target_, false);
  frames(1);
  EXPECT_EQ(runs, 0);  // its 0.25 s start counting now
  frames(1);
  EXPECT_EQ(runs, 1);
}

TEST_F(TimersTest, UnscheduleByKeyLeavesTheOthers) {
  int a = 0, b = 0;
  timers().scheduleOnce(&target_, "a", 0, [&](float) { ++a; });
  timers().scheduleOnce(&target_, "b", 0, [&](float) { ++b; });
  timers().unschedule(&target_, "a");
  frames(1);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
}

TEST_F(TimersTest, RemovalDuringUpdateIsSafeAndStopsLaterCallbacks) {
  int later = 0, all = 0;
  timers().scheduleOnce(&target_, "first", 0, [&](float) {
    timers().unschedule(&target_, "second");
    timers().unschedule(&target_, "first");  // itself, while running
  });
  timers().scheduleOnce(&target_, "second", 0, [&](float) { ++later; });
  int other = 0;
  timers().schedule(&other, "x", 0, eng::kRepeatForever, 0, false, [&](float) {
    ++all;
    timers().unscheduleAll(&other);
  });
  frames(3);
  EXPECT_EQ(later, 0);
  EXPECT_EQ(all, 1);
  EXPECT_EQ(timers().pendingCount(), 0);
}

TEST_F(TimersTest, ScheduledFromACallbackWaitsForTheNextFrame) {
  std::vector<std::string> order;
  timers().scheduleOnce(&target_, "outer", 0, [&](float) {
    order.push_back("outer");
    timers().scheduleOnce(&target_, "inner", 0, [&](float) { order.push_back("inner"); });
    // Re-arming itself from inside its own callback: one more run, next frame.
    if (order.size() == 1) timers().scheduleOnce(&target_, "outer", 0, [&](float) { order.push_back("again"); });
  });
  frames(1);
  EXPECT_EQ(order, std::vector<std::string>{"outer"});
  frames(1);
  EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner", "again"}));
  frames(2);
  EXPECT_EQ(order.size(), 3u);
}

TEST_F(TimersTest, ReArmingAPendingKeyFromAnotherCallbackDelaysIt) {
  // The slider coalescing: a second release within the delay pushes the one
  // execution back by the full delay, counted from the next frame.
  int executions = 0;
  auto request = [&] { timers().scheduleOnce(&target_, "exec", 0.5f, [&](float) { ++executions; }); };
  request();
  frames(1);
  timers().scheduleOnce(&target_, "release2", 0, [&](float) { request(); });
  frames(1);  // re-armed inside this frame
  frames(3);  // the first request would have run in the second of these
  EXPECT_EQ(executions, 0);
  frames(1);
  EXPECT_EQ(executions, 1);
  frames(4);
  EXPECT_EQ(executions, 1);
}

class TimerNodeTest : public ::testing::Test {
 protected:
  void SetUp() override { eng::Stage::instance().reset(); }
  void TearDown() override { eng::Stage::instance().reset(); }
};

TEST_F(TimerNodeTest, DestroyedNodeNeverSeesItsCallbacks) {
  bool ran = false;
  eng::Node* n = eng::Node::create();
  n->retain();
  n->scheduleOnce([&](float) { ran = true; }, 0.25f, "late");
  n->schedule([&](float) { ran = true; }, 0, eng::kRepeatForever, 0, "every");
  EXPECT_TRUE(n->isScheduled("late"));
  eng::AutoreleasePool::drain();
  n->release();  // the last reference: gone
  EXPECT_EQ(Timers::instance().pendingCount(), 0);
  for (int i = 0; i < 5; ++i) Timers::instance().update(0.125f);
  EXPECT_FALSE(ran);
}

TEST_F(TimerNodeTest, RemovalWithCleanupUnschedulesTheSubtree) {
  bool ran = false;
  eng::Node* parent = eng::Node::create();
  parent->retain();
  eng::Node* child = eng::Node::create();
  parent->addChild(child);
  eng::Node* grandchild = eng::Node::create();
  child->addChild(grandchild);
  grandchild->scheduleOnce([&](float) { ran = true; }, 0, "k");
  child->retain();
  child->removeFromParent();
  EXPECT_FALSE(grandchild->isScheduled("k"));
  Timers::instance().update(0.1f);
  EXPECT_FALSE(ran);
  child->release();
  parent->release();
}

TEST_F(TimerNodeTest, NodeThatDestroysItselfInItsCallbackIsSafe) {
  // The callback drops the node's last reference while it runs.
  eng::Node* n = eng::Node::create();
  n->retain();
  eng::AutoreleasePool::drain();
  int runs = 0;
  n->schedule([&runs, n](float) {
    ++runs;
    n->release();
  }, 0, eng::kRepeatForever, 0, "self");
  Timers::instance().update(0.1f);
  Timers::instance().update(0.1f);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(Timers::instance().pendingCount(), 0);
}

}  // namespace
