// KVTSplashScene: the first screen, a logo on a solid background with one
// line of text under it, handing over to the next scene.
//
// Timeline: the scene enters (the engine's entrance transition); when that
// has finished, `delay` seconds later closeCallback cross-fades through black
// over 0.5 s into `nextScene`, or, without one, into the editor scene made by
// `editorSceneFactory`.
//
// Process-wide state: `editorSceneFactory`. The widgets cannot name the
// editor (it depends on them), so the host installs the editor's scene
// factory here before the launch. Until then the hand-over shows a plain
// placeholder scene reading "Orvella". GL thread only; lives for the process.
#pragma once
#include <functional>
#include <string>

#include "engine/node.h"
#include "engine/sprite.h"
#include "engine/ui/controls.h"
#include "widgets/kvt_layer.h"

class KVTSplashScene : public KVTLayer {
 public:
  static std::function<eng::Scene*()> editorSceneFactory;

  static KVTSplashScene* create(const std::string& pictureName, const std::string& caption, eng::Scene* nextScene,
                                float delay, eng::Color4 backgroundColour);
  static eng::Scene* scene(const std::string& pictureName, const std::string& caption, eng::Scene* nextScene,
                           float delay, eng::Color4 backgroundColour);
  // The scene the hand-over shows when no editor factory is installed.
  static eng::Scene* placeholderScene();

  bool init() override;
  void closeCallback(float);
  void onScreenSizeChange() override;
  void onEnterTransitionDidFinish() override;

  std::string pictureName;
  std::string caption;
  eng::Scene* nextScene = nullptr;
  float delay = 0;
  eng::Color4 backgroundColour;
  eng::Shapes* backdrop = nullptr;
  eng::ui::Text* captionText = nullptr;
  eng::Sprite* logo = nullptr;

 protected:
  KVTSplashScene() = default;
  ~KVTSplashScene() override;
};
