// Shader registry and shader pass costs on the headless GL context.
//
//   Registry/*     loadShaders() cold (empty program cache) and warm (next
//                  photo), next to what the plain approach costs: building
//                  each program in turn, uncached.
//   FirstUse/*     link plus the driver's code generation at the first draw
//                  of one program (llvmpipe compiles a program's machine code
//                  when it is first drawn, not at link time).
//   Pass/*         one pass of each program family at 1, 3 and 6 megapixels;
//                  the counter x_copy is the time over a copy pass of the same
//                  size measured in the same run.
//   Median/*       the median networks (Full, PrunedSelect, PrunedMinMax of
//                  getShadersNoiseNetwork) at radii 1, 3, 5, 9 and 14: first
//                  use and one 6 MP pass each; also radius 14 at the
//                  fragment shaders' default mediump, where llvmpipe
//                  emulates half precision.
//
// Cold means no driver shader cache: main() sets MESA_SHADER_CACHE_DISABLE
// before the context exists, so every run measures the same thing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/config.h"
#include "engine/gl.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/program.h"
#include "engine/render_target.h"
#include "engine/surface.h"
#include "engine/texture.h"
#include "gpu/gpu_state.h"
#include "gpu/shader_registry.h"
#include "gpu/shader_sources.h"
#include "util/text.h"

namespace {

struct Size2 {
  int w, h;
  const char* label;
};
const Size2 kSizes[] = {{1155, 866, "1MP"}, {2000, 1500, "3MP"}, {2830, 2122, "6MP"}};

std::unique_ptr<eng::Surface> gSurface;
std::map<int, double> gCopySeconds;  // per size index, from the copy pass

void drawQuad(eng::ProgramState* state, GLuint texture, eng::RenderTarget* target) {
  glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer());
  glViewport(0, 0, target->pixelWidth(), target->pixelHeight());
  glDisable(GL_BLEND);
  state->setTexture("texture0", texture);
  state->use();
  state->apply();
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  GLint pos = state->attributeLocation("a_position"), tex = state->attributeLocation("a_texCoord");
  glVertexAttribPointer(GLuint(pos), 3, GL_FLOAT, GL_FALSE, VERTICES_DATA_STRIDE_BYTES, mVerticesData);
  glEnableVertexAttribArray(GLuint(pos));
  glVertexAttribPointer(GLuint(tex), 2, GL_FLOAT, GL_FALSE, TEXTURE_DATA_STRIDE_BYTES, textureCoords);
  glEnableVertexAttribArray(GLuint(tex));
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glFinish();
}

eng::Image noisyImage(int w, int h) {
  eng::PixelBytes px(size_t(w) * h * 4);
  uint32_t x = 99;
  for (uint8_t& b : px) {
    x = x * 1664525u + 1013904223u;
    b = uint8_t(x >> 24);
  }
  eng::Image image;
  image.initWithBuffer(std::move(px), w, h, 4);
  return image;
}

// One GPU picture and target per size, made once.
struct Frame {
  eng::Ref<eng::Texture> texture;
  eng::Ref<eng::RenderTarget> target;
};
Frame& frameFor(int sizeIndex) {
  static std::map<int, Frame> frames;
  Frame& f = frames[sizeIndex];
  if (!f.target) {
    const Size2& s = kSizes[sizeIndex];
    f.texture = eng::Ref<eng::Texture>(eng::Texture::create(noisyImage(s.w, s.h)));
    f.target = eng::Ref<eng::RenderTarget>(eng::RenderTarget::create(s.w, s.h));
  }
  return f;
}

void setTypicalUniforms(eng::ProgramState* s, int width) {
  for (const char* name : {"fl", "hl", "sh", "ex", "br", "gm", "cn", "sa", "hu", "te", "ti", "cr", "mg", "yb"})
    s->setFloat(name, 0.6f);
  for (const char* name : {"vi", "so", "sc", "wf", "ef", "sc0", "sc1", "sc2", "nf", "an", "acn", "fn", "fcn"})
    s->setFloat(name, 0.4f);
  s->setVec2("st", 1.0f / float(width), 0);
}

// ---------------------------------------------------------------------------

void Registry_LoadCold(benchmark::State& state) {
  // The search itself, not the launch that remembers it.
  eng::config::set("gpu.remember_search", "0");
  for (auto _ : state) {
    state.PauseTiming();
    releaseShaderPrograms();
    state.ResumeTiming();
    loadShaders();
  }
  state.counters["compiled"] = lastShaderLoadStats().compiled;
  eng::config::set("gpu.remember_search", "1");
}

// A later launch: the search comes from the file the first one wrote, and
// no program is compiled until it draws.
void Registry_LoadRemembered(benchmark::State& state) {
  eng::config::set("gpu.remember_search", "1");
  releaseShaderPrograms();
  loadShaders();  // writes the file if there is none
  for (auto _ : state) {
    state.PauseTiming();
    releaseShaderPrograms();
    state.ResumeTiming();
    loadShaders();
  }
  state.counters["compiled"] = lastShaderLoadStats().compiled;
  state.counters["remembered"] = lastShaderLoadStats().remembered;
}

void Registry_LoadWarm(benchmark::State& state) {
  loadShaders();
  for (auto _ : state) loadShaders();
  state.counters["compiled"] = lastShaderLoadStats().compiled;
}

// The plain way: every program built on its own, in order, nothing kept.
void Registry_SequentialUncached(benchmark::State& state) {
  std::vector<std::pair<std::string, shaderPair>> all = {
      {"copy", getShadersCopy()}, {"fromRGB", getShadersFromRGB()}, {"toRGB", getShadersToRGB()},
      {"toYUV", getShadersToYUV()}, {"fromYUV", getShadersFromYUV()}, {"blendInverted50", getShadersBlendInverted50()},
      {"blendLinearLights", getShadersBlendLinearLights()}, {"blendGreaterImpact", getShadersBlendGreaterImpact()},
      {"blendGreaterImpactBlurNoise", getShadersBlendGreaterImpactBlurNoise()}, {"copyResult", getShadersCopyResult()},
      {"lights", getShadersLights()}, {"colors", getShadersColor()}, {"inRGB", getShadersInRGB()},
      {"cancelNoise", getShadersCancelNoise()}, {"addNoise", getShadersAddNoise()}};
  for (int r = 1; r <= kMaxBlurRadius; ++r) {
    all.push_back({"fixblur" + std::to_string(r), getShadersBlur(float(r), true)});
    all.push_back({"addblur" + std::to_string(r), getShadersBlur(float(r), false)});
  }
  for (int r = 1; r <= kMaxNoiseRadius; ++r) all.push_back({"noise" + std::to_string(r), getShadersNoise(float(r))});
  for (auto _ : state) {
    for (const auto& [name, pair] : all) {
      eng::ProgramState* s = initShaderGetHandle(name, pair);
      if (s) s->release();
    }
    eng::AutoreleasePool::drain();
  }
}

// ---------------------------------------------------------------------------

// The median at the fragment shaders' default precision, as it was drawn
// before it asked for highp: what the driver's half-precision code costs.
shaderPair atDefaultPrecision(shaderPair p) {
  replace(p.fsh, "precision highp float;\n", "");
  return p;
}

void FirstUse(benchmark::State& state, std::function<shaderPair()> producer) {
  eng::Ref<eng::RenderTarget> target(eng::RenderTarget::create(16, 16));
  eng::Ref<eng::Texture> texture(eng::Texture::create(noisyImage(16, 16)));
  for (auto _ : state) {
    // A different constant each round: the driver cannot hand back the
    // machine code of the previous round.
    state.PauseTiming();
    static int round = 0;
    shaderPair pair = producer();
    pair.fsh = "const float benchRound = " + std::to_string(++round) + ".0;\n" + pair.fsh;
    state.ResumeTiming();
    eng::ProgramState* s = initShaderGetHandle("firstuse", pair);
    if (!s) {
      state.SkipWithError("program did not build");
      return;
    }
    setTypicalUniforms(s, 16);
    drawQuad(s, texture->id(), target.get());
    s->release();
  }
  eng::AutoreleasePool::drain();
}

// ---------------------------------------------------------------------------

void Pass(benchmark::State& state, std::function<eng::ProgramState*()> program, bool isCopy) {
  int sizeIndex = int(state.range(0));
  if (!stateCopy) loadShaders();
  Frame& f = frameFor(sizeIndex);
  eng::ProgramState* s = program();
  if (!s) {
    state.SkipWithError("program missing");
    return;
  }
  setTypicalUniforms(s, f.target->pixelWidth());
  if (s == stateAddNoise && grainTexture()) s->setTexture("texture1", grainTexture()->id());
  else s->setTexture("texture1", f.texture->id());
  drawQuad(s, f.texture->id(), f.target.get());  // code generation happens here, untimed
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    drawQuad(s, f.texture->id(), f.target.get());
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  double mean = total / double(state.iterations());
  if (isCopy) gCopySeconds[sizeIndex] = mean;
  if (gCopySeconds.count(sizeIndex)) state.counters["x_copy"] = mean / gCopySeconds[sizeIndex];
  state.counters["Mpix/s"] = double(f.target->pixelWidth()) * f.target->pixelHeight() / mean / 1e6;
  state.SetLabel(kSizes[sizeIndex].label);
}

eng::ProgramState* gMediumMedian14 = nullptr;

void registerAll() {
  benchmark::RegisterBenchmark("Registry/LoadCold", Registry_LoadCold)->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::RegisterBenchmark("Registry/LoadRemembered", Registry_LoadRemembered)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::RegisterBenchmark("Registry/LoadWarm", Registry_LoadWarm)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Registry/SequentialUncached", Registry_SequentialUncached)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(2);

  const std::pair<const char*, std::function<shaderPair()>> firstUse[] = {
      {"FirstUse/lights", [] { return getShadersLights(); }},
      {"FirstUse/addblur5", [] { return getShadersBlur(5, false); }},
      {"FirstUse/addblur21", [] { return getShadersBlur(21, false); }},
      {"FirstUse/fixblur21", [] { return getShadersBlur(21, true); }},
      {"FirstUse/noise7", [] { return getShadersNoise(7); }},
      {"FirstUse/noise14", [] { return getShadersNoise(14); }},
      {"Median/FirstUse/noise14_mediump", [] { return atDefaultPrecision(getShadersNoise(14)); }},
  };
  for (const auto& [name, producer] : firstUse)
    benchmark::RegisterBenchmark(name, FirstUse, producer)->Unit(benchmark::kMillisecond)->Iterations(2);

  const std::pair<const char*, std::function<eng::ProgramState*()>> passes[] = {
      {"Pass/copy", [] { return stateCopy; }},
      {"Pass/fromRGB", [] { return stateFromRGB; }},
      {"Pass/toYUV", [] { return stateToYUV; }},
      {"Pass/lights", [] { return stateLights; }},
      {"Pass/colors", [] { return stateColors; }},
      {"Pass/inRGB", [] { return stateInRGB; }},
      {"Pass/blendGreaterImpactBlurNoise", [] { return stateBlendGreaterImpactBlurNoise; }},
      {"Pass/addNoise", [] { return stateAddNoise; }},
      {"Pass/fixblur5", [] { return stateFixBlur[4]; }},
      {"Pass/addblur5", [] { return stateAddBlur[4]; }},
      {"Pass/addblur21", [] { return stateAddBlur[20]; }},
      {"Pass/noise3", [] { return stateNoise[2]; }},
      {"Pass/noise14", [] { return stateNoise[13]; }},
      {"Median/Pass/noise14_mediump",
       [] {
         if (!gMediumMedian14)
           gMediumMedian14 = initShaderGetHandle("noise14mp", atDefaultPrecision(getShadersNoise(14)));
         return gMediumMedian14;
       }},
  };
  const std::pair<const char*, MedianNetwork> networks[] = {
      {"full", MedianNetwork::Full}, {"prunedSelect", MedianNetwork::PrunedSelect},
      {"prunedMinMax", MedianNetwork::PrunedMinMax}};
  for (int r : {1, 3, 5, 9, 14}) {
    for (const auto& [label, network] : networks) {
      MedianNetwork net = network;
      std::string suffix = "noise" + std::to_string(r) + "_" + label;
      benchmark::RegisterBenchmark(("Median/FirstUse/" + suffix).c_str(), FirstUse,
                                   [r, net] { return getShadersNoiseNetwork(float(r), net); })
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
      auto* b = benchmark::RegisterBenchmark(
          ("Median/Pass/" + suffix).c_str(), Pass,
          [r, net, suffix]() -> eng::ProgramState* {
            static std::map<std::string, eng::ProgramState*> built;
            eng::ProgramState*& s = built[suffix];
            if (!s) s = initShaderGetHandle(suffix, getShadersNoiseNetwork(float(r), net));
            return s;
          },
          false);
      b->Unit(benchmark::kMillisecond)->Iterations(5)->Arg(2);
    }
  }
  for (const auto& [name, program] : passes) {
    bool isCopy = std::string(name) == "Pass/copy";
    auto* b = benchmark::RegisterBenchmark(name, Pass, program, isCopy);
    b->Unit(benchmark::kMillisecond)->Iterations(5);
    for (int i = 0; i < 3; ++i) b->Arg(i);
  }
}

}  // namespace

int main(int argc, char** argv) {
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  eng::setLogQuiet(true);
  gSurface = eng::createHeadlessSurface(64, 64);
  if (!gSurface || !gSurface->valid()) {
    std::fprintf(stderr, "no headless GL context\n");
    return 1;
  }
  gSurface->makeCurrent();
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
