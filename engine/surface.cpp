/*
 * Keeps the counter that tells GL contexts apart, and reads the default framebuffer back into a
 * picture, which screenshot() writes to a file.
 */
#include "engine/surface.h"

#include <algorithm>

#include "engine/gl.h"
#include "engine/log.h"

namespace eng {
namespace {

// Starts at 1, so the 0 in a fresh RenderTarget differs from the first generation.
unsigned gContextGeneration = 1;  // GL thread only; see surface.h

}  // namespace

unsigned contextGeneration() { return gContextGeneration; }
void bumpContextGeneration() { ++gContextGeneration; }
bool glContextCurrent() { return eglGetCurrentContext() != EGL_NO_CONTEXT; }

Image Surface::capture() const {
  Image image;
  Size size = pixelSize();
  int w = int(size.width), h = int(size.height);
  if (w <= 0 || h <= 0) return image;
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  // The caller's binding is restored after the read, so later draws still reach its target.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  std::vector<uint8_t> bottomUp(size_t(w) * h * 4);
  // RGBA rows are multiples of 4 bytes, so no padding is added and the buffer fits exactly.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
  // GL rows start at the bottom; pictures start at the top.
  PixelBytes topDown(bottomUp.size());
  const size_t row = size_t(w) * 4;
  // With h = 3, picture row 0 comes from GL row 2.
  for (int y = 0; y < h; ++y)
    std::copy_n(bottomUp.data() + row * (h - 1 - y), row, topDown.data() + row * y);
  image.initWithBuffer(std::move(topDown), w, h, 4);
  return image;
}

bool Surface::screenshot(const std::string& pngPath) const {
  Image image = capture();
  if (!image.hasPixels()) {
    log("Surface: nothing to capture for %s", pngPath.c_str());
    return false;
  }
  return image.saveToFile(pngPath, false);
}

}  // namespace eng
