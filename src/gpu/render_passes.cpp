#include "gpu/render_passes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>

#include "engine/log.h"
#include "engine/renderer.h"
#include "engine/texture.h"
#include "gpu/gpu_state.h"
#include "gpu/shader_registry.h"

namespace {

PassStats gStats;
eng::ProgramState* gRecord[kPassRecordCapacity];

using SteadyClock = std::chrono::steady_clock;
long long nanosSince(SteadyClock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - t0).count();
}

// Blur programs for a radius index, null outside the range that compiled.
eng::ProgramState* blurProgram(bool add, int index) {
  if (index < 0 || index >= std::min(maxValidBlurRadius, kMaxBlurRadius)) return nullptr;
  return add ? stateAddBlur[index] : stateFixBlur[index];
}

}  // namespace

eng::ProgramState* blurStateFor(bool add, int index, float wf, float ef) {
  eng::ProgramState* full = blurProgram(add, index);
  if (!full) return nullptr;
  // At wf = ef = 0 the edge terms are multiplied by zero: the plain form
  // gives the same bytes for a fraction of the work.
  if (wf == 0.0f && ef == 0.0f)
    if (eng::ProgramState* plain = plainBlurProgram(add, index)) return plain;
  full->setFloat("wf", wf);
  full->setFloat("ef", ef);
  return full;
}

namespace {

// The noise-radius limit may exceed the median programs that built (it is
// 1.5 times their count): an index past them takes the largest one built,
// so the filter still works instead of silently drawing nothing.
eng::ProgramState* noiseProgram(int index) {
  if (index < 0) return nullptr;
  for (int i = std::min({index, maxValidNoiseRadius - 1, kMaxNoiseRadius - 1}); i >= 0; --i)
    if (stateNoise[i]) return stateNoise[i];
  return nullptr;
}

GLuint textureOf(eng::RenderTarget* target) {
  return target && target->texture() ? target->texture()->id() : 0;
}

void setStep(eng::ProgramState* state, float angle) {
  if (!state) return;
  eng::Vec2 st = singleStepOffset(angle);
  state->setVec2("st", st.x, st.y);
}

void drawQuad(eng::ProgramState* state, GLuint textureId) {
  state->use();
  state->setTexture("texture0", textureId);
  state->apply();
  glDisable(GL_BLEND);
  // Whatever the host's frames leave: the driver's code for a program
  // depends on the dithering state, and the warm-up draws without it.
  glDisable(GL_DITHER);
  // Sprites drawn since the program was built have moved the pointers.
  bindPassQuad();
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glEnable(GL_BLEND);
}

}  // namespace

void bindPassQuad() {
  using eng::kPositionSlot;
  using eng::kTexCoordSlot;
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glVertexAttribPointer(kPositionSlot, 3, GL_FLOAT, GL_FALSE, VERTICES_DATA_STRIDE_BYTES, mVerticesData);
  glEnableVertexAttribArray(kPositionSlot);
  glVertexAttribPointer(kTexCoordSlot, 2, GL_FLOAT, GL_FALSE, TEXTURE_DATA_STRIDE_BYTES, textureCoords);
  glEnableVertexAttribArray(kTexCoordSlot);
}

void releaseDriverReferences() {
  if (!stateCopy || stateCopy->program() == 0) return;
  eng::Ref<eng::RenderTarget> from(eng::RenderTarget::create(1, 1));
  eng::Ref<eng::RenderTarget> to(eng::RenderTarget::create(1, 1));
  if (!from || !to) return;
  const GLuint texture = textureOf(from.get());
  eng::Renderer& renderer = eng::Renderer::instance();
  to->beginWithClear(0, 0, 0, 0);
  renderer.addCustom([texture]() { drawQuad(stateCopy, texture); }, 0);
  to->end();
  renderer.execute();
  glFinish();
}

// ---------------------------------------------------------------------------
// Single passes

void renderWithShader(eng::ProgramState* state, GLuint textureId, eng::RenderTarget* target) {
  if (!state || !target || state->program() == 0) {
    ++gStats.skipped;
    return;
  }
  SteadyClock::time_point t0 = SteadyClock::now();
  eng::Renderer& renderer = eng::Renderer::instance();
  target->beginWithClear(1, 1, 1, 0);
  // Two words of capture: the command stays inside std::function's own
  // storage, so a pass allocates nothing.
  renderer.addCustom([state, textureId]() { drawQuad(state, textureId); }, 0);
  target->end();
  renderer.execute();
  SteadyClock::time_point f0 = SteadyClock::now();
  glFinish();
  gStats.finishNanos += nanosSince(f0);
  if (gStats.count < kPassRecordCapacity) gRecord[gStats.count] = state;
  ++gStats.count;
  gStats.totalNanos += nanosSince(t0);
}

void renderWithShader(eng::ProgramState* state, eng::RenderTarget* source, eng::RenderTarget* target) {
  if (!source) {
    ++gStats.skipped;
    return;
  }
  renderWithShader(state, textureOf(source), target);
}

void renderWithShader(eng::ProgramState* state, bool useImage, bool swap) {
  // A pass that cannot draw leaves the pointers alone: the current result
  // stays in dstRenderTexture, as if the pass had been an identity.
  if (!state || !srcRenderTexture || !dstRenderTexture || (useImage && !imageTexture)) {
    ++gStats.skipped;
    return;
  }
  if (swap) std::swap(srcRenderTexture, dstRenderTexture);
  GLuint input = useImage ? imageTexture->id() : textureOf(srcRenderTexture);
  renderWithShader(state, input, dstRenderTexture);
}

eng::Vec2 singleStepOffset(float angle) {
  if (!imageTexture || imageTexture->pixelWidth() <= 0 || imageTexture->pixelHeight() <= 0) return {};
  return eng::Vec2(std::cos(angle) / float(imageTexture->pixelWidth()),
                   std::sin(angle) / float(imageTexture->pixelHeight()));
}

// ---------------------------------------------------------------------------
// Composites

namespace {
eng::ProgramState* prepareBlur(int r, float sc, float wf, float ef) {
  int a = std::min(maxValidBlurRadius - 1, r);
  eng::log("r:%d, sc:%f, wf:%f, ef:%f", a, sc, wf, ef);
  // Positive amounts blur all three channels; zero or negative ones sharpen
  // the intensity channel only.
  eng::ProgramState* state = blurStateFor(sc > 0, a, wf, ef);
  if (state) state->setFloat("sc", sc);
  return state;
}
}  // namespace

void renderWithShaderBlur(int r, float sc, float wf, float ef) {
  eng::ProgramState* state = prepareBlur(r, sc, wf, ef);
  for (float dir : {kDirDiag1, kDirDiag2, kDirHorizontal, kDirVertical}) {
    setStep(state, dir);
    renderWithShader(state, false, true);
  }
}

namespace {

// The four directions of a blur without touching the source: source into
// `a`, then back and forth between `a` and `b`; the result ends in `b`.
void blurFourWays(eng::ProgramState* state, eng::RenderTarget* source, eng::RenderTarget* a, eng::RenderTarget* b) {
  setStep(state, kDirDiag1);
  renderWithShader(state, source, a);
  setStep(state, kDirDiag2);
  renderWithShader(state, a, b);
  setStep(state, kDirHorizontal);
  renderWithShader(state, b, a);
  setStep(state, kDirVertical);
  renderWithShader(state, a, b);
}

}  // namespace

void renderWithShaderBlurLayer(int r, float sc, float wf, float ef) {
  eng::ProgramState* state = prepareBlur(r, sc, wf, ef);
  blurFourWays(state, srcRenderTexture, lyr2RenderTexture, dstRenderTexture);
}

void renderWithShaderGetHighPass(int r) {
  int b = std::min(maxValidBlurRadius - 1, r);
  eng::log("hpR:%d", b);
  renderWithShader(stateCopy, false, true);
  // An edge-preserving blur, so the high pass does not ring along edges.
  eng::ProgramState* state = blurProgram(true, b);
  if (state) {
    state->setFloat("sc", 1.0f);
    state->setFloat("wf", 0.85f);
    state->setFloat("ef", 0.85f);
  }
  blurFourWays(state, srcRenderTexture, dstRenderTexture, lyr1RenderTexture);

  if (stateBlendInverted50) stateBlendInverted50->setTexture("texture1", textureOf(srcRenderTexture));
  renderWithShader(stateBlendInverted50, lyr1RenderTexture, dstRenderTexture);
  renderWithShader(stateCopy, dstRenderTexture, lyr2RenderTexture);
  renderWithShader(stateCopy, lyr2RenderTexture, dstRenderTexture);
}

void renderWithShaderGetNoiseMask(int br, int nr, int n) {
  int b = std::min(maxValidBlurRadius - 1, br);
  int a = std::min(maxValidNoiseRadius - 1, nr);
  eng::log("hpR:%d, nR:%d, nl:%d", b, a, n);
  renderWithShader(stateCopy, false, true);
  renderWithShaderGetHighPass(b);

  static constexpr float kAngles[4] = {kDirHorizontal, kDirVertical, kDirDiag1, kDirDiag2};
  // Alternating the direction order between repetitions keeps the median
  // from favouring one direction.
  static constexpr int kOrder[4][4] = {{0, 1, 2, 3}, {1, 0, 2, 3}, {2, 3, 0, 1}, {3, 2, 0, 1}};
  eng::ProgramState* state = noiseProgram(a);
  for (int i = 0; i < n; ++i) {
    for (int step = 0; step < 4; ++step) {
      int j = kOrder[i % 4][step];
      eng::log("i:%d, Angle:%f", j, kAngles[j]);
      setStep(state, kAngles[j]);
      renderWithShader(state, dstRenderTexture, lyr1RenderTexture);
      std::swap(dstRenderTexture, lyr1RenderTexture);
    }
  }

  if (stateCancelNoise) stateCancelNoise->setTexture("texture1", textureOf(lyr2RenderTexture));
  renderWithShader(stateCancelNoise, dstRenderTexture, lyr1RenderTexture);
  renderWithShader(stateCopy, lyr1RenderTexture, dstRenderTexture);
  renderWithShader(stateCopy, dstRenderTexture, lyr1RenderTexture);
}

void moveResultToSource() {
  if (srcRenderTexture && dstRenderTexture) std::swap(srcRenderTexture, dstRenderTexture);
}

void renderNoiseMaskIntoLyr1(int br, int nr, int n) {
  int b = std::min(maxValidBlurRadius - 1, br);
  int a = std::min(maxValidNoiseRadius - 1, nr);
  eng::log("hpR:%d, nR:%d, nl:%d", b, a, n);
  // The full composite copies the image into both buffers twice; every pass
  // below writes dst before it reads it, so moving the image to src is all
  // that is needed.
  moveResultToSource();
  eng::log("hpR:%d", b);
  eng::ProgramState* blur = blurProgram(true, b);
  if (blur) {
    blur->setFloat("sc", 1.0f);
    blur->setFloat("wf", 0.85f);
    blur->setFloat("ef", 0.85f);
  }
  blurFourWays(blur, srcRenderTexture, dstRenderTexture, lyr1RenderTexture);
  // The high pass goes straight into lyr2, where the mask needs it, and the
  // medians run from there.
  if (stateBlendInverted50) stateBlendInverted50->setTexture("texture1", textureOf(srcRenderTexture));
  renderWithShader(stateBlendInverted50, lyr1RenderTexture, lyr2RenderTexture);

  static constexpr float kAngles[4] = {kDirHorizontal, kDirVertical, kDirDiag1, kDirDiag2};
  static constexpr int kOrder[4][4] = {{0, 1, 2, 3}, {1, 0, 2, 3}, {2, 3, 0, 1}, {3, 2, 0, 1}};
  eng::ProgramState* state = noiseProgram(a);
  eng::RenderTarget* median = lyr2RenderTexture;  // the latest median result
  for (int i = 0; i < n; ++i) {
    for (int step = 0; step < 4; ++step) {
      int j = kOrder[i % 4][step];
      eng::log("i:%d, Angle:%f", j, kAngles[j]);
      if (!state) continue;
      setStep(state, kAngles[j]);
      // lyr1, dst, lyr1, dst: an even count ends in dst, so the last pass
      // below can write lyr1.
      eng::RenderTarget* to = median == lyr1RenderTexture ? dstRenderTexture : lyr1RenderTexture;
      renderWithShader(state, median, to);
      median = to;
    }
  }

  if (stateCancelNoise) stateCancelNoise->setTexture("texture1", textureOf(lyr2RenderTexture));
  renderWithShader(stateCancelNoise, median, lyr1RenderTexture);
}

void renderWithShaderCopyResult(eng::RenderTarget* from, eng::RenderTarget* cache, int k, eng::RenderTarget* spare) {
  float sc[4] = {0, 0, 0, 0};
  if (k >= 0 && k < 4) sc[k] = 1.0f;
  // The cache cannot be read and written by one pass: its old content goes
  // through the spare target.
  if (!spare) spare = lyr2RenderTexture;
  renderWithShader(stateCopy, cache, spare);
  if (stateCopyResult) {
    stateCopyResult->setTexture("texture1", textureOf(spare));
    stateCopyResult->setVec4("sc", sc[0], sc[1], sc[2], sc[3]);
  }
  renderWithShader(stateCopyResult, from, cache);
}

void renderWithShaderNoiseLayer(float fn, float fcn) {
  eng::log("fn:%f, fcn:%f", fn, fcn);
  if (stateBlendLinearLights) {
    stateBlendLinearLights->setTexture("texture1", textureOf(srcRenderTexture));
    stateBlendLinearLights->setFloat("fn", fn);
    stateBlendLinearLights->setFloat("fcn", fcn);
  }
  renderWithShader(stateBlendLinearLights, lyr1RenderTexture, dstRenderTexture);
}

// ---------------------------------------------------------------------------
// Pass accounting

void resetPassStats() { gStats = PassStats(); }
const PassStats& passStats() { return gStats; }
int passCount() { return gStats.count; }

std::vector<eng::ProgramState*> passPrograms() {
  int n = std::min(gStats.count, kPassRecordCapacity);
  return std::vector<eng::ProgramState*>(gRecord, gRecord + n);
}

std::string programName(const eng::ProgramState* state) {
  if (!state) return "null";
#define GPU_NAMED_HANDLE(handle, name, producer) {handle, name},
  const std::pair<eng::ProgramState*, const char*> singles[] = {GPU_SINGLE_PROGRAMS(GPU_NAMED_HANDLE)};
#undef GPU_NAMED_HANDLE
  for (const auto& s : singles)
    if (s.first == state) return s.second;
  if (state == stateTableLookup) return "tableLookup";
  if (state == stateToRGBThroughTables) return "toRGBThroughTables";
  // The plain form of a blur is the same operation without its zero terms,
  // so it is recorded under the family's name.
  for (int i = 0; i < kMaxBlurRadius; ++i) {
    if (stateFixBlur[i] == state || stateFixBlurPlain[i] == state) return "fixblur" + std::to_string(i + 1);
    if (stateAddBlur[i] == state || stateAddBlurPlain[i] == state) return "addblur" + std::to_string(i + 1);
  }
  for (int i = 0; i < kMaxNoiseRadius; ++i)
    if (stateNoise[i] == state) return "noise" + std::to_string(i + 1);
  return "?";
}

std::vector<std::string> passNames() {
  std::vector<std::string> names;
  for (eng::ProgramState* s : passPrograms()) names.push_back(programName(s));
  return names;
}
