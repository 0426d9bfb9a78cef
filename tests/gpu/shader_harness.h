// Helpers of the shader, registry and GL state tests: draw one program over
// the full-screen quad into a render target and read it back, and record
// what the core sent to the host (analytics exceptions and dimensions,
// activity restarts).
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bridge/host_call.h"
#include "engine/gl.h"
#include "engine/host_methods.h"
#include "engine/image.h"
#include "engine/object.h"
#include "engine/program.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "gpu/shader_registry.h"
#include "tests/support/gl_test.h"

namespace shadertest {

// Everything the core sent to the host while alive.
class HostRecorder {
 public:
  HostRecorder() {
    auto& m = eng::HostMethods::instance();
    m.add(bridge::kHostClass, "gai_exception", "(Ljava/lang/String;)V", [this](const std::vector<eng::HostValue>& a) {
      exceptions.push_back(eng::hostString(a.at(0)));
      return eng::HostValue();
    });
    m.add(bridge::kHostClass, "gai_dimension", "(ILjava/lang/String;)V", [this](const std::vector<eng::HostValue>& a) {
      dimensions.emplace_back(int(eng::hostInt(a.at(0))), eng::hostString(a.at(1)));
      return eng::HostValue();
    });
    m.add(bridge::kHostClass, "restartActivity", "()V", [this](const std::vector<eng::HostValue>&) {
      ++restarts;
      return eng::HostValue();
    });
  }
  ~HostRecorder() {
    auto& m = eng::HostMethods::instance();
    m.remove(bridge::kHostClass, "gai_exception");
    m.remove(bridge::kHostClass, "gai_dimension");
    m.remove(bridge::kHostClass, "restartActivity");
  }
  bool hasException(const std::string& prefix) const {
    for (const std::string& e : exceptions)
      if (e.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }
  std::vector<std::string> exceptions;
  std::vector<std::pair<int, std::string>> dimensions;
  int restarts = 0;
};

// A texture the test keeps for its own lifetime.
inline eng::Ref<eng::Texture> upload(const eng::Image& image) { return eng::Ref<eng::Texture>(eng::Texture::create(image)); }

// Draws `state` with `input` as texture0 (and the given extra samplers)
// into a new target of the input's size; returns the RGBA result in the
// input's row order. Uniforms other than samplers are set by the caller.
inline eng::Image drawProgram(eng::ProgramState* state, const eng::Image& input,
                              const std::vector<std::pair<std::string, const eng::Image*>>& extra = {}) {
  std::vector<eng::Ref<eng::Texture>> keep;
  keep.push_back(upload(input));
  state->setTexture("texture0", keep.back()->id());
  for (const auto& [name, image] : extra) {
    keep.push_back(upload(*image));
    state->setTexture(name, keep.back()->id());
  }
  eng::Ref<eng::RenderTarget> target(eng::RenderTarget::create(input.width(), input.height()));
  glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer());
  glViewport(0, 0, input.width(), input.height());
  glDisable(GL_BLEND);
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
  eng::Image out = target->readPixels();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return out;
}

// A program built straight from its sources (no registry), owned by the test.
inline eng::Ref<eng::ProgramState> buildProgram(const std::string& name, const shaderPair& pair) {
  return eng::Ref<eng::ProgramState>::adopt(initShaderGetHandle(name, pair));
}

inline uint8_t toByte(double v) {
  if (!(v > 0)) return 0;  // NaN and negatives: unorm conversion clamps them to 0
  if (v >= 1) return 255;
  return uint8_t(std::lround(v * 255.0));
}

}  // namespace shadertest
