// Tells whether the current GL context is still usable, reporting every
// problem it finds.
//
// Tests, in order: current EGL display, context, read surface, draw surface,
// eglGetError, then every pending glGetError. Each failure is logged as
// tag + text, appended to eglErrorString and sent as an analytics exception;
// each success of the EGL tests logs "<tag> <query> OK", and a clean GL error
// queue logs "<tag> glGetError OK".
//
// Result: true when the context is unusable (any EGL failure, or a pending
// GL_OUT_OF_MEMORY). Other GL errors are reported but leave it false. The
// caller decides what to do (restart the host activity).
//
// GL thread only: the EGL queries refer to the calling thread's context.
#pragma once
#include <string>

bool checkAndReportGLStateErrors(const std::string& tag);

// Every failure text of the last check, concatenated; cleared when a check
// starts. The shader registry appends it to its build failure reports.
// Process-wide, GL thread, lives for the process.
extern std::string eglErrorString;
