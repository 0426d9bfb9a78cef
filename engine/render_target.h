// Off-screen RGBA8 render targets without depth or stencil. Each owns a
// sprite whose texture is its colour buffer.
//
// Orientation: readPixels() returns rows in GL order, bottom row of the
// framebuffer first. An image uploaded as a texture and drawn through the
// full-screen quad (texture coordinate (0,0) at the bottom-left) therefore
// reads back in the image's own row order, top row first, without a flip.
// The sprite shows the framebuffer as stored, row 0 at the bottom (it is
// flipped, since sprites put a texture's row 0 at the top): a node that
// shows such a picture upright gives the sprite a negative y scale.
#pragma once
#include "engine/base.h"
#include "engine/gl.h"
#include "engine/image.h"
#include "engine/object.h"

namespace eng {

class Sprite;
class Texture;

class RenderTarget : public Object {
 public:
  static RenderTarget* create(int width, int height);  // autoreleased; null on GL failure
  // The same, but the colour buffer's memory is only allocated when the
  // target is first drawn into or read: a target that may never be used
  // (a cache) costs nothing until then. Sampling it before that reads an
  // incomplete texture.
  static RenderTarget* createDeferred(int width, int height);
  ~RenderTarget() override;

  int pixelWidth() const { return width_; }
  int pixelHeight() const { return height_; }
  GLuint framebuffer() const { return fbo_; }
  Texture* texture() const { return texture_; }
  Sprite* sprite() const { return sprite_; }

  // Queues a group on the renderer: following commands draw into this target.
  void beginWithClear(float r, float g, float b, float a);
  void end();
  Image readPixels() const;  // RGBA, GL row order (see above)
  // Replaces the colour buffer's content with `image`, RGBA of the target's
  // size, as a texture made of it holds it (rows in the same order); false,
  // after a log line, for another picture or a target without storage.
  bool upload(const Image& image);
  // Gives the colour buffer's memory back; the target is then as a deferred
  // one is before its first use (the next draw or read allocates it anew,
  // with undefined content). For scratch targets between uses: the colour
  // buffer gets a new name, and texture() and sprite() new objects, so
  // nothing may hold on to them across this call.
  void releaseStorage();
  bool hasStorage() const { return storage_; }
  void forgetGlNames();

 private:
  RenderTarget() = default;
  static RenderTarget* make(int width, int height, bool deferred);
  static GLuint newColourName();
  void wrapColour();  // texture_ and sprite_ for colour_
  // Allocates the colour buffer and completes the framebuffer if that was
  // deferred; false when the framebuffer is incomplete.
  bool ensureStorage() const;
  mutable bool storage_ = true;
  int width_ = 0, height_ = 0;
  GLuint fbo_ = 0, colour_ = 0;
  Texture* texture_ = nullptr;
  Sprite* sprite_ = nullptr;
  unsigned generation_ = 0;  // context the names belong to (surface.h)
};

}  // namespace eng
