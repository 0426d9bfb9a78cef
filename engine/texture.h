// GL textures made from images: RGB or RGBA bytes, bilinear filtering and
// clamp-to-edge unless switched to nearest ("aliased").
#pragma once
#include <string>

#include "engine/base.h"
#include "engine/gl.h"
#include "engine/image.h"
#include "engine/object.h"

namespace eng {

class Texture : public Object {
 public:
  static Texture* create(const Image& image);  // autoreleased; null if no pixels
  // Loads and caches by asset name (the cache holds one reference).
  static Texture* fromFile(const std::string& name);
  static void clearCache();
  // Wraps a texture id owned elsewhere (render targets); not deleted here.
  static Texture* wrap(GLuint id, int width, int height);
  ~Texture() override;

  GLuint id() const { return id_; }
  int pixelWidth() const { return width_; }
  int pixelHeight() const { return height_; }
  Size size() const { return Size(float(width_), float(height_)); }
  void setAliased(bool nearest);
  void setLinear() { setAliased(false); }
  // Drops the GL name without deleting it (after the context was lost).
  void forgetGlName() { id_ = 0; }
  // Deletes an owned texture's name, and with it its memory, keeping its
  // size: for a picture that is read once. id() is 0 from then on. false
  // (and nothing done) for a wrapped or already released texture.
  bool releaseStorage();

 private:
  Texture() = default;
  GLuint id_ = 0;
  int width_ = 0, height_ = 0;
  bool owned_ = true;
  unsigned generation_ = 0;  // context the name belongs to (surface.h)
};

}  // namespace eng
