// Worker contexts on real EGL: from the headless pbuffer's context and from
// an SDL window's (only under a display, with ORVELLA_WINDOW_TEST=1). A
// sharing context sees the GL thread's objects and what it draws into one
// of them is read back on the GL thread; a standalone one sees none; the
// GL thread's context stays current where it was; the thread's priority is
// the lowest.
#include "engine/worker_context.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "engine/surface.h"
#include "tests/support/gl_test.h"

namespace {

struct WorkerSaw {
  bool made = false, usable = false, sharedTexture = false;
  uint8_t drawn[4] = {};
};

// On a worker: make a context from `origin`, look for `texture`, clear it
// to a colour through a framebuffer of the worker's own, and delete that.
WorkerSaw onWorker(const eng::WorkerContextOrigin& origin, GLuint texture) {
  WorkerSaw saw;
  std::thread([&] {
    auto context = eng::WorkerContext::createCurrent(origin);
    saw.made = context != nullptr;
    if (!context) return;
    saw.usable = context->usable();
    saw.sharedTexture = glIsTexture(texture) == GL_TRUE;
    if (!saw.sharedTexture) return;
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
  }).join();
  return saw;
}

GLuint makeTexture() {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  const uint8_t px[4] = {0, 0, 0, 0};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
  return t;
}

// The texture's pixel as the GL thread reads it.
void readTexture(GLuint texture, uint8_t out[4]) {
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
}

// Both kinds of worker context from the context current now.
void checkWorkers(eng::Surface* surface) {
  const GLuint texture = makeTexture();
  const int live = eng::test::liveGlObjects();
  WorkerSaw shared = onWorker(eng::workerContextOrigin(true), texture);
  ASSERT_TRUE(shared.made);
  EXPECT_TRUE(shared.usable);
  EXPECT_TRUE(shared.sharedTexture);
  EXPECT_TRUE(surface->valid());  // the worker left the GL thread's context alone
  uint8_t px[4] = {};
  readTexture(texture, px);
  EXPECT_EQ(int(px[0]), 51);
  EXPECT_EQ(int(px[1]), 102);
  EXPECT_EQ(int(px[2]), 153);
  EXPECT_EQ(eng::test::liveGlObjects(), live);  // its framebuffer is gone from the share group

  WorkerSaw alone = onWorker(eng::workerContextOrigin(false), texture);
  ASSERT_TRUE(alone.made);
  EXPECT_TRUE(alone.usable);
  EXPECT_FALSE(alone.sharedTexture);
  glDeleteTextures(1, &texture);
}

class WorkerContext : public eng::test::GlTest {};

TEST_F(WorkerContext, SharesTheHeadlessContextsObjectsOrStandsAlone) { checkWorkers(surface()); }

TEST_F(WorkerContext, NoneWithoutACurrentContext) {
  eng::WorkerContextOrigin origin;
  std::thread([&] { origin = eng::workerContextOrigin(true); }).join();  // nothing current there
  EXPECT_FALSE(origin.valid());
  EXPECT_EQ(eng::WorkerContext::createCurrent(origin), nullptr);
}

TEST(WorkerPriority, LowestPriorityIsIdleAndNiceNineteen) {
  const int before = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
  int nice = -100, policy = -1;
  bool ok = false;
  std::thread([&] {
    ok = eng::lowerThreadPriority();
    nice = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
    policy = sched_getscheduler(0);
    // Threads it starts (the driver's) inherit both.
    std::thread([&] { EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid))), 19); }).join();
  }).join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(nice, 19);
  EXPECT_EQ(policy, SCHED_IDLE);
  // The calling thread of the test is untouched.
  EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid))), before);
}

TEST(WindowSurface, WorkerContextsFromTheWindowsContext) {
  const char* on = std::getenv("ORVELLA_WINDOW_TEST");
  if (!on || std::string(on) != "1") GTEST_SKIP() << "set ORVELLA_WINDOW_TEST=1 under a display";
  ASSERT_TRUE(eng::hasDisplay());
  auto window = eng::createWindowSurface("orvella worker test", 64, 64);
  ASSERT_TRUE(window);
  window->makeCurrent();
  ASSERT_TRUE(window->valid());
  checkWorkers(window.get());
}

}  // namespace
