// The shader program registry: builds every program of the pipeline into the
// handles of gpu_state.h, finds the largest blur and median radii the driver
// accepts, configures the radius items from them, and test-compiles the
// sources supplied by remote configuration.
//
// loadShaders() runs at every image load. Programs are kept in a cache keyed
// by their name and source text, so a later load rebuilds only what changed;
// the reports of every load (analytics exceptions for failures, the radius
// dimensions, the timing) are the same as for a fresh build. Programs that
// are not cached yet are compiled together, letting the driver link them in
// parallel, before the registry walks its fixed order.
//
// GL thread only. The cache and the handles are process-wide (gpu_state.h).
#pragma once
#include <string>
#include <vector>

#include "engine/gl.h"
#include "engine/program.h"
#include "gpu/shader_sources.h"

// The full-screen quad every program draws: a triangle strip of four
// vertices, texture coordinate (0, 0) at the bottom-left.
extern const GLfloat mVerticesData[12];  // (x, y, z) per vertex
extern const GLfloat textureCoords[8];   // (u, v) per vertex
constexpr int VERTICES_DATA_STRIDE_BYTES = 12;
constexpr int TEXTURE_DATA_STRIDE_BYTES = 8;

// Builds one program. Null when it failed to compile or link; the failure is
// then reported (analytics exception "<name> FAIL ..."). `name` is only used
// in reports. The returned state is autoreleased plus one retain owned by
// the caller (release it when dropping it). Always compiles: no cache.
eng::ProgramState* initShaderGetHandle(const std::string& name, const shaderPair& pair);

// Builds or rebuilds the whole registry (see above).
void loadShaders();

// The plain blur program of radius index `index` (add: RGB, else lightness
// only), built on the first call in this context and kept in the cache
// beside the registry's programs. Null when the index is outside the radii
// the load found or the build failed (logged once); callers then draw the
// full program, which gives the same bytes at wf = ef = 0.
eng::ProgramState* plainBlurProgram(bool add, int index);

// After a lost GL context: forgets every cached program and the noise
// texture without deleting their GL names, and clears the handles. The next
// loadShaders() builds everything again in the new context.
void forgetShaderPrograms();

// Deletes every cached program and clears the handles and limits (tests and
// benchmarks that need a cold load; a live context is required).
void releaseShaderPrograms();

// The programs a remote shader-test document asks for, each named name +
// "_" + version; nothing (with one log line) when the document is too large,
// nested too deeply or not of the expected shape: then none of it is tested.
struct TestShader {
  std::string name;
  shaderPair pair;
};
std::vector<TestShader> parseTestDocument(const std::string& text);

// What the last loadShaders() did.
struct ShaderLoadStats {
  int compiled = 0;   // programs compiled by this load
  int reused = 0;     // programs taken from the cache
  long milliseconds = 0;
};
const ShaderLoadStats& lastShaderLoadStats();
