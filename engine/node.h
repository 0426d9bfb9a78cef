// The scene graph.
//
// A Node has a position (of its anchor point, in the parent's space), an
// anchor in fractions of its content size, scale x/y (negative mirrors),
// rotation in degrees clockwise, visibility, opacity (cascading to children
// by default) and a colour tint. Children are kept sorted by z-order, then by
// insertion order; they are drawn in that order, children with negative z
// before the parent's own content.
//
// Ownership: a parent retains its children. removeFromParent() with cleanup
// stops the node's actions, its scheduled callbacks and (for the whole
// subtree) its touch listeners. A node's destructor does the same, so no
// action, timer or touch handler can ever run on a destroyed node.
//
// Life cycle: onEnter runs on the node before its children, onExit on the
// children first. A child added to a running parent enters at once (and gets
// onEnterTransitionDidFinish too when the parent already had it).
//
// Thread: the scene graph belongs to the GL thread (see stage.h).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/base.h"
#include "engine/object.h"

namespace eng {

class Action;
class Renderer;
class Scene;

class Node : public Object {
 public:
  static Node* create();  // autoreleased
  ~Node() override;
  virtual bool init() { return true; }

  // Tree.
  void addChild(Node* child);
  void addChild(Node* child, int z);
  void addChild(Node* child, int z, int tag);
  void addChild(Node* child, int z, const std::string& name);
  void removeChild(Node* child, bool cleanup = true);
  void removeFromParent() { removeFromParentAndCleanup(true); }
  void removeFromParentAndCleanup(bool cleanup);
  void removeAllChildren(bool cleanup = true);
  Node* parent() const { return parent_; }
  void setParent(Node* parent) { parent_ = parent; }  // raw link, no retain
  const std::vector<Node*>& children() const;          // sorted draw order
  size_t childCount() const { return children_.size(); }
  Node* childByTag(int tag) const;
  Node* childByName(const std::string& name) const;
  void setLocalZOrder(int z);
  int localZOrder() const { return z_; }
  Scene* scene() const;  // the scene this node is in, or null

  // Identity.
  void setTag(int tag) { tag_ = tag; }
  int tag() const { return tag_; }
  void setName(const std::string& name) { name_ = name; }
  const std::string& name() const { return name_; }

  // Geometry.
  void setPosition(Vec2 p);
  void setPosition(float x, float y) { setPosition(Vec2(x, y)); }
  void setNormalizedPosition(Vec2 fraction);  // of the parent's content size
  Vec2 position() const { return position_; }
  void setPositionX(float x) { setPosition(x, position_.y); }
  void setPositionY(float y) { setPosition(position_.x, y); }
  void setAnchorPoint(Vec2 anchor);
  Vec2 anchorPoint() const { return anchor_; }
  virtual void setContentSize(Size size);
  Size contentSize() const { return contentSize_; }
  void setScale(float s) { setScaleX(s); setScaleY(s); }
  void setScale(float sx, float sy) { setScaleX(sx); setScaleY(sy); }
  void setScaleX(float s);
  void setScaleY(float s);
  float scaleX() const { return scaleX_; }
  float scaleY() const { return scaleY_; }
  float scale() const { return scaleX_; }
  void setRotation(float degrees);
  float rotation() const { return rotation_; }

  // Appearance.
  virtual void setVisible(bool visible) { visible_ = visible; }
  bool isVisible() const { return visible_; }
  virtual void setOpacity(uint8_t opacity);
  uint8_t opacity() const { return opacity_; }
  uint8_t displayedOpacity() const;  // product with cascading ancestors
  void setCascadeOpacityEnabled(bool on) { cascadeOpacity_ = on; }
  bool cascadeOpacityEnabled() const { return cascadeOpacity_; }
  virtual void setColor(Color3 c) { color_ = c; }
  Color3 color() const { return color_; }

  // Transforms.
  Affine nodeToParentTransform() const;
  Affine nodeToWorldTransform() const;
  Vec2 convertToNodeSpace(Vec2 world) const;
  Vec2 convertToWorldSpace(Vec2 local) const;
  Rect boundingBox() const;  // in parent space
  bool isAncestorsVisible() const;  // this node and every ancestor visible

  // Actions (see actions.h). The node retains nothing; actions are dropped
  // when the node is cleaned up or destroyed.
  Action* runAction(Action* action);
  void stopAllActions();
  void stopAction(Action* action);
  int runningActionCount() const;

  // Scheduled callbacks on this node (see timers.h). Keys are per node.
  void scheduleOnce(std::function<void(float)> fn, float delay, const std::string& key);
  void schedule(std::function<void(float)> fn, float interval, unsigned repeat, float delay, const std::string& key);
  void unschedule(const std::string& key);
  void unscheduleAll();
  bool isScheduled(const std::string& key) const;

  // Life cycle. A node is running while it is in the running scene.
  virtual void onEnter();
  virtual void onExit();
  virtual void onEnterTransitionDidFinish();
  bool isRunning() const { return running_; }
  // Stops actions and timers and removes touch listeners, for the subtree.
  virtual void cleanup();
  // The GL context is gone: drop GL names this node made itself (the stage
  // calls it on every node of the running scene).
  virtual void onContextLost() {}

  // Drawing: visit() sorts, draws children with z < 0, draw(), then the rest.
  virtual void visit(Renderer& renderer, const Affine& parentTransform, uint8_t parentOpacity);
  virtual void draw(Renderer& renderer, const Affine& transform, uint8_t opacity);
  // Depth-first draw order index assigned on every visit (touch priority).
  int drawOrder() const { return drawOrder_; }

 protected:
  Node() = default;
  // The tail of every plain create(): initialise (virtually, so a subclass's
  // init runs), then hand the first reference to the autorelease pool.
  template <class T>
  static T* initAutoreleased(T* node) {
    static_cast<Node*>(node)->init();
    node->autorelease();
    return node;
  }
  // Drawn before the children with negative z (a widget's own background,
  // a slider's track), so those children sit on top of it.
  virtual void drawBackground(Renderer&, const Affine&, uint8_t) {}
  // Draws an internal part (a node this node owns but does not list as a
  // child) with this node's world transform and displayed opacity.
  static void drawPart(Node* part, Renderer& renderer, const Affine& transform, uint8_t opacity);
  void setDrawOrder(int order) { drawOrder_ = order; }

 private:
  friend class Stage;
  void sortChildren() const;
  void insertChild(Node* child, int z);
  mutable Affine local_;
  mutable bool localDirty_ = true;
  unsigned nextArrival_ = 0;
  bool transitionDone_ = false;
  Node* parent_ = nullptr;
  mutable std::vector<Node*> children_;
  mutable bool childrenDirty_ = false;
  int z_ = 0;
  unsigned arrival_ = 0;
  int tag_ = -1;
  std::string name_;
  Vec2 position_, anchor_;
  Size contentSize_;
  float scaleX_ = 1, scaleY_ = 1, rotation_ = 0;
  bool visible_ = true, cascadeOpacity_ = true, running_ = false;
  uint8_t opacity_ = 255;
  Color3 color_;
  int drawOrder_ = 0;
};

// A scene is the root of a tree the stage runs.
class Scene : public Node {
 public:
  static Scene* create();  // autoreleased; content size = window size
 protected:
  Scene() = default;
};

}  // namespace eng
