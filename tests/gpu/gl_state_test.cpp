// The GL and EGL state check: its lines, reports and verdicts on a healthy
// context, with pending GL errors, and with no context at all.
#include <gtest/gtest.h>

#include <string>

#include "engine/gl.h"
#include "engine/log.h"
#include "gpu/gl_state_check.h"
#include "shader_harness.h"

namespace {

// Each test runs the check under its own tag and compares its outputs: the returned flag, the
// captured log, the exceptions recorded by host and the global eglErrorString. The flag comes back
// true only in the test that unbinds the context. SetUp empties the GL error queue first, so a
// test sees just the errors it raises itself.
class GlState : public eng::test::GlTest {
 protected:
  void SetUp() override {
    eng::test::GlTest::SetUp();
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  shadertest::HostRecorder host;
};

TEST_F(GlState, HealthyContextLogsSixOkLines) {
  // A stale value proves that the check clears the string; starting from empty, the test would
  // pass even if it never did.
  eglErrorString = "left over from an earlier check";
  eng::LogCapture log;
  EXPECT_FALSE(checkAndReportGLStateErrors("tagA"));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"tagA eglGetCurrentDisplay OK", "tagA eglGetCurrentContext OK",
                                                   "tagA eglGetCurrentSurface(EGL_READ) OK",
                                                   "tagA eglGetCurrentSurface(EGL_DRAW) OK", "tagA eglGetError OK",
                                                   "tagA glGetError OK"}));
  EXPECT_TRUE(eglErrorString.empty());
  EXPECT_TRUE(host.exceptions.empty());
}

TEST_F(GlState, PendingGlErrorsAreReportedButOnlyOutOfMemoryIsFatal) {
  glEnable(0x1234);           // GL_INVALID_ENUM
  glBindTexture(0x1234, 0);   // the queue keeps one flag per error code
  eng::LogCapture log;
  EXPECT_FALSE(checkAndReportGLStateErrors("scrnSzChngd"));
  EXPECT_TRUE(log.contains("scrnSzChngd glGetError: 0x500"));
  EXPECT_FALSE(log.contains("scrnSzChngd glGetError OK"));
  // Both bad calls raise 0x500, so they share one flag and give one report.
  EXPECT_EQ(host.exceptions, (std::vector<std::string>{"scrnSzChngd glGetError: 0x500"}));
  EXPECT_EQ(eglErrorString, "scrnSzChngd glGetError: 0x500");
  // The queue is drained: the next check is clean.
  EXPECT_FALSE(checkAndReportGLStateErrors("again"));
  EXPECT_TRUE(eglErrorString.empty());
}

TEST_F(GlState, NoCurrentContextFailsEveryEglTest) {
  // Read before unbinding, since without a current context this returns EGL_NO_DISPLAY.
  EGLDisplay display = eglGetCurrentDisplay();
  ASSERT_TRUE(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
  eng::LogCapture log;
  bool unusable = checkAndReportGLStateErrors("appForegrnd");
  // Rebound before the assertions, because a failing ASSERT returns at once and would leave later
  // tests without a context.
  surface()->makeCurrent();
  EXPECT_TRUE(unusable);
  const std::vector<std::string> expected = {"appForegrnd EGL_NO_DISPLAY", "appForegrnd EGL_NO_CONTEXT",
                                             "appForegrnd EGL_READ: EGL_NO_SURFACE",
                                             "appForegrnd EGL_DRAW: EGL_NO_SURFACE"};
  ASSERT_GE(host.exceptions.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(host.exceptions[i], expected[i]);
    EXPECT_TRUE(log.contains(expected[i]));
  }
  // Searching from position 0 makes this a prefix test: messages are joined without a separator,
  // and more may follow.
  EXPECT_EQ(eglErrorString.rfind("appForegrnd EGL_NO_DISPLAYappForegrnd EGL_NO_CONTEXT", 0), 0u) << eglErrorString;
}

}  // namespace
