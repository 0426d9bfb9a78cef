// Shader programs and program states.
//
// Program::build compiles a vertex and a fragment source, prefixing the
// vertex source with "precision highp float;\n precision highp int;\n" and the
// fragment source with "precision mediump float;\n precision mediump int;\n"
// (after its first line when the source starts with a #version directive),
// and links them with a_position bound to attribute 0 and a_texCoord to 1.
// The result keeps every log. A name listed in the config key
// "gl.refuse_programs" fails to compile with the fragment log
// "refused by gl.refuse_programs", as on a driver with fewer resources.
//
// ProgramState holds a program plus uniform values (float, vec2, vec4,
// sampler) and applies them before a draw. Samplers take texture ids; units
// are assigned in the order the samplers were first set. A deferred state
// holds no program until something asks for it (program(), use(), apply(),
// a location): its builder runs then, once, on the thread of that call.
// Values set before the build are kept and applied as usual.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/gl.h"
#include "engine/object.h"

namespace eng {

// The attribute slots every program is linked with.
constexpr GLuint kPositionSlot = 0;  // a_position
constexpr GLuint kTexCoordSlot = 1;  // a_texCoord

struct ProgramBuild {
  bool vertexCompiled = false, fragmentCompiled = false, linked = false;
  std::string vertexLog, fragmentLog, programLog;
  GLuint program = 0;  // non-zero only when linked
  bool ok() const { return linked && program != 0; }
};

namespace program {
ProgramBuild build(const std::string& name, const std::string& vertexSource, const std::string& fragmentSource);
// Compiles and links several programs letting the driver work in parallel
// (GL_KHR_parallel_shader_compile when offered); results in input order.
struct Source { std::string name, vertex, fragment; };
std::vector<ProgramBuild> buildAll(const std::vector<Source>& sources);
std::string withVertexPrefix(const std::string& source);
std::string withFragmentPrefix(const std::string& source);
}  // namespace program

class ProgramState : public Object {
 public:
  // Takes ownership of a linked program (glDeleteProgram on destruction).
  static ProgramState* create(GLuint program);  // autoreleased
  // `build` returns a linked program (taken over) or 0 when it failed; the
  // state then stays without a program. Autoreleased.
  static ProgramState* createDeferred(std::function<GLuint()> build);
  ~ProgramState() override;

  GLuint program() const {
    if (builder_) resolve();
    return program_;
  }
  bool built() const { return !builder_; }  // false until a deferred build ran
  GLint uniformLocation(const std::string& name) const;  // -1 if absent
  GLint attributeLocation(const std::string& name) const;

  void setFloat(const std::string& name, float v);
  void setVec2(const std::string& name, float x, float y);
  void setVec4(const std::string& name, float x, float y, float z, float w);
  void setTexture(const std::string& name, GLuint textureId);
  float getFloat(const std::string& name) const;  // 0 if never set
  GLuint getTexture(const std::string& name) const;

  void use() const;    // glUseProgram
  void apply() const;  // uploads every stored value and binds the textures
  // Drops the GL name without deleting it (after the context was lost).
  void forgetGlName() {
    program_ = 0;
    builder_ = nullptr;
  }

 private:
  ProgramState() = default;
  void adopt(GLuint program) const;
  void resolve() const;
  struct Value { int kind = 0; float v[4] = {0, 0, 0, 0}; GLuint texture = 0; int unit = 0; };
  // Filled at most once, by create() or by the deferred build (hence
  // mutable: asking for the program is what builds it).
  mutable std::function<GLuint()> builder_;
  mutable GLuint program_ = 0;
  mutable std::map<std::string, GLint> locations_;
  std::map<std::string, Value> values_;
  int nextUnit_ = 0;
  mutable unsigned generation_ = 0;  // context the program belongs to (surface.h)
};

}  // namespace eng
