// The renderer: a queue of draw commands executed in order of their global
// order (stable within equal orders), inside render-target groups.
//
// Node drawing queues sprite quads and custom commands while the stage visits
// the scene; render targets push a group with beginRender/endRender. execute()
// runs everything queued so far, right now: a pass can begin a target, queue
// a custom draw, end the target, execute and glFinish, all in one call.
#pragma once
#include <functional>
#include <vector>

#include "engine/base.h"
#include "engine/gl.h"

namespace eng {

class Texture;

struct QuadVertex {
  float x, y;      // world position in design units
  float u, v;      // texture coordinate
  uint8_t r, g, b, a;
};

class Renderer {
 public:
  static Renderer& instance();

  // Textured (or, with texture id 0, solid) triangles in design units.
  void addTriangles(GLuint texture, const std::vector<QuadVertex>& vertices, float globalOrder = 0);
  void addCustom(std::function<void()> command, float globalOrder = 0);
  // Redirects the following commands into framebuffer `fbo` with a viewport
  // of width x height pixels, cleared first to `clear` when clearColor is set.
  void beginGroup(GLuint fbo, int width, int height, bool clearColor, Color4F clear);
  void endGroup();

  void execute();  // runs all queued commands now
  int drawCallsLastExecute() const;

  // Projection of the screen pass: maps design units to clip space.
  void setScreen(GLuint fbo, Rect viewport, Size design);
  // Called once per new context: builds the built-in sprite programs.
  void initGl();
  void forgetGl();  // after a lost context: drops GL names without deleting
};

}  // namespace eng
