#include "engine/texture.h"

#include <map>

#include "engine/context.h"
#include "engine/device.h"
#include "engine/log.h"
#include "engine/surface.h"

namespace eng {
namespace {

// Textures loaded by asset name. The cache holds one reference of each; GL
// thread only. Entries of a lost context are reloaded on the next request.
// A session that ends lets go of them: a texture nobody else holds deletes
// its name then, if its context is the current one.
struct TextureCache {
  std::map<std::string, Texture*> textures;
  ~TextureCache() {
    if (!glContextCurrent()) bumpContextGeneration();  // see ~Stage
    for (auto& entry : textures) entry.second->release();
  }
};

std::map<std::string, Texture*>& cache() { return contextPart<TextureCache>(detail::Part::Textures).textures; }

}  // namespace

Texture* Texture::create(const Image& image) {
  if (!image.hasPixels() || (image.channels() != 3 && image.channels() != 4)) return nullptr;
  int maxSize = device::maxTextureSize();
  if (maxSize > 0 && (image.width() > maxSize || image.height() > maxSize)) {
    log("Texture: %dx%d is larger than gl.max_texture_size %d", image.width(), image.height(), maxSize);
    return nullptr;
  }
  auto* t = new Texture();
  t->width_ = image.width();
  t->height_ = image.height();
  t->generation_ = contextGeneration();
  glGenTextures(1, &t->id_);
  glBindTexture(GL_TEXTURE_2D, t->id_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Rows of RGB pictures are tightly packed and need not be 4-byte aligned.
  GLenum format = image.channels() == 4 ? GL_RGBA : GL_RGB;
  bool packed = format == GL_RGB && (image.width() * 3) % 4 != 0;
  if (packed) glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), image.width(), image.height(), 0, format, GL_UNSIGNED_BYTE,
               image.data());
  if (packed) glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  t->autorelease();
  return t;
}

Texture* Texture::fromFile(const std::string& name) {
  auto& textures = cache();
  auto it = textures.find(name);
  if (it != textures.end()) {
    if (it->second->generation_ == contextGeneration() && it->second->id_ != 0) return it->second;
    it->second->release();
    textures.erase(it);
  }
  Image image;
  if (!image.initWithFile(name)) return nullptr;
  Texture* t = create(image);
  if (!t) return nullptr;
  t->retain();
  textures[name] = t;
  return t;
}

void Texture::clearCache() {
  auto& textures = cache();
  for (auto& entry : textures) entry.second->release();
  textures.clear();
}

Texture* Texture::wrap(GLuint id, int width, int height) {
  auto* t = new Texture();
  t->id_ = id;
  t->width_ = width;
  t->height_ = height;
  t->owned_ = false;
  t->generation_ = contextGeneration();
  t->autorelease();
  return t;
}

Texture::~Texture() {
  if (owned_ && id_ != 0 && generation_ == contextGeneration()) glDeleteTextures(1, &id_);
}

bool Texture::releaseStorage() {
  if (!owned_ || id_ == 0) return false;
  if (generation_ == contextGeneration()) glDeleteTextures(1, &id_);
  id_ = 0;
  return true;
}

void Texture::setAliased(bool nearest) {
  if (id_ == 0) return;
  GLint filter = nearest ? GL_NEAREST : GL_LINEAR;
  glBindTexture(GL_TEXTURE_2D, id_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

}  // namespace eng
