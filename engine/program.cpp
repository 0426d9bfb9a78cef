/*
 * Compiles and links GL programs in batches, then wraps a finished program in a reference-counted
 * state that remembers uniform values by name. Sources pass through a precision prefix, and the
 * results come back with logs whether or not they succeeded. A state either adopts a program at
 * once or keeps a builder that runs on first need. Setters touch no GL; apply makes the program
 * current and sends the stored values. GL calls need a current context, and the context generation
 * tells whether a program name still belongs to it.
 */
#include "engine/program.h"

#include <cstring>
#include <utility>

#include "engine/config.h"
#include "engine/log.h"
#include "engine/surface.h"

namespace eng {
namespace program {
namespace {

// GLSL ES gives fragment shaders no default float precision, so a source without its own statement
// would not compile. A precision statement later in the source still overrides these.
const char* kVertexPrefix = "precision highp float;\n precision highp int;\n";
const char* kFragmentPrefix = "precision mediump float;\n precision mediump int;\n";
const char* kRefusedLog = "refused by gl.refuse_programs";

#ifndef GL_COMPLETION_STATUS_KHR
#define GL_COMPLETION_STATUS_KHR 0x91B1
#endif
using MaxThreadsFn = void (*)(GLuint);

// Matches whole names in a comma-separated list, ignoring blanks around them. For "a, b" and the
// name "b", the first item is "a", then " b" is trimmed and matches. Blank items match nothing, so
// an empty setting refuses no program.
bool refused(const std::string& name) {
  std::string list = config::getString("gl.refuse_programs");
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    if (comma == std::string::npos) comma = list.size();
    std::string item = list.substr(pos, comma - pos);
    size_t b = item.find_first_not_of(" \t"), e = item.find_last_not_of(" \t");
    if (b != std::string::npos && item.substr(b, e - b + 1) == name) return true;
    pos = comma + 1;
  }
  return false;
}

std::string shaderLog(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  // The reported length counts the terminating zero, so 1 means an empty log.
  if (length <= 1) return "";
  std::string text(size_t(length), '\0');
  glGetShaderInfoLog(shader, length, nullptr, text.data());
  text.resize(std::strlen(text.c_str()));
  return text;
}

std::string programLog(GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  if (length <= 1) return "";
  std::string text(size_t(length), '\0');
  glGetProgramInfoLog(program, length, nullptr, text.data());
  text.resize(std::strlen(text.c_str()));
  return text;
}

// Does not ask for the status, because that could make the caller wait for the compiler. GL copies
// the text, so the source string may go away once this returns.
GLuint startCompile(GLenum type, const std::string& source) {
  GLuint shader = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  return shader;
}

// Asks the driver for as many compiler threads as it likes, once per context.
void enableParallelCompile() {
  static unsigned doneFor = 0;
  if (doneFor == contextGeneration()) return;
  // Noted before the extension check, so a driver without the extension is not asked again in the
  // same context.
  doneFor = contextGeneration();
  const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  // Checked first because eglGetProcAddress may return a pointer even for a function the driver
  // does not support.
  if (!ext || !std::strstr(ext, "GL_KHR_parallel_shader_compile")) return;
  auto fn = reinterpret_cast<MaxThreadsFn>(eglGetProcAddress("glMaxShaderCompilerThreadsKHR"));
  if (fn) fn(0xFFFFFFFFu);
}

}  // namespace

namespace {
// A #version directive must come before anything but blanks and comments:
// the prefix then goes after its line.
std::string insertPrefix(const char* prefix, const std::string& source) {
  size_t at = source.find_first_not_of(" \t\r\n");
  if (at == std::string::npos || source[at] != '#') return prefix + source;
  // Blanks may stand between # and the word, so "#  version 100" is recognised too. Other
  // directives, such as #define, get the prefix in front of them.
  size_t word = source.find_first_not_of(" \t", at + 1);
  if (word == std::string::npos || source.compare(word, 7, "version") != 0) return prefix + source;
  size_t eol = source.find('\n', word);
  // The directive ends with its line, so the missing newline is added before the prefix.
  if (eol == std::string::npos) return source + "\n" + prefix;
  // "#version 100\nvoid main..." becomes the version line, then the prefix, then "void main...".
  return source.substr(0, eol + 1) + prefix + source.substr(eol + 1);
}
}  // namespace

std::string withVertexPrefix(const std::string& source) { return insertPrefix(kVertexPrefix, source); }
std::string withFragmentPrefix(const std::string& source) { return insertPrefix(kFragmentPrefix, source); }

ProgramBuild build(const std::string& name, const std::string& vertexSource, const std::string& fragmentSource) {
  // One source gives one result, so front() always has an element here.
  return buildAll({Source{name, vertexSource, fragmentSource}}).front();
}

// Three sweeps: start every compile, then ask for results and start the
// links of those that compiled, then ask for the link results. Nothing is
// queried before all the work is handed over, so a driver with compiler
// threads runs the programs side by side.
std::vector<ProgramBuild> buildAll(const std::vector<Source>& sources) {
  enableParallelCompile();
  const size_t n = sources.size();
  std::vector<ProgramBuild> builds(n);
  std::vector<GLuint> vs(n, 0), fs(n, 0);
  std::vector<bool> refuse(n, false);
  for (size_t i = 0; i < n; ++i) {
    refuse[i] = refused(sources[i].name);
    // The vertex shader is compiled even for a refused name, so its own status and log are still
    // reported. The fragment slot stays 0.
    vs[i] = startCompile(GL_VERTEX_SHADER, withVertexPrefix(sources[i].vertex));
    if (!refuse[i]) fs[i] = startCompile(GL_FRAGMENT_SHADER, withFragmentPrefix(sources[i].fragment));
  }
  for (size_t i = 0; i < n; ++i) {
    ProgramBuild& b = builds[i];
    GLint status = 0;
    // May wait for this shader to finish, while the others handed over in the first sweep can go
    // on compiling.
    glGetShaderiv(vs[i], GL_COMPILE_STATUS, &status);
    b.vertexCompiled = status == GL_TRUE;
    b.vertexLog = shaderLog(vs[i]);
    if (refuse[i]) {
      b.fragmentCompiled = false;
      b.fragmentLog = kRefusedLog;
    } else {
      glGetShaderiv(fs[i], GL_COMPILE_STATUS, &status);
      b.fragmentCompiled = status == GL_TRUE;
      b.fragmentLog = shaderLog(fs[i]);
    }
    // Leaves the program at 0; the last sweep then skips the link check but still deletes the
    // shaders.
    if (!b.vertexCompiled || !b.fragmentCompiled) continue;
    b.program = glCreateProgram();
    glAttachShader(b.program, vs[i]);
    glAttachShader(b.program, fs[i]);
    // Attribute slots take effect only at link time, so they must be bound before glLinkProgram.
    glBindAttribLocation(b.program, kPositionSlot, "a_position");
    glBindAttribLocation(b.program, kTexCoordSlot, "a_texCoord");
    glLinkProgram(b.program);
  }
  for (size_t i = 0; i < n; ++i) {
    ProgramBuild& b = builds[i];
    if (b.program) {
      GLint status = 0;
      glGetProgramiv(b.program, GL_LINK_STATUS, &status);
      b.linked = status == GL_TRUE;
      b.programLog = programLog(b.program);
      // A deleted shader stays in memory while it is attached, so it is detached for the deletion
      // below to free it.
      glDetachShader(b.program, vs[i]);
      glDetachShader(b.program, fs[i]);
      if (!b.linked) {
        // A failed link hands back program 0 with its log kept. A linked program belongs to the
        // caller.
        glDeleteProgram(b.program);
        b.program = 0;
      }
    }
    glDeleteShader(vs[i]);
    if (fs[i]) glDeleteShader(fs[i]);
  }
  return builds;
}

}  // namespace program

// Tells which fields of a stored value count. For the float kinds the number equals the components
// used in v; a sampler uses unit and texture instead.
enum ValueKind { kFloat = 1, kVec2 = 2, kVec4 = 4, kSampler = 8 };

// The state takes over the program and deletes it in its destructor, so the caller must not. It is
// autoreleased: retain it to keep it past the next drain.
ProgramState* ProgramState::create(GLuint program) {
  if (program == 0) return nullptr;
  auto* s = new ProgramState();
  s->adopt(program);
  s->autorelease();
  return s;
}

ProgramState* ProgramState::createDeferred(std::function<GLuint()> build) {
  auto* s = new ProgramState();
  s->builder_ = std::move(build);
  // A set builder_ means "not resolved yet", so an empty function is replaced by one that yields
  // no program.
  if (!s->builder_) s->builder_ = [] { return GLuint(0); };
  s->autorelease();
  return s;
}

void ProgramState::resolve() const {
  // Moved out first: the builder may ask this state for its program again.
  std::function<GLuint()> build = std::move(builder_);
  // A moved-from std::function has an unspecified value, so it is cleared explicitly. This also
  // means a builder that fails is not run again.
  builder_ = nullptr;
  GLuint program = build();
  if (program) adopt(program);
}

void ProgramState::adopt(GLuint program) const {
  program_ = program;
  generation_ = contextGeneration();
  GLint count = 0, maxLength = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
  glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLength);
  // At least two bytes, so the buffer is usable even when the driver reports a maximum length of
  // 0.
  std::vector<char> name(size_t(maxLength > 0 ? maxLength : 1) + 1);
  for (GLint i = 0; i < count; ++i) {
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(program, GLuint(i), GLsizei(name.size()), &length, &size, &type, name.data());
    std::string uniform(name.data(), size_t(length));
    GLint location = glGetUniformLocation(program, uniform.c_str());
    locations_[uniform] = location;
    // Arrays are reported as "name[0]"; callers use the bare name.
    size_t bracket = uniform.find('[');
    // "u_weights[0]" is stored under that name and under "u_weights", both with the same location.
    if (bracket != std::string::npos) locations_[uniform.substr(0, bracket)] = location;
  }
}

ProgramState::~ProgramState() {
  // After a context loss the old name means nothing, or may already belong to another program in
  // the new context, so it is deleted only in the generation it came from.
  if (program_ != 0 && generation_ == contextGeneration()) glDeleteProgram(program_);
}

GLint ProgramState::uniformLocation(const std::string& name) const {
  // The location table is filled by adopt, so a deferred program has to be built before the
  // lookup.
  if (builder_) resolve();
  auto it = locations_.find(name);
  return it == locations_.end() ? -1 : it->second;
}

GLint ProgramState::attributeLocation(const std::string& name) const {
  return program() ? glGetAttribLocation(program_, name.c_str()) : -1;
}

// Only stores the value, so it works before a deferred program exists; apply sends it.
void ProgramState::setFloat(const std::string& name, float v) {
  Value& value = values_[name];
  value.kind = kFloat;
  value.v[0] = v;
}

void ProgramState::setVec2(const std::string& name, float x, float y) {
  Value& value = values_[name];
  value.kind = kVec2;
  value.v[0] = x;
  value.v[1] = y;
}

void ProgramState::setVec4(const std::string& name, float x, float y, float z, float w) {
  Value& value = values_[name];
  value.kind = kVec4;
  value.v[0] = x;
  value.v[1] = y;
  value.v[2] = z;
  value.v[3] = w;
}

void ProgramState::setTexture(const std::string& name, GLuint textureId) {
  auto it = values_.find(name);
  // A name gets a texture unit the first time it is set as a texture and keeps it while it stays
  // one, so swapping textures uses up no units. The texture is not owned: the destructor deletes
  // only the program.
  if (it == values_.end() || it->second.kind != kSampler) {
    Value& value = values_[name];
    value = Value();
    value.kind = kSampler;
    value.unit = nextUnit_++;
    value.texture = textureId;
    return;
  }
  it->second.texture = textureId;
}

float ProgramState::getFloat(const std::string& name) const {
  auto it = values_.find(name);
  // For a vector this is the first component; a texture or an unknown name gives 0.
  return it == values_.end() || it->second.kind == kSampler ? 0.0f : it->second.v[0];
}

GLuint ProgramState::getTexture(const std::string& name) const {
  auto it = values_.find(name);
  return it == values_.end() || it->second.kind != kSampler ? 0 : it->second.texture;
}

void ProgramState::use() const {
  if (program()) glUseProgram(program_);
}

void ProgramState::apply() const {
  if (!program()) return;
  // glUniform calls write to the current program, so this must come before the loop.
  glUseProgram(program_);
  bool boundUnits = false;
  for (const auto& [name, value] : values_) {
    GLint location = uniformLocation(name);
    // Drivers drop uniforms a shader does not use, so a stored value without a location is normal
    // and is skipped.
    if (location < 0) continue;
    switch (value.kind) {
      case kFloat: glUniform1f(location, value.v[0]); break;
      case kVec2: glUniform2f(location, value.v[0], value.v[1]); break;
      case kVec4: glUniform4f(location, value.v[0], value.v[1], value.v[2], value.v[3]); break;
      case kSampler:
        glActiveTexture(GLenum(GL_TEXTURE0 + value.unit));
        glBindTexture(GL_TEXTURE_2D, value.texture);
        // A sampler uniform holds the unit's index, not the texture's name; the bind above ties
        // the two together.
        glUniform1i(location, value.unit);
        boundUnits = true;
        break;
      default: break;
    }
  }
  // Leave unit 0 active: texture uploads elsewhere bind on it.
  if (boundUnits) glActiveTexture(GL_TEXTURE0);
}

}  // namespace eng
