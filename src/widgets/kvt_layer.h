// KVTLayer: the base of every screen and popup.
//
// It gives each of them three things:
//   - one density scale shared by the whole process, and DP(x) to turn a
//     design size into pixels, so the interface keeps its physical size on
//     phones and tablets of any density;
//   - a one-by-one touch listener bound to the layer that claims (and
//     swallows) every touch while `shown` is true: a shown dialog or wait
//     indicator is modal, because the layer is drawn above what it covers and
//     so is asked first;
//   - the notifications the shell and the editor pass down the tree: the
//     screen size changed, the app came back, the app went away.
//
// The shell finds the root layer of the running scene by the node name
// "KVTLayer", which init() gives every layer.
//
// Process-wide state: `scale_factor`. Written by every init() and every
// onScreenSizeChange(), read by DP(); GL thread only; 0 until the first layer
// is initialised, then lives for the process.
#pragma once
#include <string>

#include "engine/node.h"
#include "engine/touch.h"

class KVTLayer : public eng::Node {
 public:
  static KVTLayer* create();  // autoreleased

  static float scale_factor;
  // scale_factor from the window diagonal and the device density.
  static void updateScaleFactor();
  // The pure formula behind updateScaleFactor, for a window of w x h pixels.
  static float scaleFactorFor(float w, float h, int dpi);
  static float DP(float x) { return x * scale_factor; }

  bool init() override;

  // Base version: recomputes scale_factor and takes the window size as
  // content size. Every override calls it first, then lays itself out.
  virtual void onScreenSizeChange();
  virtual void onForeground() {}
  virtual void onBackground() {}

  bool shown = false;
  // Owned by the touch router; bound to this layer, so it goes with it.
  eng::TouchListener* touchListener = nullptr;

  // Gives back the reference a popup's create() kept for the process (a
  // layer of KVTLayer::create() keeps none; a second call does nothing).
  // The popup first leaves its parent together with what it put there (its
  // dimming picture), so no touch, timer or action of it can run any more,
  // and is freed when the last other reference goes. Call it while the
  // popup's parent node is alive: the owner of the popups calls it when the
  // layer they belong to goes, or before it makes their replacements.
  void releaseKept();

 protected:
  KVTLayer() = default;

  // The popups' common tail of create(): one reference of their own, kept
  // until releaseKept() (they live as long as their owner wants them,
  // attached or not), then the usual autorelease.
  template <class T>
  static T* keepForProcess(T* layer) {
    layer->retain();
    if (!layer->init()) {
      layer->release();
      layer->release();
      return nullptr;
    }
    layer->kept_ = true;
    layer->autorelease();
    return layer;
  }

  // Takes the popup, and whatever it keeps on its parent, off the parent
  // (releaseKept). The base version detaches the layer alone.
  virtual void detachFromParentNode() { detach(this); }

  // Takes `node` off its parent while keeping the touch listeners of its
  // subtree (a popup is attached again at its next show). Its actions are
  // stopped; its scheduled callbacks stay.
  static void detach(eng::Node* node);

 private:
  bool kept_ = false;  // holds the reference of keepForProcess
};
