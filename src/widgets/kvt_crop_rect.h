// KVTCropRect: an overlay for dragging an axis-aligned rectangle.
//
// Four edge handles move one side each, a fifth (at the top-left corner)
// moves the whole rectangle; thirds guide lines are drawn inside it, a label
// under the bottom-left corner shows its size, and a check and a cross button
// close it. The overlay only keeps the rectangle; the owner reads `points`.
//
// Drag limits (in window units, not DP): the left edge stays 30 left of the
// right handle, the right edge 30 right of the left handle, the top edge 30
// above the bottom handle, and the bottom edge 30 below the right handle,
// which sits at the rectangle's vertical middle.
#pragma once
#include <vector>

#include "engine/sprite.h"
#include "engine/ui/controls.h"
#include "widgets/kvt_layer.h"

class KVTCropRect : public KVTLayer {
 public:
  enum HandleTag { kLeft = 0, kBottom = 1, kRight = 2, kTop = 3, kMove = 4, kCheck = 10, kCross = 11 };

  static KVTCropRect* create(eng::Node* parent);
  bool init() override;

  void show();
  void close();
  void updateCropView();
  void touchEvent(eng::ui::Widget* sender, eng::ui::TouchEvent type);
  void onScreenSizeChange() override;

  eng::Node* parentNode = nullptr;
  // Top-left, bottom-left, bottom-right, top-right, in window coordinates.
  std::vector<eng::Vec2> points;
  std::vector<eng::Vec2> defaultPoints;
  std::vector<eng::ui::Button*> handles;  // tags 0..4
  eng::ui::Button* checkButton = nullptr;
  eng::ui::Button* crossButton = nullptr;
  eng::Sprite* cornerDots[2] = {nullptr, nullptr};
  eng::ui::Button* sizeLabel = nullptr;
  eng::Shapes* lines = nullptr;

 protected:
  KVTCropRect() = default;
};
