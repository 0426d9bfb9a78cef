// The application object: the engine's entry into the core.
//
// The host creates exactly one, asks it for the GL context attributes before
// the GL view exists, then calls applicationDidFinishLaunching() on the GL
// thread. Later it reports background, foreground and surface-size changes:
//
// | notification               | what the core does                                  |
// |----------------------------|-----------------------------------------------------|
// | did enter background       | flush analytics, stop the frame loop, tell the      |
// |                            | running scene's "KVTLayer" child                    |
// | will enter foreground      | flush analytics, start the loop, check GL; a lost   |
// |                            | context asks the host to restart its activity; then |
// |                            | tell the "KVTLayer" child                           |
// | screen size changed (w, h) | check GL now; next frame: frame size and design     |
// |                            | resolution (w, h), tell the "KVTLayer" child        |
//
// The object holds no state of its own; everything runs on the GL thread
// except where a notification posts its work there.
#pragma once
#include "engine/surface.h"

class AppDelegate {
 public:
  AppDelegate() = default;
  virtual ~AppDelegate() = default;

  // RGBA 8-8-8-8, depth 24, stencil 8.
  eng::ContextAttributes initGLContextAttrs();
  // The launch sequence; always true.
  bool applicationDidFinishLaunching();
  void applicationDidEnterBackground();
  void applicationWillEnterForeground();
  void applicationScreenSizeChanged(int w, int h);
};

// The name the launch gives the GL view it creates.
constexpr const char* kGLViewName = "OrvellaCore";
