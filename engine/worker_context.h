// A GL context for a worker thread: a second EGL context on the display of
// the GL thread's context (the headless pbuffer or the SDL window, which goes
// through EGL too), optionally sharing its objects, current on the worker
// with a 1 x 1 pbuffer (or no surface where the display offers surfaceless
// contexts and the configuration has no pbuffers).
//
//   // GL thread, with the editor's context current:
//   eng::WorkerContextOrigin origin = eng::workerContextOrigin(true);
//   std::thread worker([origin] {
//     eng::lowerThreadPriority();  // before the context: the driver's own
//                                  // threads inherit the priority
//     auto context = eng::WorkerContext::createCurrent(origin);
//     if (!context) return;
//     ... GL calls ...
//   });  // the context is released and destroyed on the worker
//   worker.join();  // before the GL thread's context goes
//
// Thread and lifetime: workerContextOrigin() belongs to the GL thread; a
// WorkerContext is made, used and destroyed on one worker thread, and must be
// gone before the context it shares with is destroyed. Objects the worker
// makes in a sharing context belong to the share group and outlive the
// worker's context: delete them before it goes. The worker does not touch
// the engine's session (context.h): textures, programs and targets of the
// engine are GL-thread objects, so a worker uses GL names of its own.
#pragma once
#include <memory>

#include "engine/gl.h"

namespace eng {

// What a worker context is made from: the display and configuration of the
// context current on the calling thread, and that context when its objects
// are to be shared. Invalid (display EGL_NO_DISPLAY) when none is current.
struct WorkerContextOrigin {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext share = EGL_NO_CONTEXT;
  EGLint configId = 0;
  bool valid() const { return display != EGL_NO_DISPLAY; }
};
WorkerContextOrigin workerContextOrigin(bool shareObjects);

class WorkerContext {
 public:
  // Makes the context and its surface and makes them current on the calling
  // thread. Null, with a log line, when EGL refuses.
  static std::unique_ptr<WorkerContext> createCurrent(const WorkerContextOrigin& origin);
  // Releases the context from this thread and destroys it and its surface.
  ~WorkerContext();
  WorkerContext(const WorkerContext&) = delete;
  WorkerContext& operator=(const WorkerContext&) = delete;

  bool sharesObjects() const { return shares_; }
  bool surfaceless() const { return surface_ == EGL_NO_SURFACE; }
  // Whether the context still works: current on this thread and neither EGL
  // nor GL reports it lost or reset.
  bool usable() const;

 private:
  WorkerContext() = default;
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  EGLSurface surface_ = EGL_NO_SURFACE;
  bool shares_ = false;
};

// Puts the calling thread at the lowest priority it may take: SCHED_IDLE
// where the system allows it, and nice 19 in any case (Linux keeps both per
// thread). Threads it starts later inherit them. False when neither took.
bool lowerThreadPriority();

}  // namespace eng
