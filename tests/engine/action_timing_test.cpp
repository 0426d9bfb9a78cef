// Timed actions against the clock: values at given times, sequences that
// carry the rest of a step on, repeats, and actions whose node goes away.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/actions.h"
#include "engine/node.h"
#include "engine/object.h"
#include "engine/stage.h"

namespace {

using eng::ActionRunner;
using eng::Vec2;

class ActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    eng::Stage::instance().reset();
    node_ = eng::Node::create();
    node_->retain();
  }
  void TearDown() override {
    if (node_) node_->release();
    eng::Stage::instance().reset();
  }
  void step(float dt, int times = 1) {
    for (int i = 0; i < times; ++i) ActionRunner::instance().update(dt);
  }
  eng::Node* node_ = nullptr;
};

TEST_F(ActionsTest, IntervalValuesAtGivenTimes) {
  struct Row { float t; float x; int opacity; float scale; float rotation; };
  // moveTo (100, 0) over 1 s from x = 20; fadeTo 55 over 1 s from 255;
  // scaleTo 3 over 1 s from 1; rotateBy 90 over 1 s from 10.
  const Row rows[] = {{0.25f, 40, 205, 1.5f, 32.5f}, {0.5f, 60, 155, 2, 55}, {1.0f, 100, 55, 3, 100},
                      {2.0f, 100, 55, 3, 100}};
  for (const Row& r : rows) {
    eng::Node* n = eng::Node::create();
    n->setPosition(20, 7);
    n->setRotation(10);
    n->runAction(eng::moveTo(1, {100, 0}));
    n->runAction(eng::fadeTo(1, 55));
    n->runAction(eng::scaleTo(1, 3));
    n->runAction(eng::rotateBy(1, 90));
    // The time in uneven steps summing to r.t.
    float left = r.t;
    float steps[] = {0.1f, 0.05f, 0.2f};
    for (int i = 0; left > 1e-6f; ++i) {
      float dt = std::min(left, steps[i % 3]);
      step(dt);
      left -= dt;
    }
    EXPECT_NEAR(n->position().x, r.x, 1e-3) << "t=" << r.t;
    EXPECT_NEAR(n->position().y, 7 * (1 - std::min(1.0f, r.t)), 1e-3) << "t=" << r.t;
    EXPECT_NEAR(n->opacity(), r.opacity, 1) << "t=" << r.t;
    EXPECT_NEAR(n->scaleX(), r.scale, 1e-4) << "t=" << r.t;
    EXPECT_NEAR(n->scaleY(), r.scale, 1e-4) << "t=" << r.t;
    EXPECT_NEAR(n->rotation(), r.rotation, 1e-3) << "t=" << r.t;
    EXPECT_EQ(n->runningActionCount(), r.t >= 1 ? 0 : 4) << "t=" << r.t;
    eng::AutoreleasePool::drain();
  }
}

TEST_F(ActionsTest, StartValuesAreTakenWhenTheActionStarts) {
  node_->setPosition(0, 0);
  // Each move starts where the node is when the sequence reaches it, not
  // where it was when the sequence was made.
  node_->runAction(eng::sequence({eng::moveTo(0.5f, {10, 0}), eng::delay(0.25f), eng::moveBy(0.5f, {0, 10})}));
  step(0.5f);
  EXPECT_NEAR(node_->position().x, 10, 1e-4);
  step(0.125f);
  node_->setPositionX(50);  // moved by someone else during the delay
  step(0.375f);             // 0.25 s into the last move
  EXPECT_NEAR(node_->position().x, 50, 1e-4);
  EXPECT_NEAR(node_->position().y, 5, 1e-4);
}

TEST_F(ActionsTest, SequenceCarriesLeftoverTimeIntoTheNextAction) {
  std::vector<float> calledAt;
  float now = 0;
  node_->runAction(eng::sequence({eng::moveBy(0.5f, {10, 0}), eng::callFunc([&] { calledAt.push_back(now); }),
                                  eng::moveBy(0.5f, {0, 10})}));
  // Steps of 0.3 s: the first move ends 0.2 s into the second step, and
  // the second move gets those 0.1 s at once.
  now = 0.3f;
  step(0.3f);
  now = 0.6f;
  step(0.3f);
  EXPECT_EQ(calledAt, std::vector<float>{0.6f});
  EXPECT_NEAR(node_->position().x, 10, 1e-4);
  EXPECT_NEAR(node_->position().y, 2, 1e-4);  // 0.1 of 0.5 s
  step(0.3f);
  EXPECT_NEAR(node_->position().y, 8, 1e-4);
  step(0.3f);
  EXPECT_NEAR(node_->position().y, 10, 1e-4);
  EXPECT_EQ(node_->runningActionCount(), 0);
}

TEST_F(ActionsTest, ParallelEndsWithItsLongestMember) {
  int done = 0;
  node_->runAction(eng::sequence({eng::parallel({eng::moveBy(0.25f, {4, 0}), eng::fadeTo(0.75f, 0)}),
                                  eng::callFunc([&] { ++done; })}));
  step(0.5f);
  EXPECT_NEAR(node_->position().x, 4, 1e-4);
  EXPECT_EQ(done, 0);
  EXPECT_NEAR(node_->opacity(), 85, 1);
  step(0.25f);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(node_->opacity(), 0);
}

TEST_F(ActionsTest, RepeatForeverChainsRoundsWithExactTime) {
  node_->runAction(eng::repeatForever(eng::rotateBy(1, 360)));
  step(0.75f);
  EXPECT_NEAR(node_->rotation(), 270, 1e-3);
  step(0.5f);  // 0.25 s into the second round
  EXPECT_NEAR(node_->rotation(), 360 + 90, 1e-3);
  step(2.0f);  // a long frame: two rounds in one step
  EXPECT_NEAR(node_->rotation(), 360 * 3 + 90, 1e-2);
  EXPECT_EQ(node_->runningActionCount(), 1);
}

TEST_F(ActionsTest, RepeatOfAnInstantActionRunsOncePerFrame) {
  int calls = 0;
  node_->runAction(eng::repeatForever(eng::callFunc([&] { ++calls; })));
  step(0.1f, 3);
  EXPECT_EQ(calls, 3);
}

TEST_F(ActionsTest, StoppingFromInsideASequenceStopsItThere) {
  int after = 0;
  node_->runAction(eng::sequence({eng::callFunc([this] { node_->stopAllActions(); }),
                                  eng::callFunc([&] { ++after; }), eng::moveBy(1, {5, 5})}));
  node_->runAction(eng::moveBy(1, {1, 0}));
  step(0.5f);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(node_->runningActionCount(), 0);
  EXPECT_EQ(node_->position(), Vec2(0, 0));
}

TEST_F(ActionsTest, NodeDestroyedByItsOwnActionIsNotTouchedAgain) {
  // The callback drops the last reference: the rest of the sequence must
  // not run on the freed node (the sanitizer build checks the memory).
  eng::Node* doomed = eng::Node::create();
  doomed->retain();
  eng::AutoreleasePool::drain();
  int after = 0;
  doomed->runAction(eng::sequence({eng::callFunc([doomed] { doomed->release(); }), eng::callFunc([&] { ++after; }),
                                   eng::moveBy(1, {1, 1})}));
  step(0.1f, 3);
  EXPECT_EQ(after, 0);
}

TEST_F(ActionsTest, StopActionStopsOnlyThatOne) {
  eng::Action* move = node_->runAction(eng::moveBy(1, {10, 0}));
  node_->runAction(eng::fadeTo(1, 0));
  step(0.5f);
  node_->stopAction(move);
  EXPECT_EQ(node_->runningActionCount(), 1);
  step(0.5f);
  EXPECT_NEAR(node_->position().x, 5, 1e-4);
  EXPECT_EQ(node_->opacity(), 0);
}

TEST_F(ActionsTest, ActionsAddedWhileSteppingStartNextFrame) {
  node_->runAction(eng::callFunc([this] { node_->runAction(eng::moveBy(1, {10, 0})); }));
  step(0.5f);
  EXPECT_EQ(node_->position().x, 0);
  step(0.5f);
  EXPECT_NEAR(node_->position().x, 5, 1e-4);
}

TEST_F(ActionsTest, CloneRunsTheSameWayOnAnotherNode) {
  eng::Action* original = eng::sequence({eng::moveBy(0.5f, {2, 0}), eng::scaleTo(0.5f, 2)});
  eng::Action* copy = original->clone();
  node_->runAction(original);
  eng::Node* other = eng::Node::create();
  other->runAction(copy);
  step(0.75f);
  EXPECT_EQ(node_->position(), other->position());
  EXPECT_FLOAT_EQ(node_->scaleX(), other->scaleX());
  EXPECT_NEAR(other->scaleX(), 1.5f, 1e-4);
}

TEST_F(ActionsTest, StageFrameStepsActionsAndRemovalCleansThem) {
  eng::Scene* scene = eng::Scene::create();
  eng::Stage::instance().runScene(scene);
  eng::Node* child = eng::Node::create();
  scene->addChild(child);
  child->runAction(eng::moveBy(1, {10, 0}));
  eng::Stage::instance().frame(0.5f);
  EXPECT_NEAR(child->position().x, 5, 1e-4);
  child->retain();
  child->removeFromParent();
  EXPECT_EQ(child->runningActionCount(), 0);
  eng::Stage::instance().frame(0.5f);
  EXPECT_NEAR(child->position().x, 5, 1e-4);
  child->release();
}

}  // namespace
