// Programs drawn once ahead of their first use. llvmpipe generates a
// program's machine code at its first draw (seconds for the large blur and
// median programs) and keeps it in Mesa's disk cache; a program drawn once
// here costs its later first use in any context or process only the load
// from that cache.
//
//   warmUpPrograms()   GL thread, after loadShaders(): the programs the passes
//                      can draw, as sources
//   WarmUpCanvas       a 1 x 1 picture and target in the current context that
//                      builds, draws and deletes one program at a time
//                      (`orvella warm-up` and the worker both draw with it)
//   BackgroundWarmUp   the same on a worker thread with a context of its own,
//                      at the lowest priority, stopped between two programs
//                      when asked
//   IdleWarmUp         when the editor runs one: while the user does nothing
//
// The canvas builds programs of its own from the sources (the driver's cache
// is keyed by the source and the draw state, not by the program object), so
// a worker never touches the registry's program states, which belong to the
// GL thread, and what the editor draws cannot depend on it.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/gl.h"
#include "engine/worker_context.h"
#include "gpu/shader_registry.h"

// A program by its registry name ("noise5", "addblurplain3") and source.
using WarmUpProgram = DrawableProgram;

// Every program drawablePrograms() lists (shader_registry.h), with its
// source, without building anything: those the first move of any slider
// draws first, then the other single programs, then the rest by the
// estimated cost of their code generation, cheapest first. GL thread.
std::vector<WarmUpProgram> warmUpPrograms();

class WarmUpCanvas {
 public:
  // Makes the picture and the target in the context current now.
  WarmUpCanvas();
  // Deletes them; the same context must be current.
  ~WarmUpCanvas();
  WarmUpCanvas(const WarmUpCanvas&) = delete;
  WarmUpCanvas& operator=(const WarmUpCanvas&) = delete;
  bool ok() const { return target_ != 0; }

  // Builds the program, draws it once as the passes draw (RGBA8 target,
  // bilinear clamped pictures of the formats and kinds of size the passes
  // hand it, and the nearest-filtered tiles of the full-size render for its
  // programs; no blending, no dithering), waits for the GPU and deletes the
  // program.
  // False when it did not build.
  bool draw(const WarmUpProgram& program);

 private:
  GLuint pictures_[5] = {}, colour_ = 0, target_ = 0;
};

// The full-size render's passes drawn once through the engine: for three
// of them the driver makes code that the canvas does not give it, in a
// state not found (each reads a picture that a pass drew in a tile, or the
// 1 x 1 picture of releaseDriverReferences()). A small picture of each
// layout (RGB, RGBA) saved at full size with every pointwise item moved,
// in tiles whose sides are powers of two, then the draw that releases the
// driver's references, as the command line's save draws them. GL thread,
// after loadShaders(), while no engine exists; false when the engine
// refused the picture or the render.
bool warmUpEngineDraws();

// A warm-up on a worker thread:
//
//   call                   thread     effect
//   start(programs, ...)   GL         context origin taken here; the worker
//                                     lowers its priority, makes its context
//                                     and draws the programs in order
//   requestStop()          any        the worker stops before the next program
//   stop()                 GL         requestStop() and join: the context and
//                                     every GL name of the worker are gone
//   wait()                 GL         join once the worker has finished
//   ~BackgroundWarmUp      GL         stop()
//
// The worker also stops when its context is no longer usable. It touches
// nothing of the engine's session and none of the registry's states.
class BackgroundWarmUp {
 public:
  struct Options {
    // Share the GL thread's objects, or stand alone (the default: the
    // driver's code reaches other contexts through its disk cache either
    // way, and objects of a context of its own go with that context).
    bool shareObjects = false;
    bool lowestPriority = true;
    // Called on the worker after each program (tests, benchmarks).
    std::function<void(const std::string& name, bool built)> onDrawn;
  };
  BackgroundWarmUp() = default;
  ~BackgroundWarmUp() { stop(); }
  BackgroundWarmUp(const BackgroundWarmUp&) = delete;
  BackgroundWarmUp& operator=(const BackgroundWarmUp&) = delete;

  // False (nothing started) while a worker runs or without a current context.
  bool start(std::vector<WarmUpProgram> programs, Options options);
  bool start(std::vector<WarmUpProgram> programs) { return start(std::move(programs), Options()); }
  void requestStop() { stop_.store(true); }
  bool stopRequested() const { return stop_.load(); }
  void stop();
  // Joins without asking it to stop: returns once every program is drawn.
  void wait();

  bool started() const { return worker_.joinable(); }
  // The worker has left: everything drawn, stopped, or no context.
  bool done() const { return done_.load(); }
  // Programs drawn so far (built or not).
  int drawn() const { return drawn_.load(); }
  // After done(): the worker got its context and drew every program.
  bool completed() const { return done_.load() && completed_.load(); }
  // After stop(): names of the programs drawn, in order.
  const std::vector<std::string>& drawnNames() const { return names_; }

 private:
  void run(std::vector<WarmUpProgram> programs, eng::WorkerContextOrigin origin, Options options);
  std::thread worker_;
  std::atomic<bool> stop_{false}, done_{false}, completed_{false};
  std::atomic<int> drawn_{0};
  std::vector<std::string> names_;  // the worker's until it is joined
};

// The editor's warm-up: started once the photo has been on screen for a
// frame while the user does nothing, stopped (without waiting for the
// program being drawn) as soon as they do, started again with the programs
// not drawn yet when they are done. A completed warm-up is remembered
// (below), and a later launch starts none. At the same time, at every
// launch, the add-noise grain is decoded on a thread of its own
// (prefetchGrainTexture). Setting "gpu.background_warm_up" = 0 turns both
// off. GL thread.
class IdleWarmUp {
 public:
  IdleWarmUp() = default;
  ~IdleWarmUp() { finish(); }
  IdleWarmUp(const IdleWarmUp&) = delete;
  IdleWarmUp& operator=(const IdleWarmUp&) = delete;

  // Every frame: `idle` when the photo is shown and nothing is under way
  // (no slider held, no execution pending).
  void frame(bool idle);
  // A slider was pressed or the app went to the background: the worker
  // stops after the program it is drawing; the next idle frames start it
  // again.
  void interrupt() { worker_.requestStop(); }
  // Stops and joins the worker (the editor is closing or its context goes).
  void finish();

  bool running() const { return worker_.started() && !worker_.done(); }
  bool finished() const { return finished_; }
  // Programs drawn by every worker of this editor so far.
  int drawn() const { return int(drawnNames_.size()) + (worker_.started() ? worker_.drawn() : 0); }
  // Options of the next start (tests: the priority, a callback).
  BackgroundWarmUp::Options options;

 private:
  void collect();
  BackgroundWarmUp worker_;
  std::vector<std::string> drawnNames_;
  int idleFrames_ = 0;
  bool finished_ = false;
  bool grainAsked_ = false;  // prefetchGrainTexture() called
};

// Whether a warm-up of these programs completed before, against this
// driver's disk cache: a marker in the data directory ("shader_warm_up.txt")
// names the registry key of the last load (shader_registry.h) and the
// cache directory. Nothing is remembered, and warmUpNeeded() is false, when
// the driver's disk cache is disabled: drawing ahead then keeps nothing.
bool warmUpNeeded();
void rememberWarmUpCompleted();
// Mesa's shader cache directory as the driver will use it ("" when disabled).
std::string driverShaderCacheDir();
