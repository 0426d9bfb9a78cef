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
// queue is ordered and loses nothing. Tasks posted while the queue runs wait
// for the next frame.
//
// The scene half of the engine, one instance each per session (parts of the
// engine context, context.h; reset() empties them, shutdown() destroys them):
//   Stage::instance()         scenes, transition, frame loop, GL task queue
//   Timers::instance()        keyed callbacks (timers.h)
//   ActionRunner::instance()  running actions (actions.h)
//   TouchRouter::instance()   touch listeners and active touches (touch.h)
// Only the GL task queue is locked; everything else is GL-thread only.
//
// Scene replacement with a fade: the old scene gets onExit at the middle of
// the fade (and the new scene onEnter), the new scene gets
// onEnterTransitionDidFinish at the end, when the old one is cleaned up and
// released. Without a surface frame() still runs tasks, timers and actions
// and assigns draw orders, but draws nothing (logic tests); frame(dt, false)
// does the same with a surface, which keeps the last frame drawn (a host
// whose frames between two looks nobody sees).
#pragma once
#include <functional>
#include <memory>

#include "engine/base.h"
#include "engine/view.h"

namespace eng {

class Node;
class Renderer;
class Scene;
class Surface;

class Stage {
 public:
  static Stage& instance();
  ~Stage();  // with the session: reset(), then the view goes
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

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

  void frame(float dt, bool draw = true);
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

  // Draw order: visits number nodes depth-first as they draw. Touch
  // dispatch renumbers the running scene without drawing, so nodes added
  // since the last frame already have their place.
  int takeDrawOrder();
  void refreshDrawOrder();

  // Screen clipping of scroll views: a world (design unit) rectangle,
  // intersected with the enclosing clip, applied with the scissor test to the
  // commands queued until the matching popClip().
  void pushClip(Renderer& renderer, Rect world);
  void popClip(Renderer& renderer);

  // Tears everything down (scenes, timers, actions, listeners); for tests and
  // a host restart.
  void reset();
  // After a lost context: forgets GL names held by the renderer and caches.
  void contextLost();
  void contextRestored();

  struct State;  // opaque; defined in stage.cpp

 private:
  Stage();
  // Numbers a subtree in draw order without drawing (a friend of Node).
  void numberSubtree(Node* node);
  State* s_;  // owned
};

}  // namespace eng
