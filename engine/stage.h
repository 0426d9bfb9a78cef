// The stage runs scenes on the GL thread.
//
// Each frame(dt): run the tasks posted with runOnGlThread (in order), step
// the scheduler, step the actions, visit and draw the running scene (or the
// transition), present, and drain the autorelease pool. The host drives the
// loop: the window host on the real clock, the headless host on a virtual one.
// stopLoop() makes frame() do nothing until startLoop().
//
// Thread: the stage, the scene graph and GL belong to the GL thread (the
// thread that calls frame). runOnGlThread may be called from any thread; the
// queue is ordered and loses nothing.
#pragma once
#include <functional>
#include <memory>

#include "engine/base.h"
#include "engine/view.h"

namespace eng {

class Node;
class Scene;
class Surface;

class Stage {
 public:
  static Stage& instance();

  // GL view; null until the application creates one.
  View* view() const;
  void setView(std::unique_ptr<View> view);
  Surface* surface() const;
  void setSurface(Surface* surface);  // not owned

  Size windowSize() const;   // design resolution
  Size visibleSize() const;
  Vec2 visibleOrigin() const;

  void runScene(Scene* scene);  // first scene, or replaces without transition
  // Cross-fades through `colour` over `duration` seconds: the old scene fades
  // to the colour in the first half, the new one from it in the second.
  void replaceScene(Scene* scene, float duration, Color3 colour);
  Scene* runningScene() const;
  bool inTransition() const;

  void frame(float dt);
  void stopLoop();
  void startLoop();
  bool loopRunning() const;
  void setFrameInterval(double seconds);
  double frameInterval() const;
  unsigned long frameCount() const;
  double lastDelta() const;
  void setClearColor(Color4F c);
  void setDithering(bool on);

  void runOnGlThread(std::function<void()> task);
  size_t pendingGlTasks() const;

  // Tears everything down (scenes, timers, actions, listeners); for tests and
  // a host restart.
  void reset();
  // After a lost context: forgets GL names held by the renderer and caches.
  void contextLost();
  void contextRestored();
};

}  // namespace eng
