#include "engine/render_target.h"

#include "engine/log.h"
#include "engine/renderer.h"
#include "engine/sprite.h"
#include "engine/surface.h"
#include "engine/texture.h"

namespace eng {

RenderTarget* RenderTarget::create(int width, int height) { return make(width, height, false); }

RenderTarget* RenderTarget::createDeferred(int width, int height) { return make(width, height, true); }

RenderTarget* RenderTarget::make(int width, int height, bool deferred) {
  if (width <= 0 || height <= 0) {
    log("RenderTarget: %dx%d refused", width, height);
    return nullptr;
  }
  GLint previousFbo = 0, previousTexture = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFbo);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);

  GLuint fbo = 0;
  GLuint colour = newColourName();
  if (!deferred) glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  GLenum status = GL_FRAMEBUFFER_COMPLETE;
  if (!deferred) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFbo));
  glBindTexture(GL_TEXTURE_2D, GLuint(previousTexture));
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    log("RenderTarget: %dx%d framebuffer incomplete (0x%x)", width, height, status);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &colour);
    return nullptr;
  }

  auto* rt = new RenderTarget();
  rt->width_ = width;
  rt->height_ = height;
  rt->fbo_ = fbo;
  rt->colour_ = colour;
  rt->storage_ = !deferred;
  rt->generation_ = contextGeneration();
  rt->wrapColour();
  rt->autorelease();
  return rt;
}

// A texture name with the sampling every target uses, bound, no storage.
GLuint RenderTarget::newColourName() {
  GLuint colour = 0;
  glGenTextures(1, &colour);
  glBindTexture(GL_TEXTURE_2D, colour);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return colour;
}

void RenderTarget::wrapColour() {
  texture_ = Texture::wrap(colour_, width_, height_);
  texture_->retain();
  // The sprite shows the colour buffer as the framebuffer holds it: row 0
  // at the bottom. Sprites put a texture's row 0 at the top, so this one is
  // flipped. The passes keep a picture's top row in row 0, so whoever shows
  // a target flips it back (a negative y scale) to see the picture upright.
  sprite_ = Sprite::createWithTexture(texture_);
  if (sprite_) {
    sprite_->setFlippedY(true);
    sprite_->retain();
  }
}

RenderTarget::~RenderTarget() {
  if (sprite_) sprite_->release();
  if (texture_) texture_->release();
  if (generation_ == contextGeneration()) {
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (colour_) glDeleteTextures(1, &colour_);
  }
}

bool RenderTarget::ensureStorage() const {
  if (storage_) return true;
  if (!fbo_ || !colour_) return false;
  storage_ = true;
  GLint previousFbo = 0, previousTexture = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFbo);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
  glBindTexture(GL_TEXTURE_2D, colour_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFbo));
  glBindTexture(GL_TEXTURE_2D, GLuint(previousTexture));
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    log("RenderTarget: %dx%d framebuffer incomplete (0x%x)", width_, height_, status);
    return false;
  }
  return true;
}

void RenderTarget::releaseStorage() {
  if (!storage_ || !fbo_ || !colour_ || generation_ != contextGeneration()) return;
  // A texture keeps its memory for as long as its name lives (a new level
  // of no size is only applied at its next use), so the colour buffer gets
  // a new name without storage and the old one is deleted.
  GLint previousFbo = 0, previousTexture = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFbo);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFbo));
  const GLuint old = colour_;
  glDeleteTextures(1, &colour_);
  colour_ = newColourName();
  glBindTexture(GL_TEXTURE_2D, GLuint(previousTexture) == old ? 0 : GLuint(previousTexture));
  if (sprite_) sprite_->release();
  if (texture_) texture_->release();
  wrapColour();
  storage_ = false;
}

void RenderTarget::beginWithClear(float r, float g, float b, float a) {
  ensureStorage();
  Renderer::instance().beginGroup(fbo_, width_, height_, true, Color4F{r, g, b, a});
}

void RenderTarget::end() { Renderer::instance().endGroup(); }

Image RenderTarget::readPixels() const {
  Image image;
  if (!fbo_ || !ensureStorage()) return image;
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  // Zeroed: a read the driver refuses leaves a known picture.
  PixelBytes pixels(size_t(width_) * height_ * 4, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
  image.initWithBuffer(std::move(pixels), width_, height_, 4);
  return image;
}

bool RenderTarget::upload(const Image& image) {
  if (image.channels() != 4 || image.width() != width_ || image.height() != height_ || !image.hasPixels()) {
    log("RenderTarget: cannot take a %dx%d picture of %d channels into %dx%d", image.width(), image.height(),
        image.channels(), width_, height_);
    return false;
  }
  if (!colour_ || !ensureStorage()) return false;
  GLint previousTexture = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
  glBindTexture(GL_TEXTURE_2D, colour_);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
  glBindTexture(GL_TEXTURE_2D, GLuint(previousTexture));
  return true;
}

void RenderTarget::forgetGlNames() {
  fbo_ = 0;
  colour_ = 0;
  if (texture_) texture_->forgetGlName();
}

}  // namespace eng
