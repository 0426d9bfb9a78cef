/*
 * Maps design units to frame pixels and back. Changing the frame size, design size or policy
 * recomputes the two scales in update(); the visible area, the viewport and the touch conversion
 * are derived from them on each call.
 */
#include "engine/view.h"

#include <algorithm>

namespace eng {

void View::setFrameSize(float width, float height) {
  frame_ = Size(width, height);
  update();
}

void View::setDesignResolution(float width, float height, ResolutionPolicy policy) {
  design_ = Size(width, height);
  policy_ = policy;
  update();
}

void View::update() {
  // Scales of 1 until both sizes are positive keep the divisions below and in frameToDesign() away
  // from zero.
  if (design_.width <= 0 || design_.height <= 0 || frame_.width <= 0 || frame_.height <= 0) {
    scaleX_ = scaleY_ = 1;
    return;
  }
  float sx = frame_.width / design_.width, sy = frame_.height / design_.height;
  switch (policy_) {
    // A 960 x 640 design in a 1920 x 1080 frame gives sx 2 and sy 1.6875: ShowAll takes 1.6875,
    // NoBorder 2.
    case ResolutionPolicy::ShowAll: scaleX_ = scaleY_ = std::min(sx, sy); break;
    case ResolutionPolicy::NoBorder: scaleX_ = scaleY_ = std::max(sx, sy); break;
    case ResolutionPolicy::ExactFit:
      scaleX_ = sx;
      scaleY_ = sy;
      break;
  }
}

// With no border the design area overflows the frame on one axis; only the
// middle part of it is on screen.
Size View::visibleSize() const {
  if (policy_ == ResolutionPolicy::NoBorder && scaleX_ > 0 && scaleY_ > 0)
    return Size(std::min(design_.width, frame_.width / scaleX_), std::min(design_.height, frame_.height / scaleY_));
  return design_;
}

Vec2 View::visibleOrigin() const {
  Size visible = visibleSize();
  return Vec2((design_.width - visible.width) / 2, (design_.height - visible.height) / 2);
}

// Centred in the frame; the origin turns negative on an axis that overflows.
Rect View::viewport() const {
  float w = design_.width * scaleX_, h = design_.height * scaleY_;
  return Rect((frame_.width - w) / 2, (frame_.height - h) / 2, w, h);
}

Vec2 View::frameToDesign(Vec2 p) const {
  Rect vp = viewport();
  float yUp = frame_.height - p.y;
  return Vec2((p.x - vp.origin.x) / scaleX_, (yUp - vp.origin.y) / scaleY_);
}

}  // namespace eng
