// GL contexts behind one interface: a headless EGL context (surfaceless
// platform, pbuffer surface) and a desktop window (SDL2, OpenGL ES 2.0).
// Both ask for RGBA8, depth 24 and stencil 8.
#pragma once
#include <memory>
#include <string>

#include "engine/base.h"
#include "engine/image.h"

namespace eng {

struct ContextAttributes {
  int red = 8, green = 8, blue = 8, alpha = 8, depth = 24, stencil = 8;
};

class Surface {
 public:
  virtual ~Surface() = default;
  virtual bool valid() const = 0;          // a context exists and is current
  virtual void makeCurrent() = 0;
  virtual void present() = 0;              // swap buffers (headless: at most two frames in flight)
  virtual Size pixelSize() const = 0;      // drawable size in pixels
  virtual bool resize(int width, int height) = 0;
  // Destroys the context and surfaces (a lost context); recreate() brings a new one.
  virtual void loseContext() = 0;
  virtual bool recreate() = 0;
  // Reads the default framebuffer (the frame just drawn) into an RGBA image,
  // top row first.
  Image capture() const;
  bool screenshot(const std::string& pngPath) const;
};

// Headless: EGL on the surfaceless platform (falls back to the default
// display), with a pbuffer of the given size.
std::unique_ptr<Surface> createHeadlessSurface(int width, int height, ContextAttributes attrs = {});

// A resizable SDL2 window with an OpenGL ES 2.0 context. Null when no display.
std::unique_ptr<Surface> createWindowSurface(const std::string& title, int width, int height,
                                             ContextAttributes attrs = {});
bool hasDisplay();

// Process-wide context generation: it moves on whenever a context is lost
// (loseContext()) or a new one is created. Objects holding GL names remember
// the generation they were made under and neither reuse nor delete names of
// a context that is no longer the one they came from.
// Written and read on the GL thread.
unsigned contextGeneration();
void bumpContextGeneration();
// Whether this thread has a GL context current (EGL's answer).
bool glContextCurrent();

}  // namespace eng
