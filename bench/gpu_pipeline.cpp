// The processing pipeline on headless GL at 1, 3 and 6 megapixels.
//
// The floor is one copy pass: a full-screen texture fetch and write, which
// on a CPU rasteriser is memory bandwidth. Every other figure is reported
// next to it ("x_copy"), together with the passes it drew ("passes"), the
// time per pass and the engine's own CPU time per pass outside glFinish
// ("overhead_us"). The raw-GL copy draws the same pass with bare GL calls,
// as one would without the engine: its ratio to the engine's copy pass is
// the cost of going through the renderer's queue.
//
// Run: scripts/bench, or build-*/bench/bench_gpu_pipeline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "engine/image.h"
#include "engine/log.h"
#include "engine/render_target.h"
#include "engine/renderer.h"
#include "engine/stage.h"
#include "engine/surface.h"
#include "engine/texture.h"
#include "engine/view.h"
#include "gpu/gpu_state.h"
#include "gpu/process_image.h"
#include "gpu/render_passes.h"
#include "gpu/shader_registry.h"
#include "model/catalogue.h"
#include "zoom/pinch_zoom.h"

namespace {

struct Megapixels { int w, h; };
// 1, 3 and 6 MP, and a 64 x 64 target where the GPU has almost nothing to
// do: what remains of a pass there is the CPU cost of issuing it.
const Megapixels kSizes[] = {{1155, 866}, {2000, 1500}, {2830, 2122}, {64, 64}};
constexpr int kTiny = 3;

std::unique_ptr<eng::Surface> gSurface;
std::map<int, double> gCopyMs;  // copy pass time per size index
int gCurrentSize = -1;
eng::Image* gImage = nullptr;

bool initContext() {
  eng::setLogQuiet(true);
  gSurface = eng::createHeadlessSurface(640, 480);
  if (!gSurface || !gSurface->valid()) return false;
  gSurface->makeCurrent();
  eng::Stage& stage = eng::Stage::instance();
  auto view = std::make_unique<eng::View>("bench");
  view->setFrameSize(640, 480);
  view->setDesignResolution(640, 480, eng::ResolutionPolicy::ShowAll);
  stage.setView(std::move(view));
  stage.setSurface(gSurface.get());
  eng::Renderer::instance().initGl();
  return true;
}

// A photo-like picture: smooth ramps with fine texture and some noise.
eng::Image* makePhoto(int w, int h) {
  eng::PixelBytes px(size_t(w) * h * 4);
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      int n = int(seed >> 28) - 8;
      uint8_t* p = &px[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(std::clamp(60 + 150 * x / w + n, 0, 255));
      p[1] = uint8_t(std::clamp(40 + 160 * y / h + n, 0, 255));
      p[2] = uint8_t(std::clamp(90 + ((x / 7 + y / 5) % 2) * 40 + n, 0, 255));
      p[3] = 255;
    }
  auto* image = new eng::Image();
  image->initWithBuffer(std::move(px), w, h, 4);
  return image;
}

ProcessImage* engineAt(int sizeIndex) {
  if (sizeIndex != gCurrentSize) {
    delete gImage;
    gImage = makePhoto(kSizes[sizeIndex].w, kSizes[sizeIndex].h);
    if (!ProcessImage::instance())
      ProcessImage::create(gImage);
    else
      ProcessImage::instance()->setImage(gImage, 0, 0, 0, 0);
    gCurrentSize = sizeIndex;
  }
  ProcessImage::instance()->resetState();
  return ProcessImage::instance();
}

void report(benchmark::State& state, int sizeIndex, double msPerIteration, const PassStats& stats,
            long iterations) {
  double passes = double(stats.count) / double(iterations);
  state.counters["passes"] = passes;
  state.counters["ms"] = msPerIteration;
  if (passes > 0) {
    state.counters["ms_per_pass"] = msPerIteration / passes;
    state.counters["overhead_us"] = double(stats.totalNanos - stats.finishNanos) / stats.count / 1000.0;
  }
  auto copy = gCopyMs.find(sizeIndex);
  if (copy != gCopyMs.end() && copy->second > 0) state.counters["x_copy"] = msPerIteration / copy->second;
  state.counters["MPix"] = double(kSizes[sizeIndex].w) * kSizes[sizeIndex].h / 1e6;
}

// Runs `body` per iteration and reports against the copy pass.
template <class Body>
void measure(benchmark::State& state, int sizeIndex, Body body) {
  resetPassStats();
  auto t0 = std::chrono::steady_clock::now();
  long n = 0;
  for (auto _ : state) {
    body();
    ++n;
  }
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / double(n);
  report(state, sizeIndex, ms, passStats(), n);
}

void BM_CopyPass(benchmark::State& state) {
  int s = int(state.range(0));
  engineAt(s);
  resetPassStats();
  auto t0 = std::chrono::steady_clock::now();
  long n = 0;
  for (auto _ : state) {
    renderWithShader(stateCopy, false, true);
    ++n;
  }
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / double(n);
  gCopyMs[s] = ms;
  report(state, s, ms, passStats(), n);
}

// The same copy with bare GL: what a hand-written loop costs.
void BM_RawGlCopy(benchmark::State& state) {
  int s = int(state.range(0));
  engineAt(s);
  GLuint program = stateCopy->program();
  GLint sampler = glGetUniformLocation(program, "texture0");
  GLuint fbo = dstRenderTexture->framebuffer();
  GLuint tex = srcRenderTexture->texture()->id();
  int w = dstRenderTexture->pixelWidth(), h = dstRenderTexture->pixelHeight();
  measure(state, s, [&] {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, w, h);
    glClearColor(1, 1, 1, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    glUniform1i(sampler, 0);
    glDisable(GL_BLEND);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, VERTICES_DATA_STRIDE_BYTES, mVerticesData);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, TEXTURE_DATA_STRIDE_BYTES, textureCoords);
    glEnableVertexAttribArray(1);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glEnable(GL_BLEND);
    glFinish();
  });
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

enum Group {
  kAtRest, kLights, kColors, kWhiteBalance, kDetail, kSharpen, kFixMotion, kAddBlur, kAddMotion,
  kFixNoiseCached, kFixNoiseFresh, kAddNoise, kEverything, kGroupCount
};
const char* const kGroupNames[] = {"at_rest",   "lights",    "colors",     "white_balance", "detail",
                                   "sharpen",   "fix_motion", "add_blur",  "add_motion",    "fix_noise_cached",
                                   "fix_noise_fresh", "add_noise", "everything"};

void applyGroup(int g) {
  switch (g) {
    case kLights: idExposure->value = 0.7f; idShadows->value = 0.6f; break;
    case kColors: idSaturation->value = 0.7f; idHue->value = 0.6f; break;
    case kWhiteBalance: idTemperature->value = 0.7f; break;
    case kDetail: idRemoveBlur->value = 0.5f; idFocus->value = 0.7f; break;
    case kSharpen: idFixBlur->value = 0.5f; break;
    case kFixMotion: idFixMotionBlur->value = 0.5f; idFixMotionAngle->value = 0.3f; break;
    case kAddBlur: idAddBlur->value = 0.5f; idAddBlurRadius->value = 0.25f; break;
    case kAddMotion: idAddMotionBlur->value = 0.5f; idAddMotionLength->value = 0.5f; break;
    case kFixNoiseCached:
    case kFixNoiseFresh: idFixNoise->value = 0.5f; idFixColorNoise->value = 0.3f; break;
    case kAddNoise: idAddNoise->value = 0.5f; idAddColorNoise->value = 0.3f; break;
    case kEverything:
      for (int i = kLights; i < kEverything; ++i) applyGroup(i);
      idDetails->value = 0.7f;
      idFixDetailsNoise->value = 0.3f;
      break;
    default: break;
  }
}

void BM_Execute(benchmark::State& state) {
  int s = int(state.range(0));
  int g = int(state.range(1));
  state.SetLabel(kGroupNames[g]);
  ProcessImage* pi = engineAt(s);
  applyGroup(g);
  pi->execute();  // builds the caches once, as the first slider move does
  bool toggle = false;
  measure(state, s, [&] {
    // A fresh noise mask needs an upstream value that moves every time.
    if (g == kFixNoiseFresh) {
      toggle = !toggle;
      idSaturation->value = toggle ? 0.7f : 0.69f;
    }
    pi->execute();
  });
}

void BM_DetailCacheBuild(benchmark::State& state) {
  int s = int(state.range(0));
  ProcessImage* pi = engineAt(s);
  idRemoveBlur->value = 0.5f;
  pi->execute();
  // Only the cache build: the same steps the engine runs on an invalid cache.
  measure(state, s, [&] { pi->buildDetailLayers(); });
  pi->blurCacheValid = false;
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int s = 0; s < 3; ++s) b->Arg(s);
  b->UseRealTime()->Unit(benchmark::kMillisecond);
}

void sizesWithTiny(benchmark::internal::Benchmark* b) {
  for (int s = 0; s <= kTiny; ++s) b->Arg(s);
  b->UseRealTime()->Unit(benchmark::kMillisecond);
}

void sizesAndGroups(benchmark::internal::Benchmark* b) {
  for (int s = 0; s < 3; ++s)
    for (int g = 0; g < kGroupCount; ++g) b->Args({s, g});
  b->UseRealTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_CopyPass)->Apply(sizesWithTiny);
BENCHMARK(BM_RawGlCopy)->Apply(sizesWithTiny);
BENCHMARK(BM_Execute)->Apply(sizesAndGroups);
BENCHMARK(BM_DetailCacheBuild)->Apply(sizes);

int main(int argc, char** argv) {
  if (!initContext()) {
    fprintf(stderr, "no headless GL context\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ProcessImage::clean();
  destroyPinchZoom();
  delete gImage;
  return 0;
}
