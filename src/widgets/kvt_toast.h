// KVTToast: a short text that slides and fades in, holds, and fades out.
// KVTBanner: a strip across the top that rotates slogans and opens the
// maker's web site when tapped.
//
// Neither ever claims a touch (`shown` stays false).
//
// Toast timeline for showToast(.., hold, fade):
//
// | time               | label                                   |
// |--------------------|-----------------------------------------|
// | 0 .. fade          | moves from -> to, opacity 0 -> 255      |
// | .. fade + hold     | fully visible ("showToastKey2" fires)   |
// | .. 2 fade + hold   | fades out                               |
// | 2 fade + hold+0.25 | hidden and removed ("showToastKey3")    |
//
// Both callbacks live on the label, which every showToast replaces, so a
// second toast silences the first one's pending steps.
//
// Process-wide state: the banner's slogan index (kvt_toast.cpp), shared by
// every banner and never reset; GL thread only.
#pragma once
#include <string>

#include "engine/ui/controls.h"
#include "widgets/kvt_layer.h"

class KVTToast : public KVTLayer {
 public:
  static KVTToast* create(eng::Node* parent);

  // `colour` is accepted but the text keeps the widget's default white.
  void showToast(const std::string& text, eng::Color3 colour, eng::Vec2 from, eng::Vec2 to, float holdTime,
                 float fadeTime);
  using eng::Node::removeFromParent;
  void removeFromParent(float);

  eng::Node* parentNode = nullptr;
  eng::ui::Text* label = nullptr;

 protected:
  KVTToast() = default;
  void detachFromParentNode() override { removeFromParent(0); }
};

class KVTBanner : public KVTLayer {
 public:
  static KVTBanner* create(eng::Node* parent);
  static int getBannerHeight();
  // The index of the slogan the next rotation step shows.
  static int sloganIndex();

  void showBanner();
  using eng::Node::removeFromParent;
  void removeFromParent(float);
  void onScreenSizeChange() override;

  eng::Node* parentNode = nullptr;
  eng::ui::Layout* strip = nullptr;
  eng::ui::Text* sloganText = nullptr;
  eng::ui::Text* linkText = nullptr;

 protected:
  KVTBanner() = default;

 private:
  void nextSlogan();
};
