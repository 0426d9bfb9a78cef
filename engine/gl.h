// The one place that includes the OpenGL ES 2.0 and EGL headers.
#pragma once
#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
