/*
 * Shows a rectangle that the user can drag, with its four corners in `points` as the one source
 * for the picture. A drag reaches touchEvent, which changes the corners, and updateCropView then
 * places the lines, handles, buttons and label from them. The drag limits read the handle
 * positions back, so updateCropView must follow each change of `points`. Both show() and a size
 * change while shown put the default rectangle back.
 */
#include "widgets/kvt_crop_rect.h"

#include <string>

#include "engine/actions.h"
#include "engine/stage.h"

using eng::ui::TouchEvent;

namespace {

const eng::Color4F kOrange{1.0f, 0.55f, 0.0f, 1.0f};

eng::ui::Button* makeButton(const std::string& picture, eng::Rect insets, float size) {
  eng::ui::Button* b = eng::ui::Button::create(picture);
  // A null result is replaced by a button made without a picture name, so the setup below has an
  // object to work on.
  if (!b) b = eng::ui::Button::create("");
  b->setScale9Enabled(true);
  b->setCapInsets(insets);
  b->setContentSize(eng::Size(size, size));
  b->setTouchEnabled(true);
  return b;
}

}  // namespace

KVTCropRect* KVTCropRect::create(eng::Node* parent) {
  auto* c = new KVTCropRect();
  // The parent is only remembered here; show() attaches the overlay to it.
  c->parentNode = parent;
  c->shown = false;
  return keepForProcess(c);
}

bool KVTCropRect::init() {
  if (!KVTLayer::init()) return false;
  // Only the handles and buttons take touches; the rest reaches the editor.
  touchListener->setSwallowTouches(false);
  touchListener->onBegan = [](eng::Touch*) { return false; };

  // One handler serves the handles and both buttons, which touchEvent tells apart by tag. It
  // captures `this`, so none of these widgets may receive touches after the overlay is gone.
  auto handler = [this](eng::ui::Widget* sender, TouchEvent e) { touchEvent(sender, e); };

  lines = eng::Shapes::create(2);
  addChild(lines);

  for (auto*& dot : cornerDots) {
    dot = eng::Sprite::create("white.png");
    if (!dot) dot = eng::Sprite::create();
    dot->setScale(DP(30) / 10);
    addChild(dot);
  }

  checkButton = makeButton("check.png", eng::Rect(0, 0, 256, 256), DP(50));
  checkButton->setTag(kCheck);
  checkButton->addTouchEventListener(handler);
  crossButton = makeButton("cross.png", eng::Rect(0, 0, 256, 256), DP(50));
  crossButton->setTag(kCross);
  crossButton->addTouchEventListener(handler);
  addChild(checkButton);
  addChild(crossButton);

  sizeLabel = eng::ui::Button::create("black.png");
  if (!sizeLabel) sizeLabel = eng::ui::Button::create("");
  sizeLabel->setScale9Enabled(true);
  sizeLabel->setTitleText("");
  sizeLabel->setTitleFontName("Arial");
  sizeLabel->setTitleFontSize(DP(18));
  sizeLabel->setTitleColor(eng::Color3(255, 255, 255));
  sizeLabel->setContentSize(eng::Size(DP(105), DP(25)));
  sizeLabel->setOpacity(180);
  // Hangs just below the bottom-left corner it is placed at.
  sizeLabel->setAnchorPoint(eng::Vec2(0, 1.1f));
  addChild(sizeLabel);

  // The handles are added in tag order, so a tag is also the index into `handles`, as in
  // handles[kLeft]. The check and cross tags, 10 and 11, lie outside that range.
  for (int tag = kLeft; tag <= kMove; ++tag) {
    auto* h = makeButton(tag == kMove ? "orange_black.png" : "orange_white.png", eng::Rect(0, 0, 10, 10), DP(50));
    h->setTag(tag);
    h->setOpacity(180);
    h->addTouchEventListener(handler);
    handles.push_back(h);
    addChild(h);
  }

  points.assign(4, eng::Vec2());
  defaultPoints.assign(4, eng::Vec2());
  // While `shown` is false this stops after the base class's part; the rectangle gets its first
  // layout in show().
  onScreenSizeChange();
  return true;
}

void KVTCropRect::show() {
  if (shown) return;
  // Must be set before the next call, which leaves the rectangle alone while `shown` is false.
  shown = true;
  onScreenSizeChange();
  parentNode->addChild(this);
  // Starts at four times its size and shrinks to normal around the window centre, where
  // onScreenSizeChange put the anchor.
  setScale(4);
  runAction(eng::scaleTo(0.25f, 1.0f));
}

void KVTCropRect::close() {
  if (!shown) return;
  // `points` is left alone, so the owner can still read the last rectangle until the next show().
  shown = false;
  detach(this);
}

void KVTCropRect::onScreenSizeChange() {
  KVTLayer::onScreenSizeChange();
  if (!shown) return;
  eng::Size win = eng::Stage::instance().windowSize();
  double W = win.width, H = win.height;
  setAnchorPoint(eng::Vec2(0.5f, 0.5f));
  setPosition(float(W * 0.5), float(H * 0.5));
  // The rectangle takes the middle 60 percent of each direction: a 1000 x 500 window gives left
  // 200, right 800, bottom 100 and top 400.
  float left = float(W * 0.5 - 0.3 * W), right = float(W * 0.5 + 0.3 * W);
  float bottom = float(H * 0.5 - 0.3 * H), top = float(H * 0.5 + 0.3 * H);
  defaultPoints = {eng::Vec2(left, top), eng::Vec2(left, bottom), eng::Vec2(right, bottom), eng::Vec2(right, top)};
  points = defaultPoints;
  updateCropView();
}

void KVTCropRect::updateCropView() {
  const eng::Vec2 p0 = points[0], p1 = points[1], p2 = points[2], p3 = points[3];
  float w = DP(2);

  lines->clear();
  lines->drawSegment(p0, p1, w, kOrange);
  lines->drawSegment(p1, p2, w, kOrange);
  lines->drawSegment(p2, p3, w, kOrange);
  lines->drawSegment(p3, p0, w, kOrange);

  // Rule-of-thirds guides.
  float dx = (p2.x - p0.x) / 3, dy = (p3.y - p1.y) / 3;
  // With left 200, right 800, bottom 100 and top 400, the guides fall at x = 400 and 600 and at y
  // = 200 and 300, half as thick as the outline.
  for (int k = 1; k <= 2; ++k) {
    float x = p0.x + k * dx;
    lines->drawSegment(eng::Vec2(x, p0.y), eng::Vec2(x, p1.y), w / 2, kOrange);
    float y = p1.y + k * dy;
    lines->drawSegment(eng::Vec2(p1.x, y), eng::Vec2(p2.x, y), w / 2, kOrange);
  }

  eng::Vec2 left(p0.x, p1.y + (p0.y - p1.y) * 0.5f);
  eng::Vec2 bottom(p1.x + (p2.x - p1.x) * 0.5f, p1.y);
  handles[kLeft]->setPosition(left);
  handles[kBottom]->setPosition(bottom);
  handles[kRight]->setPosition(p2.x, left.y);
  handles[kTop]->setPosition(bottom.x, p0.y);
  // Keeping this handle exactly on the top-left corner is what lets touchEvent measure a move from
  // it.
  handles[kMove]->setPosition(p0);

  cornerDots[0]->setPosition(p2);
  checkButton->setPosition(p2);
  cornerDots[1]->setPosition(p3);
  crossButton->setPosition(p3);

  sizeLabel->setPosition(p1);
  // The fraction is cut off, not rounded: a width of 299.6 shows as 299.
  int width = int(p2.x - p0.x), height = int(p0.y - p2.y);
  sizeLabel->setTitleText(std::to_string(width) + " x " + std::to_string(height));
}

void KVTCropRect::touchEvent(eng::ui::Widget* sender, TouchEvent type) {
  int tag = sender->tag();
  if (type == TouchEvent::Moved) {
    eng::Vec2 t = sender->touchMovePosition();
    // The 30-unit margins keep the rectangle from folding over itself.
    switch (tag) {
      case kLeft:
        // Both corners of the side move together, which keeps the rectangle axis-aligned. A touch
        // past the limit is ignored, not clamped: with the right handle at 800, x = 769 is taken
        // and 770 is not.
        if (t.x < handles[kRight]->position().x - 30) points[0].x = points[1].x = t.x;
        break;
      case kBottom:
        // The limit shifts with the drag, because the right handle is re-centred each time. With
        // top 400 and bottom 100 it sits at 250 and y must be below 220; once the bottom is at
        // 210, it sits at 305 and the limit is 275.
        if (t.y < handles[kRight]->position().y - 30) points[1].y = points[2].y = t.y;
        break;
      case kRight:
        if (t.x > handles[kLeft]->position().x + 30) points[2].x = points[3].x = t.x;
        break;
      case kTop:
        if (t.y > handles[kBottom]->position().y + 30) points[0].y = points[3].y = t.y;
        break;
      case kMove: {
        // The distance from the top-left corner to the touch is added to all four corners, so the
        // size stays the same. The handle then follows the corner, and the next event adds only
        // the new distance.
        eng::Vec2 d = t - handles[kMove]->position();
        for (auto& p : points) p = p + d;
        break;
      }
      default:
        break;
    }
    updateCropView();
  } else if (type == TouchEvent::Ended && (tag == kCheck || tag == kCross)) {
    close();
  }
}
