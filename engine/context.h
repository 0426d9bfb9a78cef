// The engine's state, in one place.
//
// Everything the engine remembers from one call to the next lives in one
// EngineContext, made by setup() and destroyed by shutdown():
//
//   int main() {
//     eng::setup();
//     ... make a surface, run scenes ...
//     eng::shutdown();  // GL names are deleted if a context is current
//   }
//
// Each module keeps its state in a part of the context, listed below in the
// order the layers build on each other. A part is made the first time its
// module is used inside a session; shutdown() destroys them in the reverse
// order, so the scenes go (and run their exit callbacks) while the scheduler,
// the renderer and the texture cache they reach are still there.
//
// Thread and lifetime: setup() and shutdown() belong to the GL thread, and
// shutdown() may only run when no other thread is inside the engine (join
// the workers first). In between, each part keeps the threading rule of its
// module, given in the table. A program that never calls setup() gets a
// context on first use that lives until exit (benchmarks, fuzzers, tools);
// using the engine after shutdown() starts such a context again. Objects a
// caller still holds at shutdown (a retained node, a texture) stay valid as
// objects, but the engine no longer knows them.
//
// Kept outside the context, because they describe the process and not a
// session: the GL context generation (surface.h; names of an old context must
// never match a new one, whichever session made them), the EGL display and
// SDL's video subsystem (initialised once, never terminated), the request
// for parallel shader compiles (once per GL context, program.cpp), the
// allocator tuning of image.cpp and the counter behind unique temporary file
// names (files.cpp).
#pragma once
#include <atomic>

namespace eng {

// part           module              threads
#define ENG_CONTEXT_PARTS(X)                                                  \
  X(Log)          /* log.cpp          any thread, one mutex */                \
  X(Clock)        /* clock.cpp        any thread, atomics */                  \
  X(Autorelease)  /* object.cpp       GL thread */                            \
  X(Config)       /* config.cpp       any thread, one mutex */                \
  X(SearchPath)   /* files.cpp        any thread, one mutex */                \
  X(UserDefaults) /* user_defaults.cpp  GL thread (a mutex for strays) */     \
  X(HostMethods)  /* host_methods.cpp any thread, one mutex */                \
  X(Device)       /* device.cpp       any thread, one mutex */                \
  X(Textures)     /* texture.cpp      GL thread: the file cache */            \
  X(Renderer)     /* renderer.cpp     GL thread: queue, sprite programs */    \
  X(Fonts)        /* font.cpp         any thread, one lock: FreeType, glyphs */ \
  X(Timers)       /* timers.cpp       GL thread */                            \
  X(Actions)      /* actions.cpp      GL thread */                            \
  X(Touch)        /* touch.cpp        GL thread */                            \
  X(Stage)        /* stage.cpp        GL thread; its task queue any thread */

// Starts a session. False (and the running one is kept) if one is running.
bool setup();
// Ends the session: scenes, listeners, timers and actions go first, then the
// cached textures and the renderer's programs (deleted while a GL context is
// current; only forgotten when none is), then fonts, settings and the log.
void shutdown();
// True between setup() (or a first use) and shutdown().
bool isSetUp();
// Counts sessions started in this process, implicit ones included.
unsigned sessionCount();

namespace detail {

enum class Part : int {
#define ENG_CONTEXT_ENUM(name) name,
  ENG_CONTEXT_PARTS(ENG_CONTEXT_ENUM)
#undef ENG_CONTEXT_ENUM
  Count
};

using MakePart = void* (*)();
using DestroyPart = void (*)(void*);

// The part of the running session, made with `make` if it does not exist
// yet (under a lock: two threads asking at once get the same object).
void* part(Part which, MakePart make, DestroyPart destroy);

template <class T>
void destroyPart(void* object) {
  delete static_cast<T*>(object);
}

}  // namespace detail

// A module's state: `T` as made by `new T()` in that module.
template <class T>
T& contextPart(detail::Part which) {
  return *static_cast<T*>(detail::part(which, [] { return static_cast<void*>(new T()); }, &detail::destroyPart<T>));
}

}  // namespace eng
