// Touch routing over a real scene graph: who is asked first, who claims,
// who swallows, and listeners that vanish or should be skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/node.h"
#include "engine/object.h"
#include "engine/stage.h"
#include "engine/surface.h"
#include "engine/touch.h"

namespace {

using eng::Node;
using eng::TouchListener;
using eng::TouchRouter;
using eng::Vec2;

// Stage and router are singletons, so each test starts by emptying them and TearDown empties them
// again. The handlers that addRecorder installs capture `this` and write to log_, and an expected
// log is therefore a complete list of who was called and in what order.
class TouchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Logic only: no drawing, whatever another test left installed.
    savedSurface_ = eng::Stage::instance().surface();
    // Without a surface, frame() can still be called, as one test does, with nothing to draw on.
    eng::Stage::instance().setSurface(nullptr);
    fresh();
  }
  // Also called between the rows of a table test. The map holds plain pointers to listeners of the
  // old scene, so it has to be emptied together with it.
  void fresh() {
    eng::Stage::instance().reset();
    listeners_.clear();
    log_.clear();
    scene_ = eng::Scene::create();
    eng::Stage::instance().runScene(scene_);
  }
  void TearDown() override {
    eng::Stage::instance().reset();
    eng::Stage::instance().setSurface(savedSurface_);
  }
  TouchRouter& router() { return TouchRouter::instance(); }

  // A node with a listener that records every phase as "<name>:<phase>".
  Node* addRecorder(Node* parent, const std::string& name, int z, bool claim, bool swallow) {
    Node* n = Node::create();
    parent->addChild(n, z);
    TouchListener* l = TouchListener::create();
    l->setSwallowTouches(swallow);
    // The name and the claim are captured by value because the handler outlives this call. The
    // returned claim decides whether this listener hears the later phases of the touch.
    l->onBegan = [this, name, claim](eng::Touch*) {
      log_.push_back(name + ":began");
      return claim;
    };
    l->onMoved = [this, name](eng::Touch*) { log_.push_back(name + ":moved"); };
    l->onEnded = [this, name](eng::Touch*) { log_.push_back(name + ":ended"); };
    l->onCancelled = [this, name](eng::Touch*) { log_.push_back(name + ":cancelled"); };
    router().addWithNode(l, n);
    listeners_[name] = l;
    return n;
  }
  using Log = std::vector<std::string>;
  eng::Surface* savedSurface_ = nullptr;
  eng::Scene* scene_ = nullptr;
  Log log_;
  std::map<std::string, TouchListener*> listeners_;
};

TEST_F(TouchTest, NodeDrawnOnTopIsAskedFirst) {
  // Draw order: back (z -1), parent, its child, front (z 2), added last at z 0 -> before front.
  Node* parent = addRecorder(scene_, "parent", 0, false, false);
  addRecorder(parent, "child", 0, false, false);
  addRecorder(scene_, "front", 2, false, false);
  addRecorder(scene_, "back", -1, false, false);
  addRecorder(scene_, "later", 0, false, false);
  // Nobody claims, so the touch travels through all five listeners. The log is the draw order read
  // backwards: back, parent, child, later, front.
  router().touchBegan(1, {1, 1});
  EXPECT_EQ(log_, (Log{"front:began", "later:began", "child:began", "parent:began", "back:began"}));
}

TEST_F(TouchTest, ClaimAndSwallow) {
  struct Row { bool topClaims, topSwallows; Log expected; };
  // The bottom listener claims and swallows in every row. When top claims and swallows, bottom is
  // not even asked; when top claims without swallowing, both follow the touch, top first; when top
  // swallows without claiming, the swallowing has no effect and top hears nothing after its began.
  const Row rows[] = {
      {true, true, {"top:began", "top:moved", "top:ended"}},
      {true, false, {"top:began", "bottom:began", "top:moved", "bottom:moved", "top:ended", "bottom:ended"}},
      {false, true, {"top:began", "bottom:began", "bottom:moved", "bottom:ended"}},
  };
  for (const Row& r : rows) {
    fresh();
    addRecorder(scene_, "bottom", 0, true, true);
    addRecorder(scene_, "top", 1, r.topClaims, r.topSwallows);
    router().touchBegan(1, {0, 0});
    router().touchMoved(1, {2, 0});
    router().touchEnded(1, {2, 0});
    EXPECT_EQ(log_, r.expected) << "claims " << r.topClaims << " swallows " << r.topSwallows;
    EXPECT_EQ(router().activeTouches(), 0);
  }
}

// Each skipped listener would claim and swallow, so if one were asked, "plain" would be missing
// from the log or come second.
TEST_F(TouchTest, SkippedListeners) {
  Node* hidden = Node::create();
  scene_->addChild(hidden, 5);
  hidden->setVisible(false);
  // This node is itself visible; only its parent is hidden, which must be enough to skip it.
  addRecorder(hidden, "inHidden", 0, true, true);
  Node* detached = Node::create();
  // No parent holds this node, so the test keeps a reference of its own and gives it back at the
  // end.
  detached->retain();
  addRecorder(detached, "detached", 0, true, true);
  addRecorder(scene_, "disabled", 4, true, true);
  listeners_["disabled"]->setEnabled(false);
  addRecorder(scene_, "plain", 0, true, true);
  router().touchBegan(1, {0, 0});
  EXPECT_EQ(log_, Log{"plain:began"});
  detached->release();
}

TEST_F(TouchTest, FixedPriorityListenersComeAfterTheSceneGraph) {
  auto fixed = [this](const std::string& name, int priority) {
    TouchListener* l = TouchListener::create();
    l->onBegan = [this, name](eng::Touch*) {
      log_.push_back(name);
      return false;
    };
    router().addWithPriority(l, priority);
  };
  // 5 is registered before 1, so the expected p1, p5 can only come from sorting by ascending
  // priority, not from the order of registration.
  fixed("p5", 5);
  fixed("p1", 1);
  addRecorder(scene_, "node", 0, false, false);
  router().touchBegan(1, {0, 0});
  EXPECT_EQ(log_, (Log{"node:began", "p1", "p5"}));
}

TEST_F(TouchTest, ListenersGoWithTheirNode) {
  Node* n = addRecorder(scene_, "a", 0, true, true);
  addRecorder(n, "b", 0, true, true);
  EXPECT_EQ(router().listenerCount(), 2u);
  router().touchBegan(1, {0, 0});  // b claims (drawn above its parent)
  n->removeFromParent();           // the whole subtree's listeners go
  EXPECT_EQ(router().listenerCount(), 0u);
  // The finger is still down for the router although its claimant is gone, so this end must find
  // nobody to call.
  router().touchEnded(1, {0, 0});
  EXPECT_EQ(log_, Log{"b:began"});  // the removed claimant hears nothing more
  eng::AutoreleasePool::drain();
}

TEST_F(TouchTest, ListenerRemovedInsideItsOwnHandler) {
  Node* n = Node::create();
  scene_->addChild(n);
  TouchListener* l = TouchListener::create();
  int ended = 0;
  l->onBegan = [&](eng::Touch*) {
    n->removeFromParent();  // node and listener go while the handler runs
    return true;
  };
  l->onEnded = [&](eng::Touch*) { ++ended; };
  router().addWithNode(l, n);
  // Drops the references left in the pool by create(), so that they cannot keep node and listener
  // alive through the removal in the handler.
  eng::AutoreleasePool::drain();
  // The handler returns true after its listener has left the router. The claim must not bring it
  // back, so the end that follows is not delivered.
  router().touchBegan(1, {0, 0});
  router().touchEnded(1, {0, 0});
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(router().listenerCount(), 0u);
}

TEST_F(TouchTest, TwoFingersAtOnce) {
  // One listener that takes every finger, as the pinch zoom does.
  Node* n = Node::create();
  scene_->addChild(n);
  TouchListener* l = TouchListener::create();
  std::vector<int> down;
  std::vector<std::pair<int, Vec2>> moves;
  l->onBegan = [&](eng::Touch* t) {
    down.push_back(t->id());
    return true;
  };
  l->onMoved = [&](eng::Touch* t) { moves.emplace_back(t->id(), t->location() - t->previousLocation()); };
  // The id must be in the list, since erasing the end iterator is undefined; began put it there.
  l->onEnded = [&](eng::Touch* t) { down.erase(std::find(down.begin(), down.end(), t->id())); };
  router().addWithNode(l, n);
  router().touchBegan(7, {100, 100});
  router().touchBegan(9, {200, 100});
  EXPECT_EQ(router().activeTouches(), 2);
  // Each finger's movement is measured against its own last position: 90 - 100 = -10 for finger 7
  // and 215 - 200 = 15 for finger 9.
  router().touchMoved(7, {90, 100});
  router().touchMoved(9, {215, 100});
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0], std::make_pair(7, Vec2(-10, 0)));
  EXPECT_EQ(moves[1], std::make_pair(9, Vec2(15, 0)));
  router().touchEnded(7, {90, 100});
  EXPECT_EQ(down, std::vector<int>{9});
  // Finger 9 is still down here, so this has one touch left to end.
  router().cancelAll();
  EXPECT_EQ(router().activeTouches(), 0);
}

TEST_F(TouchTest, NodesAddedSinceTheLastFrameAlreadyHaveTheirPlace) {
  addRecorder(scene_, "old", 0, false, false);
  // Gives "old" a drawn frame before "new" exists. Both have z 0, so "new" counts as drawn later
  // and must be asked first without waiting for another frame.
  eng::Stage::instance().frame(0.016f);
  addRecorder(scene_, "new", 0, false, false);  // no frame in between
  router().touchBegan(1, {0, 0});
  EXPECT_EQ(log_, (Log{"new:began", "old:began"}));
}

TEST_F(TouchTest, TouchLocationsKeepTheStart) {
  eng::Touch t(3);
  t.setLocation({1, 2}, true);
  // With true the start is set; with false the current location moves to previous and the start
  // stays. After the third call previous is therefore (4, 6), the second point.
  t.setLocation({4, 6}, false);
  t.setLocation({5, 9}, false);
  EXPECT_EQ(t.startLocation(), Vec2(1, 2));
  EXPECT_EQ(t.previousLocation(), Vec2(4, 6));
  EXPECT_EQ(t.location(), Vec2(5, 9));
}

}  // namespace
