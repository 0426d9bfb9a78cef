// Process-wide GPU state of the processing pipeline.
//
// Thread and lifetime: everything here belongs to the GL thread. The program
// handles and radius limits are replaced by every loadShaders(); the render
// targets by every ProcessImage::setImage(). A null handle means the program
// did not build on this driver: passes that would use it are skipped.
// After a lost GL context every GL name held here is stale; the registry and
// the engine forget them (never delete them) and build new ones
// (forgetShaderPrograms() in shader_registry.h, ProcessImage::forgetGpuState).
//
// Ownership: every non-null program handle holds one reference taken by the
// registry's program cache (shader_registry.h), which lives for the process
// and hands the same state out again when a later load asks for the same
// source text. Handles are plain borrowed pointers: do not release them.
//
// Radius limits and the items they configure, for every count the search can
// end with (B blur radii that built, N median radii that built):
//
//   B      maxValidBlurRadius  blur radius / motion length items
//   0      0                   1 snap step, default 0, base 0 (inert)
//   1      1                   1 snap step, default 0, base 0 (index 0 only)
//   2..21  B                   B-1 steps, default min(B-1,4)/(B-1), base 0
//
//   maxValidNoiseRadius = min(trunc(1.5 N), maxValidBlurRadius)
//   0 or 1                     noise radius item: 1 step, default 0, base 0
//   M >= 2                     M-1 steps, default min(M-1,6)/(M-1), base 0
//
// One snap step is the safe configuration when a family has at most one
// radius: the item then only ever selects index 0, nothing divides by zero,
// and the passes (which clamp to maxValid*Radius - 1 and skip at 0) draw
// nothing of a family that did not build.
#pragma once
#include <string>

#include "engine/program.h"
#include "engine/render_target.h"
#include "engine/texture.h"

// Set by the launch sequence when remote configuration initialised; the
// shader registry runs its remote test only then.
extern bool remoteConfigInitialized;
// Guard an alternative shader set that nothing enables.
extern bool use_trial_shaders;
extern bool compile_trial_shaders;

// The single programs, one line each: handle, registry name, source
// producer (shader_sources.h). The registry builds them in this order, and
// every list of them (declarations, the load, the pass names) expands from
// here, so adding a program is one line.
#define GPU_SINGLE_PROGRAMS(X)                                                       \
  X(stateCopy, "copy", getShadersCopy)                                               \
  X(stateFromRGB, "fromRGB", getShadersFromRGB)                                      \
  X(stateToRGB, "toRGB", getShadersToRGB)                                            \
  X(stateToYUV, "toYUV", getShadersToYUV)                                            \
  X(stateFromYUV, "fromYUV", getShadersFromYUV)                                      \
  X(stateBlendInverted50, "blendInverted50", getShadersBlendInverted50)              \
  X(stateBlendLinearLights, "blendLinearLights", getShadersBlendLinearLights)        \
  X(stateBlendGreaterImpact, "blendGreaterImpact", getShadersBlendGreaterImpact)     \
  X(stateBlendGreaterImpactBlurNoise, "blendGreaterImpactBlurNoise",                 \
    getShadersBlendGreaterImpactBlurNoise)                                           \
  X(stateCopyResult, "copyResult", getShadersCopyResult)                             \
  X(stateLights, "lights", getShadersLights)                                         \
  X(stateColors, "colors", getShadersColor)                                          \
  X(stateInRGB, "inRGB", getShadersInRGB)                                            \
  X(stateCancelNoise, "cancelNoise", getShadersCancelNoise)                          \
  X(stateAddNoise, "addNoise", getShadersAddNoise)

#define GPU_DECLARE_HANDLE(handle, name, producer) extern eng::ProgramState* handle;
GPU_SINGLE_PROGRAMS(GPU_DECLARE_HANDLE)
#undef GPU_DECLARE_HANDLE

// Radius families, indexed by radius - 1.
constexpr int kMaxBlurRadius = 21;
constexpr int kMaxNoiseRadius = 14;
extern eng::ProgramState* stateFixBlur[kMaxBlurRadius];
extern eng::ProgramState* stateAddBlur[kMaxBlurRadius];
extern eng::ProgramState* stateNoise[kMaxNoiseRadius];
extern int maxValidBlurRadius;
// The plain forms of the blur families (getShadersBlurPlain), for passes
// drawn with wf = ef = 0. Built at their first use by plainBlurProgram()
// (shader_registry.h), so they are not part of the load or of its reports;
// null until then, and for good (in this context) if the build failed.
extern eng::ProgramState* stateFixBlurPlain[kMaxBlurRadius];
extern eng::ProgramState* stateAddBlurPlain[kMaxBlurRadius];
// The lookup of the lights and colours tables (getShadersTableLookup),
// built at its first use by tableLookupProgram() in the same way, and the
// return to RGB through those tables (getShadersToRGBThroughTables), by
// toRGBThroughTablesProgram().
extern eng::ProgramState* stateTableLookup;
extern eng::ProgramState* stateToRGBThroughTables;
extern int maxValidNoiseRadius;

// The noise texture of the add-noise program (one reference held here).
extern eng::Texture* noiseTexture;

// The registry's program cache: every program it built in the current
// context, keyed by name and source text, with the outcome of the build
// (state or failure logs). Defined and only touched by shader_registry.cpp;
// lives for the process, emptied by forgetShaderPrograms() and
// releaseShaderPrograms().
struct ShaderProgramCache;
extern ShaderProgramCache shaderProgramCache;

// Render targets of the current image (all of the image's size).
extern eng::Texture* imageTexture;
extern eng::RenderTarget* srcRenderTexture;
extern eng::RenderTarget* dstRenderTexture;
extern eng::RenderTarget* originalDstRenderTexture;
extern eng::RenderTarget* lyr1RenderTexture;
extern eng::RenderTarget* lyr2RenderTexture;
extern eng::RenderTarget* noiseCacheRenderTexture;
extern eng::RenderTarget* blurCacheRenderTexture;
// The lights and colours programs drawn once over every pair of the two
// bytes they read (257 x 257 each, valid while the engine's table keys
// hold), and the pairs themselves; see ProcessImage::drawThroughTable.
extern eng::RenderTarget* tablePairsRenderTexture;
extern eng::RenderTarget* lightsTableRenderTexture;
extern eng::RenderTarget* colorsTableRenderTexture;
