/*
 * Checks the calling thread's EGL bindings, then drains the GL error flags, folding both into one
 * verdict. A failure passes through reportFailure, which gives the log, eglErrorString and
 * analytics the same text, while a success only reaches the log. Callers must read eglErrorString
 * before the next check clears it.
 */
#include "gpu/gl_state_check.h"

#include <cstdio>

#include "bridge/analytics.h"
#include "engine/gl.h"
#include "engine/log.h"

std::string eglErrorString;

namespace {

// Gives lowercase digits without prefix or padding, so 0x505 becomes "505"; a 32-bit value needs 8
// digits plus the terminator.
std::string hex(unsigned code) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", code);
  return text;
}

void reportFailure(const std::string& message) {
  eng::log("%s", message.c_str());
  eglErrorString += message;
  gai_exception(message);
}

// A driver that keeps raising the same error (a lost context on some
// robustness implementations) must not hold the GL thread in this loop.
constexpr int kMaxGlErrorReads = 64;

}  // namespace

bool checkAndReportGLStateErrors(const std::string& tag) {
  eglErrorString.clear();
  bool unusable = false;
  const char* t = tag.c_str();

  // The failure text is joined straight to the tag, hence its leading space; the success format
  // must take exactly one string, the tag.
  auto test = [&](bool ok, const char* failure, const char* successFormat) {
    if (ok) {
      eng::log(successFormat, t);
    } else {
      reportFailure(tag + failure);
      unusable = true;
    }
  };
  test(eglGetCurrentDisplay() != EGL_NO_DISPLAY, " EGL_NO_DISPLAY", "%s eglGetCurrentDisplay OK");
  test(eglGetCurrentContext() != EGL_NO_CONTEXT, " EGL_NO_CONTEXT", "%s eglGetCurrentContext OK");
  test(eglGetCurrentSurface(EGL_READ) != EGL_NO_SURFACE, " EGL_READ: EGL_NO_SURFACE",
       "%s eglGetCurrentSurface(EGL_READ) OK");
  test(eglGetCurrentSurface(EGL_DRAW) != EGL_NO_SURFACE, " EGL_DRAW: EGL_NO_SURFACE",
       "%s eglGetCurrentSurface(EGL_DRAW) OK");
  EGLint eglError = eglGetError();
  if (eglError == EGL_SUCCESS) {
    eng::log("%s eglGetError OK", t);
  } else {
    reportFailure(tag + " eglGetError: 0x" + hex(unsigned(eglError)));
    unusable = true;
  }

  // Without a current context there is no GL error queue to read.
  if (eglGetCurrentContext() == EGL_NO_CONTEXT) return unusable;
  bool first = true;
  for (int i = 0; i < kMaxGlErrorReads; ++i) {
    // Each read returns one recorded error and clears it, so reading repeats until GL_NO_ERROR.
    GLenum error = glGetError();
    if (error == GL_NO_ERROR) {
      if (first) eng::log("%s glGetError OK", t);
      break;
    }
    first = false;
    reportFailure(tag + " glGetError: 0x" + hex(unsigned(error)));
    if (error == GL_OUT_OF_MEMORY) unusable = true;
  }
  return unusable;
}
