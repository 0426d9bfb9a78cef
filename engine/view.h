// The GL view: frame size (pixels of the surface), design resolution with a
// resolution policy, content scale factor, and the visible area in design
// units. With the show-all policy the whole design area is visible and keeps
// its aspect ratio (letter-boxed by the viewport).
#pragma once
#include <string>

#include "engine/base.h"

namespace eng {

enum class ResolutionPolicy { ShowAll, ExactFit, NoBorder };

class View {
 public:
  explicit View(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

  void setFrameSize(float width, float height);
  Size frameSize() const { return frame_; }
  void setDesignResolution(float width, float height, ResolutionPolicy policy);
  Size designResolution() const { return design_; }
  ResolutionPolicy policy() const { return policy_; }
  void setContentScaleFactor(float f) { contentScale_ = f; }
  float contentScaleFactor() const { return contentScale_; }

  // Window ("win size") is the design resolution; the visible part of it:
  Size windowSize() const { return design_; }
  Size visibleSize() const;
  Vec2 visibleOrigin() const;
  float scaleX() const { return scaleX_; }
  float scaleY() const { return scaleY_; }
  // Viewport in frame pixels where the design area is drawn.
  Rect viewport() const;
  // Converts a frame-pixel location (origin top-left, y down, as windows
  // report them) to design units (origin bottom-left, y up).
  Vec2 frameToDesign(Vec2 framePixels) const;

 private:
  void update();
  std::string name_;
  Size frame_, design_;
  ResolutionPolicy policy_ = ResolutionPolicy::ShowAll;
  float contentScale_ = 1, scaleX_ = 1, scaleY_ = 1;
};

}  // namespace eng
