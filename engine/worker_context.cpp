/*
 * Builds a GL context for a worker in two steps. workerContextOrigin() reads the calling thread's
 * current display, configuration id and, on request, context; createCurrent() then runs on the
 * worker, picks a configuration, makes the context and perhaps a pbuffer, and binds them to that
 * thread. Destruction belongs on the same worker, since it unbinds and releases the state of
 * whichever thread runs it.
 */
#include "engine/worker_context.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "engine/log.h"

namespace eng {
namespace {

// Matches whole space-separated names: strstr alone would find EGL_KHR_image inside
// EGL_KHR_image_base. A partial match is skipped and the search goes on behind it.
bool hasExtension(EGLDisplay display, const char* name) {
  const char* all = eglQueryString(display, EGL_EXTENSIONS);
  if (!all) return false;
  const size_t n = std::strlen(name);
  for (const char* p = all; (p = std::strstr(p, name)) != nullptr; p += n)
    if ((p == all || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  return false;
}

EGLConfig configById(EGLDisplay display, EGLint id) {
  const EGLint attrs[] = {EGL_CONFIG_ID, id, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // eglChooseConfig can succeed with no match, so the count is checked too.
  if (!eglChooseConfig(display, attrs, &config, 1, &count) || count < 1) return nullptr;
  return config;
}

EGLConfig anyPbufferConfig(EGLDisplay display) {
  const EGLint attrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                          EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(display, attrs, &config, 1, &count) || count < 1) return nullptr;
  return config;
}

}  // namespace

// The display is filled in only after the query succeeds, so a failure on the way returns an
// origin whose valid() is false.
WorkerContextOrigin workerContextOrigin(bool shareObjects) {
  WorkerContextOrigin origin;
  EGLContext current = eglGetCurrentContext();
  EGLDisplay display = eglGetCurrentDisplay();
  if (current == EGL_NO_CONTEXT || display == EGL_NO_DISPLAY) return origin;
  EGLint id = 0;
  if (!eglQueryContext(display, current, EGL_CONFIG_ID, &id)) return origin;
  origin.display = display;
  origin.configId = id;
  if (shareObjects) origin.share = current;
  return origin;
}

std::unique_ptr<WorkerContext> WorkerContext::createCurrent(const WorkerContextOrigin& origin) {
  if (!origin.valid()) {
    log("Worker context: no GL context to start from");
    return nullptr;
  }
  EGLDisplay display = origin.display;
  // The configuration of the context it comes from when that one can have a
  // pbuffer (the headless surface's can); a window's may not, and then the
  // context goes without a surface or, failing that, takes a pbuffer
  // configuration of its own (EGL shares objects across configurations of
  // one display).
  EGLConfig config = configById(display, origin.configId);
  // Stays 0 when the configuration is missing or the query fails, which then counts as having no
  // pbuffer support.
  EGLint surfaceType = 0;
  if (config) eglGetConfigAttrib(display, config, EGL_SURFACE_TYPE, &surfaceType);
  bool pbuffer = config && (surfaceType & EGL_PBUFFER_BIT);
  // Falls back only when the original configuration offers neither a pbuffer nor a surfaceless
  // context. If it is kept for its surfaceless support, pbuffer stays false and surface_ remains
  // EGL_NO_SURFACE through eglMakeCurrent.
  if (!pbuffer && !(config && hasExtension(display, "EGL_KHR_surfaceless_context"))) {
    config = anyPbufferConfig(display);
    pbuffer = config != nullptr;
  }
  if (!config) {
    log("Worker context: no configuration for a worker context (0x%x)", eglGetError());
    return nullptr;
  }
  eglBindAPI(EGL_OPENGL_ES_API);  // per thread
  const EGLint contextAttrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  std::unique_ptr<WorkerContext> worker(new WorkerContext());
  // Set before anything is created: the destructor does nothing without a display, and it is what
  // frees the context and surface when a later step returns null.
  worker->display_ = display;
  worker->shares_ = origin.share != EGL_NO_CONTEXT;
  worker->context_ = eglCreateContext(display, config, origin.share, contextAttrs);
  if (worker->context_ == EGL_NO_CONTEXT) {
    log("Worker context: eglCreateContext failed (0x%x)", eglGetError());
    return nullptr;
  }
  if (pbuffer) {
    const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    worker->surface_ = eglCreatePbufferSurface(display, config, size);
    if (worker->surface_ == EGL_NO_SURFACE) {
      log("Worker context: 1x1 pbuffer failed (0x%x)", eglGetError());
      return nullptr;
    }
  }
  if (!eglMakeCurrent(display, worker->surface_, worker->surface_, worker->context_)) {
    log("Worker context: eglMakeCurrent failed (0x%x)", eglGetError());
    return nullptr;
  }
  return worker;
}

WorkerContext::~WorkerContext() {
  if (display_ == EGL_NO_DISPLAY) return;
  // Unbound first, because EGL defers destroying a context or surface while it is current.
  if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
  if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
  // The thread's EGL state (its bound API, its last error) goes with it.
  eglReleaseThread();
}

// Both error calls clear the error they return, so a check here consumes a pending one. Errors
// other than a loss still count as usable. The current-context test comes first because
// glGetError() speaks for the context bound to this thread.
bool WorkerContext::usable() const {
  if (context_ == EGL_NO_CONTEXT || eglGetCurrentContext() != context_) return false;
  if (eglGetError() == EGL_CONTEXT_LOST) return false;
  return glGetError() != GL_CONTEXT_LOST_KHR;
}

bool lowerThreadPriority() {
  sched_param param{};
  // SCHED_IDLE accepts no static priority other than 0.
  param.sched_priority = 0;
  const bool idle = pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0;
  // On Linux a thread id names one thread here, not the process.
  const bool nice = setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 19) == 0;
  // Both settings are attempted whatever the first returns, so a refused SCHED_IDLE with nice 19
  // accepted still gives true.
  return idle || nice;
}

}  // namespace eng
