// KVTSlider: the editor's adjustment slider.
//
// An engine slider with one change to its touch end: a release reports only
// "released", never a last "changed" before it, so the value the editor
// snapped during the drag is the one it keeps (FixScene::sliderAction).
// Its children (value label 111, reset button 112, base-value marker 113)
// are made and placed by the editor.
#pragma once
#include "engine/ui/controls.h"

class KVTSlider : public eng::ui::Slider {
 public:
  static KVTSlider* create();  // autoreleased; touch enabled

 protected:
  KVTSlider() = default;
  void onTouchEnded(eng::Touch* touch) override;
};
