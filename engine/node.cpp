/*
 * Builds and runs a tree of reference-counted nodes, in which a parent holds one reference to each
 * child and the child holds a plain pointer back. Setters only store values and mark the cached
 * local matrix or the child order as stale; the next reader recomputes it. Enter, exit and
 * transition calls pass down the tree over retained snapshots, because handlers may change the
 * tree. Drawing is one recursive walk from visit, which hands down the world matrix and opacity.
 * Actions, timers and touch listeners live in outside registries keyed by the node's address, so
 * both cleanup and the destructor must clear them.
 */
#include "engine/node.h"

#include <algorithm>
#include <cmath>

#include "engine/actions.h"
#include "engine/log.h"
#include "engine/renderer.h"
#include "engine/stage.h"
#include "engine/timers.h"
#include "engine/touch.h"

namespace eng {

Node* Node::create() { return initAutoreleased(new Node()); }

Node::~Node() {
  // Nothing may call back into a node that is gone: drop everything that
  // holds a plain pointer to it before the memory goes.
  ActionRunner::instance().removeAll(this);
  Timers::instance().unscheduleAll(this);
  TouchRouter::instance().removeForNode(this);
  // A child that someone else retains outlives this node, so its back pointer is cleared before
  // the parent's reference is dropped.
  for (Node* child : children_) {
    child->parent_ = nullptr;
    child->release();
  }
  children_.clear();
}

// ---------------------------------------------------------------------------
// Tree

void Node::insertChild(Node* child, int z) {
  if (!child) return;
  // A node has one parent at a time: moving it means removing it first, and retaining it
  // beforehand if nobody else holds it.
  if (child->parent_) {
    log("Node::addChild: child already has a parent");
    return;
  }
  if (child == this) return;
  child->retain();
  child->parent_ = this;
  child->z_ = z;
  // A child that is removed and added again gets a fresh number, so it goes behind its equals in
  // z.
  child->arrival_ = nextArrival_++;
  children_.push_back(child);
  childrenDirty_ = true;
  if (running_) {
    // Entering comes last, so the handler already sees its parent, z and place in the list.
    child->onEnter();
    if (transitionDone_) child->onEnterTransitionDidFinish();
  }
}

// Keeps the z the child already has instead of resetting it to 0.
void Node::addChild(Node* child) { insertChild(child, child ? child->z_ : 0); }
void Node::addChild(Node* child, int z) { insertChild(child, z); }

void Node::addChild(Node* child, int z, int tag) {
  // Set before insertion, because onEnter may run inside insertChild and look at the tag.
  if (child) child->tag_ = tag;
  insertChild(child, z);
}

void Node::addChild(Node* child, int z, const std::string& name) {
  if (child) child->name_ = name;
  insertChild(child, z);
}

void Node::removeChild(Node* child, bool cleanup) {
  if (!child || child->parent_ != this) return;
  auto it = std::find(children_.begin(), children_.end(), child);
  // Reached when an exit handler removes a child during removeAllChildren: the list is already
  // empty while parent_ still points here. Returning leaves the one release to that method.
  if (it == children_.end()) return;
  // Keep the child alive through its own exit handlers.
  if (child->running_) child->onExit();
  if (cleanup) child->cleanup();
  // Searched again because the handlers above may have sorted or changed the list, which makes the
  // first iterator stale.
  it = std::find(children_.begin(), children_.end(), child);
  if (it != children_.end()) children_.erase(it);
  child->parent_ = nullptr;
  child->release();
}

void Node::removeFromParentAndCleanup(bool cleanup) {
  if (parent_) parent_->removeChild(this, cleanup);
}

void Node::removeAllChildren(bool cleanup) {
  // The list is emptied first, so handlers that add or remove children do not disturb the walk.
  std::vector<Node*> gone;
  gone.swap(children_);
  for (Node* child : gone) {
    if (child->running_) child->onExit();
    if (cleanup) child->cleanup();
    child->parent_ = nullptr;
  }
  // Released in a second pass, so while one child's handlers run its siblings still exist.
  for (Node* child : gone) child->release();
}

// Orders by z, then by arrival: (z 0, arrival 3), (z -1, arrival 5), (z 0, arrival 1) becomes
// arrivals 5, 1, 3. Removing a child keeps the rest in order, so only insertion and z changes set
// the flag.
void Node::sortChildren() const {
  if (!childrenDirty_) return;
  std::stable_sort(children_.begin(), children_.end(), [](const Node* a, const Node* b) {
    return a->z_ != b->z_ ? a->z_ < b->z_ : a->arrival_ < b->arrival_;
  });
  childrenDirty_ = false;
}

// Returns the live list, not a copy. Code that may change the tree while walking it must copy and
// retain first, as onEnter does.
const std::vector<Node*>& Node::children() const {
  sortChildren();
  return children_;
}

Node* Node::childByTag(int tag) const {
  for (Node* c : children()) if (c->tag_ == tag) return c;
  return nullptr;
}

Node* Node::childByName(const std::string& name) const {
  for (Node* c : children()) if (c->name_ == name) return c;
  return nullptr;
}

void Node::setLocalZOrder(int z) {
  if (z_ == z) return;
  z_ = z;
  if (parent_) parent_->childrenDirty_ = true;
}

Scene* Node::scene() const {
  const Node* n = this;
  while (n->parent_) n = n->parent_;
  // Null when the topmost node is not a Scene, as in a detached subtree.
  return dynamic_cast<Scene*>(const_cast<Node*>(n));
}

// ---------------------------------------------------------------------------
// Geometry

void Node::setPosition(Vec2 p) {
  position_ = p;
  localDirty_ = true;
}

void Node::setNormalizedPosition(Vec2 f) {
  // Worked out once: in a 200 x 100 parent, (0.5, 0.25) gives (100, 25), and a later resize of the
  // parent does not move the node.
  Size s = parent_ ? parent_->contentSize_ : Size();
  setPosition(s.width * f.x, s.height * f.y);
}

void Node::setAnchorPoint(Vec2 anchor) {
  anchor_ = anchor;
  localDirty_ = true;
}

void Node::setContentSize(Size size) {
  contentSize_ = size;
  // The anchor offset is a fraction of the size, so a resize changes the matrix too.
  localDirty_ = true;
}

void Node::setScaleX(float s) {
  scaleX_ = s;
  localDirty_ = true;
}

void Node::setScaleY(float s) {
  scaleY_ = s;
  localDirty_ = true;
}

void Node::setRotation(float degrees) {
  rotation_ = degrees;
  localDirty_ = true;
}

void Node::setOpacity(uint8_t opacity) { opacity_ = opacity; }

uint8_t Node::displayedOpacity() const {
  unsigned o = opacity_;
  // Stops at the first ancestor that does not cascade, as visit does by passing 255 below it. Each
  // step rounds down: 128 under 128 gives 16384 / 255 = 64.
  for (const Node* p = parent_; p && p->cascadeOpacity_; p = p->parent_) o = o * p->opacity_ / 255;
  return uint8_t(o);
}

Affine Node::nodeToParentTransform() const {
  if (!localDirty_) return local_;
  // Scale, then rotate clockwise (y points up, so clockwise is a negative
  // angle), then move the anchor point onto the position.
  float c = 1, s = 0;
  if (rotation_ != 0) {
    float r = -rotation_ * float(M_PI) / 180.0f;
    c = std::cos(r);
    s = std::sin(r);
  }
  Affine m;
  m.a = c * scaleX_;
  m.b = s * scaleX_;
  m.c = -s * scaleY_;
  m.d = c * scaleY_;
  float ax = anchor_.x * contentSize_.width, ay = anchor_.y * contentSize_.height;
  // Subtracts the transformed anchor, so the anchor lands on the position. Unrotated and unscaled,
  // a 100 x 50 node anchored at (0.5, 0.5) and placed at (200, 100) gets the origin (150, 75).
  m.tx = position_.x - (m.a * ax + m.c * ay);
  m.ty = position_.y - (m.b * ax + m.d * ay);
  local_ = m;
  localDirty_ = false;
  return m;
}

Affine Node::nodeToWorldTransform() const {
  Affine m = nodeToParentTransform();
  for (const Node* p = parent_; p; p = p->parent_) m = p->nodeToParentTransform() * m;
  return m;
}

Vec2 Node::convertToNodeSpace(Vec2 world) const { return nodeToWorldTransform().inverse().apply(world); }

Vec2 Node::convertToWorldSpace(Vec2 local) const { return nodeToWorldTransform().apply(local); }

Rect Node::boundingBox() const {
  Affine m = nodeToParentTransform();
  // All four corners are needed, since rotation or a negative scale can make any of them the
  // extreme one.
  Vec2 p[4] = {m.apply({0, 0}), m.apply({contentSize_.width, 0}), m.apply({0, contentSize_.height}),
               m.apply({contentSize_.width, contentSize_.height})};
  float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (const Vec2& q : p) {
    x0 = std::min(x0, q.x);
    x1 = std::max(x1, q.x);
    y0 = std::min(y0, q.y);
    y1 = std::max(y1, q.y);
  }
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool Node::isAncestorsVisible() const {
  for (const Node* n = this; n; n = n->parent_) if (!n->visible_) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Actions and timers

Action* Node::runAction(Action* action) {
  if (!action) return nullptr;
  ActionRunner::instance().add(action, this);
  return action;
}

void Node::stopAllActions() { ActionRunner::instance().removeAll(this); }

void Node::stopAction(Action* action) {
  if (action && action->target() == this) ActionRunner::instance().remove(action);
}

int Node::runningActionCount() const { return ActionRunner::instance().count(this); }

void Node::scheduleOnce(std::function<void(float)> fn, float delay, const std::string& key) {
  Timers::instance().scheduleOnce(this, key, delay, std::move(fn));
}

void Node::schedule(std::function<void(float)> fn, float interval, unsigned repeat, float delay,
                    const std::string& key) {
  Timers::instance().schedule(this, key, interval, repeat, delay, false, std::move(fn));
}

void Node::unschedule(const std::string& key) { Timers::instance().unschedule(this, key); }

void Node::unscheduleAll() { Timers::instance().unscheduleAll(this); }

bool Node::isScheduled(const std::string& key) const { return Timers::instance().isScheduled(this, key); }

// ---------------------------------------------------------------------------
// Life cycle

void Node::onEnter() {
  // Set before the children are walked, so a child added by a handler enters through insertChild.
  // The running_ test below then skips a child that was removed and added back meanwhile.
  running_ = true;
  // A handler may add or remove children; walk a snapshot that is kept alive.
  std::vector<Node*> kids = children();
  for (Node* c : kids) c->retain();
  for (Node* c : kids) if (c->parent_ == this && !c->running_) c->onEnter();
  for (Node* c : kids) c->release();
}

void Node::onEnterTransitionDidFinish() {
  transitionDone_ = true;
  std::vector<Node*> kids = children();
  for (Node* c : kids) c->retain();
  for (Node* c : kids) if (c->parent_ == this) c->onEnterTransitionDidFinish();
  for (Node* c : kids) c->release();
}

void Node::onExit() {
  std::vector<Node*> kids = children();
  for (Node* c : kids) c->retain();
  for (Node* c : kids) if (c->parent_ == this && c->running_) c->onExit();
  for (Node* c : kids) c->release();
  // Cleared after the children have left, so their exit handlers still see a running parent.
  running_ = false;
  transitionDone_ = false;
}

void Node::cleanup() {
  stopAllActions();
  unscheduleAll();
  TouchRouter::instance().removeForNode(this);
  for (Node* c : children_) c->cleanup();
}

// ---------------------------------------------------------------------------
// Drawing

void Node::visit(Renderer& renderer, const Affine& parentTransform, uint8_t parentOpacity) {
  if (!visible_) return;
  Affine world = parentTransform * nodeToParentTransform();
  uint8_t shown = uint8_t(unsigned(opacity_) * parentOpacity / 255);
  // Without cascading the children start again from full opacity, but this node still draws with
  // its own product.
  uint8_t passed = cascadeOpacity_ ? shown : 255;
  sortChildren();
  drawBackground(renderer, world, shown);
  size_t i = 0;
  // Index loops: a draw may not change the tree, but a bad one must not
  // walk off the end of it either.
  for (; i < children_.size() && children_[i]->z_ < 0; ++i) children_[i]->visit(renderer, world, passed);
  // Taken between the two groups of children, so the number follows the order in which content is
  // drawn.
  drawOrder_ = Stage::instance().takeDrawOrder();
  draw(renderer, world, shown);
  for (; i < children_.size(); ++i) children_[i]->visit(renderer, world, passed);
}

void Node::draw(Renderer&, const Affine&, uint8_t) {}

// Calls draw directly and not visit, so the part's children and background are not drawn and its
// draw order stays as it was.
void Node::drawPart(Node* part, Renderer& renderer, const Affine& transform, uint8_t opacity) {
  if (!part || !part->visible_) return;
  Affine world = transform * part->nodeToParentTransform();
  part->draw(renderer, world, uint8_t(unsigned(part->opacity_) * opacity / 255));
}

Scene* Scene::create() {
  Scene* s = initAutoreleased(new Scene());
  // The window size is read once, at creation.
  s->setContentSize(Stage::instance().windowSize());
  return s;
}

}  // namespace eng
