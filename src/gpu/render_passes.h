// Render passes: one shader program drawn from one texture into one render
// target over the full-screen quad, and the fixed sequences of such passes
// (directional blur, blur layer, high pass, noise mask, cache channel write,
// noise layer) that the processing engine chains.
//
// Every pass has finished on the GPU when its call returns (glFinish), so
// passes run strictly one after another and their cost is measurable on the
// CPU side.
//
// Targets (gpu_state.h) after each operation:
//
//   operation                    dstRenderTexture   srcRenderTexture   scratch
//   chained pass (u, true)       new result         previous result    -
//   renderWithShaderBlur         new result         previous result    -
//   renderWithShaderBlurLayer    blurred layer      unchanged input    lyr2 used
//   renderWithShaderGetHighPass  high pass          image              lyr2 = high pass, lyr1 = blurred
//   renderWithShaderGetNoiseMask noise mask         image              lyr1 = mask, lyr2 = high pass
//   renderWithShaderCopyResult   (unchanged)        (unchanged)        lyr2 (or spare) = old cache
//   renderWithShaderNoiseLayer   corrected image    image              -
//
// A null program state, or a missing target, skips the draw: a program that
// did not build on this driver makes its pass do nothing. Blur radius indices
// are clamped to maxValidBlurRadius - 1 and median indices to
// maxValidNoiseRadius - 1; when no program of a family built, the operations
// that need it draw nothing of it.
//
// GL thread only.
#pragma once
#include <vector>

#include "engine/base.h"
#include "engine/gl.h"
#include "engine/program.h"
#include "engine/render_target.h"

// Points the two attribute slots at the full-target quad every pass draws
// (client-side arrays: no buffer bound) and enables them. Attribute
// pointers are context state, not program state: anything drawn since may
// have moved them.
void bindPassQuad();
// The driver (Mesa) keeps the framebuffer and the textures of the last draw
// alive, deleted names and all, until the next draw sets others and the
// draws before it have finished: one draw of a pixel between two 1 x 1
// targets, waited for, lets it free them now, before whatever the caller
// allocates next. For after targets were deleted or given up their
// storage; not counted as a pass.
void releaseDriverReferences();
// Draws `state` with `textureId` as texture0 into `target` (cleared first to
// (1, 1, 1, 0)).
void renderWithShader(eng::ProgramState* state, GLuint textureId, eng::RenderTarget* target);
// The same with the colour texture of `source`.
void renderWithShader(eng::ProgramState* state, eng::RenderTarget* source, eng::RenderTarget* target);
// The chained pass: with `swap`, exchange srcRenderTexture and
// dstRenderTexture first; read imageTexture (`useImage`) or srcRenderTexture,
// write dstRenderTexture. (false, true) is the usual step of the pipeline.
void renderWithShader(eng::ProgramState* state, bool useImage, bool swap);

// One texel along `angle` (radians) in texture coordinates of imageTexture.
eng::Vec2 singleStepOffset(float angle);

// The four blur directions, in the order the blur operations use them.
constexpr float kDirDiag1 = 2.3561945f;  // 3pi/4
constexpr float kDirDiag2 = 0.7853982f;  // pi/4
constexpr float kDirHorizontal = 0.0f;
constexpr float kDirVertical = 1.5707964f;  // pi/2

// The blur program of radius index `index` (addblur when `add`, else
// fixblur) with wf and ef set: the plain form when both are 0. Null when the
// index is outside the radii that built. The caller sets sc and st.
eng::ProgramState* blurStateFor(bool add, int index, float wf, float ef);

// Four chained passes of the blur of radius index r (addblur when sc > 0,
// else fixblur on the intensity channel).
void renderWithShaderBlur(int r, float sc, float wf, float ef);
// The same blur from srcRenderTexture into dstRenderTexture through
// lyr2RenderTexture, leaving srcRenderTexture untouched.
void renderWithShaderBlurLayer(int r, float sc, float wf, float ef);
// High pass of the current result, centred on 0.5, into dst and lyr2.
void renderWithShaderGetHighPass(int r);
// Noise mask (0.5 where nothing was rejected) into dst and lyr1.
void renderWithShaderGetNoiseMask(int br, int nr, int n);
// The same noise mask as renderWithShaderGetNoiseMask, with the same bytes,
// drawn in 10 passes instead of 16 for callers that read only lyr1 and src:
// afterwards lyr1 holds the mask, lyr2 the high pass and src the image (the
// current result before the call); dst holds a scratch picture, and src
// and dst have been exchanged once, so the next pass must write dst.
void renderNoiseMaskIntoLyr1(int br, int nr, int n);
// Exchanges srcRenderTexture and dstRenderTexture without drawing: the
// current result becomes the source of a next pass that overwrites dst (the
// chained copy that would do the same moves only unchanged data).
void moveResultToSource();
// Writes the blue channel of `from` into channel k (0..3) of `cache`; the
// cache's other channels go through `spare` (lyr2 unless given), which is
// overwritten.
void renderWithShaderCopyResult(eng::RenderTarget* from, eng::RenderTarget* cache, int k,
                                eng::RenderTarget* spare = nullptr);
// Subtracts the rejected impulses of the mask in lyr1 from the image in src.
void renderWithShaderNoiseLayer(float fn, float fcn);

// Pass accounting, for tests and benchmarks. Every pass that drew bumps the
// count and records its program state; skipped passes are counted apart.
// The record keeps the last kPassRecordCapacity programs since the reset
// (the count goes on past it), so it never allocates while passes run.
//
// Thread and lifetime: GL thread; lives for the process, cleared only by
// resetPassStats().
constexpr int kPassRecordCapacity = 512;
struct PassStats {
  int count = 0;             // passes drawn since the reset
  int skipped = 0;           // passes skipped for a null program or target
  long long finishNanos = 0;  // time spent inside glFinish
  long long totalNanos = 0;   // time spent inside the passes, glFinish included
};
void resetPassStats();
const PassStats& passStats();
int passCount();
// Program states of the recorded passes, oldest first.
std::vector<eng::ProgramState*> passPrograms();
// Registry names of the recorded passes ("copy", "fromRGB", "addblur5",
// "noise3", ...; "?" for a state that is not in the registry).
std::vector<std::string> passNames();
// Registry name of a program state of gpu_state.h.
std::string programName(const eng::ProgramState* state);
