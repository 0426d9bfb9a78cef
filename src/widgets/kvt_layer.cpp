#include "widgets/kvt_layer.h"

#include <cmath>

#include "engine/device.h"
#include "engine/stage.h"

float KVTLayer::scale_factor = 0;

KVTLayer* KVTLayer::create() {
  auto* layer = new KVTLayer();
  if (!layer->init()) {
    layer->release();
    return nullptr;
  }
  layer->autorelease();
  return layer;
}

float KVTLayer::scaleFactorFor(float w, float h, int dpi) {
  float diagonal = std::sqrt(w * w + h * h);
  float inches = diagonal / dpi;
  // The physical-size term grows the interface a little on larger screens
  // (1.05942 on a 4.59-inch phone, 1.24545 on an 8-inch tablet).
  float f = float(0.80909 + inches * 0.054545);
  return float(f * dpi / 260.0);
}

void KVTLayer::updateScaleFactor() {
  eng::Size win = eng::Stage::instance().windowSize();
  scale_factor = scaleFactorFor(win.width, win.height, eng::device::dpi());
}

bool KVTLayer::init() {
  if (!eng::Node::init()) return false;
  touchListener = eng::TouchListener::create();
  touchListener->setSwallowTouches(true);
  // Claiming while shown is what makes a dialog or the wait indicator modal:
  // the layer is drawn above the editor, so it is asked before anything below.
  touchListener->onBegan = [this](eng::Touch*) { return shown; };
  touchListener->onMoved = [](eng::Touch*) {};
  touchListener->onEnded = [](eng::Touch*) {};
  touchListener->onCancelled = [](eng::Touch*) {};
  eng::TouchRouter::instance().addWithNode(touchListener, this);
  setContentSize(eng::Stage::instance().windowSize());
  updateScaleFactor();
  setName("KVTLayer");
  return true;
}

void KVTLayer::onScreenSizeChange() {
  updateScaleFactor();
  setContentSize(eng::Stage::instance().windowSize());
}

void KVTLayer::releaseKept() {
  if (!kept_) return;
  kept_ = false;
  detachFromParentNode();
  // Someone may hold it a little longer (the autorelease pool, a touch being
  // delivered): nothing of it runs in the meantime.
  cleanup();
  release();
}

void KVTLayer::detach(eng::Node* node) {
  if (!node) return;
  node->stopAllActions();
  // No cleanup: that would also drop the touch listeners of the subtree,
  // and a popup is attached again, listeners and all, at its next show.
  if (node->parent()) node->removeFromParentAndCleanup(false);
}
