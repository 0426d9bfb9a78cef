/*
 * Collects draw commands in a queue of groups and turns them into GL calls in one pass. Adding
 * triangles or a custom command stores the payload in a shared list and a small Command with its
 * index in the innermost open group; beginning a group leaves a Group command in its parent.
 * execute() detaches the queue, picks the screen target and walks the tree from group 0 through
 * runGroup, which sorts, merges neighbouring triangles and recurses. drawBatch caches the GL state
 * it has set, so releaseGlForCustom must run before foreign GL code does.
 */
#include "engine/renderer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/context.h"
#include "engine/log.h"
#include "engine/program.h"
#include "engine/surface.h"

namespace eng {
namespace {

// u_projection carries the scale in xy and the offset in zw, as setProjection fills them. Both
// fragment shaders below are linked with this source.
const char* kSpriteVertex =
    "attribute vec2 a_position;\n"
    "attribute vec2 a_texCoord;\n"
    "attribute vec4 a_color;\n"
    "uniform vec4 u_projection;\n"
    "varying vec2 v_texCoord;\n"
    "varying vec4 v_color;\n"
    "void main() {\n"
    "  gl_Position = vec4(a_position * u_projection.xy + u_projection.zw, 0.0, 1.0);\n"
    "  v_texCoord = a_texCoord;\n"
    "  v_color = a_color;\n"
    "}\n";
const char* kSpriteFragment =
    "uniform sampler2D u_texture;\n"
    "varying vec2 v_texCoord;\n"
    "varying vec4 v_color;\n"
    "void main() { gl_FragColor = texture2D(u_texture, v_texCoord) * v_color; }\n";
const char* kSolidFragment =
    "varying vec2 v_texCoord;\n"
    "varying vec4 v_color;\n"
    "void main() { gl_FragColor = v_color; }\n";

// The queue. Commands of one group are sorted by global order (stable) when
// executed; a group command runs its own list in place, inside its target.
struct Command {
  enum Kind : uint8_t { Triangles, Custom, Group } kind;
  float order;
  // Also the merge key in runGroup; 0 selects the solid program.
  GLuint texture;
  uint32_t first, count;  // vertex range (Triangles), or custom / group index
};

// Groups refer to each other by index, because the vector may move its elements as it grows.
struct Group {
  GLuint fbo = 0;
  int width = 0, height = 0;
  bool clear = false;
  Color4F colour;
  std::vector<Command> commands;
};

struct Queue {
  std::vector<Group> groups;  // [0] is the screen
  std::vector<QuadVertex> vertices;
  std::vector<std::function<void()>> customs;
  std::vector<uint32_t> open;  // groups begun and not yet ended

  // Brings the queue to its starting form: one empty screen group, which is also the only open
  // one, so open.back() is valid for the add methods. Clearing the vectors keeps their capacity
  // for reuse. A newly constructed queue has no groups yet and gets group 0 here.
  void reset() {
    if (groups.empty()) groups.emplace_back();
    groups.resize(1);
    groups[0].commands.clear();
    vertices.clear();
    customs.clear();
    open.assign(1, 0);
  }
};

// Locations are read back after linking, since a_color has no agreed slot. A location of -1 means
// the program lacks that input.
struct SpriteProgram {
  GLuint program = 0;
  GLint projection = -1, texture = -1, position = 0, texCoord = 1, colour = 2;
};

// Renderer state, the renderer's part of the engine context; GL thread only.
// The sprite programs and the vertex buffer are deleted with the session when
// their context is still the current one.
struct RendererState {
  Queue queue, running;
  SpriteProgram textured, solid;
  GLuint vbo = 0;
  unsigned glGeneration = 0;  // context the names above belong to
  GLuint screenFbo = 0;
  Rect screenViewport;
  Size screenDesign;
  bool screenSet = false;
  int drawCalls = 0, drawCallsLast = 0;
  std::vector<QuadVertex> batch;
  // Cached GL state of the batch drawing; invalid after any custom command.
  GLuint currentProgram = 0;
  // Compared by address, not by content: it points to projection once that was uploaded to the
  // current program and is null when an upload is due. Code that changes the array must null it.
  const float* currentProjection = nullptr;
  float projection[4] = {1, 1, 0, 0};

  RendererState() { queue.reset(); }
  ~RendererState() {
    // Names of a context that is gone, or of none current.
    if (glGeneration != contextGeneration() || !glContextCurrent()) return;
    glUseProgram(0);  // a program still in use is only marked for deletion
    if (textured.program) glDeleteProgram(textured.program);
    if (solid.program) glDeleteProgram(solid.program);
    if (vbo) glDeleteBuffers(1, &vbo);
  }
};

RendererState& state() { return contextPart<RendererState>(detail::Part::Renderer); }

// A failed build is logged and gives program 0, which drawBatch takes as nothing to draw, so the
// other program still works.
SpriteProgram link(const ProgramBuild& b, const char* name) {
  SpriteProgram p;
  if (!b.ok()) {
    log("Renderer: %s program failed: v:%s f:%s p:%s", name, b.vertexLog.c_str(), b.fragmentLog.c_str(),
        b.programLog.c_str());
    return p;
  }
  p.program = b.program;
  p.projection = glGetUniformLocation(p.program, "u_projection");
  p.texture = glGetUniformLocation(p.program, "u_texture");
  p.position = glGetAttribLocation(p.program, "a_position");
  p.texCoord = glGetAttribLocation(p.program, "a_texCoord");
  p.colour = glGetAttribLocation(p.program, "a_color");
  return p;
}

void enableAttribute(GLint location, GLint size, GLenum type, GLboolean normalised, size_t offset) {
  // The linker may drop an attribute that does not affect the output, and its location is then -1.
  if (location < 0) return;
  glEnableVertexAttribArray(GLuint(location));
  // While a buffer is bound to GL_ARRAY_BUFFER, the last argument is a byte offset into it, and
  // the call records that buffer for the attribute. The vertex buffer must therefore be bound
  // first.
  glVertexAttribPointer(GLuint(location), size, type, normalised, sizeof(QuadVertex),
                        reinterpret_cast<const void*>(offset));
}

void drawBatch(RendererState& s, GLuint texture, const QuadVertex* vertices, size_t count) {
  const SpriteProgram& p = texture ? s.textured : s.solid;
  if (!p.program || count == 0) return;
  if (s.currentProgram != p.program) {
    glUseProgram(p.program);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindBuffer(GL_ARRAY_BUFFER, s.vbo);
    enableAttribute(p.position, 2, GL_FLOAT, GL_FALSE, offsetof(QuadVertex, x));
    enableAttribute(p.texCoord, 2, GL_FLOAT, GL_FALSE, offsetof(QuadVertex, u));
    // Normalised, so bytes 0 to 255 reach the shader as 0.0 to 1.0.
    enableAttribute(p.colour, 4, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(QuadVertex, r));
    if (p.texture >= 0) glUniform1i(p.texture, 0);
    s.currentProgram = p.program;
    // Uniform values belong to a program, so the one just selected may hold an older projection.
    s.currentProjection = nullptr;
  }
  if (s.currentProjection != s.projection) {
    glUniform4fv(p.projection, 1, s.projection);
    s.currentProjection = s.projection;
  }
  if (texture) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
  }
  // Replaces the buffer's whole contents, so the batch starts at vertex 0; draws already issued
  // keep the data they were issued with.
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count * sizeof(QuadVertex)), vertices, GL_STREAM_DRAW);
  glDrawArrays(GL_TRIANGLES, 0, GLsizei(count));
  ++s.drawCalls;
}

// Hands GL over to a custom command in the state such commands expect: no
// array buffer bound (they draw from client memory) and only the attribute
// arrays they enable themselves.
void releaseGlForCustom(RendererState& s) {
  if (s.currentProgram) {
    const SpriteProgram& p = s.currentProgram == s.textured.program ? s.textured : s.solid;
    if (p.colour >= 0) glDisableVertexAttribArray(GLuint(p.colour));
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // Makes the next drawBatch set up program, blending, buffer and attributes again, since the
  // custom command may change them.
  s.currentProgram = 0;
  s.currentProjection = nullptr;
}

// A width of 960 gives the scale 2/960, so x = 480 maps to 0 and x = 960 to 1. A size of zero or
// less falls back to scale 1 instead of dividing by zero.
void setProjection(RendererState& s, float width, float height) {
  // Design units (origin bottom-left) to clip space.
  s.projection[0] = width > 0 ? 2.0f / width : 1.0f;
  s.projection[1] = height > 0 ? 2.0f / height : 1.0f;
  s.projection[2] = -1.0f;
  s.projection[3] = -1.0f;
  s.currentProjection = nullptr;
}

struct Target {
  GLuint fbo;
  GLint viewport[4];
  float designW, designH;
};

void bindTarget(RendererState& s, const Target& t) {
  glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
  glViewport(t.viewport[0], t.viewport[1], t.viewport[2], t.viewport[3]);
  setProjection(s, t.designW, t.designH);
}

// Draws one group into its target, recursing for child groups. It must be given the detached
// queue: custom commands append to the live one, so the references held into q stay valid.
void runGroup(RendererState& s, Queue& q, uint32_t index, const Target& target) {
  Group& g = q.groups[index];
  bindTarget(s, target);
  if (g.clear) {
    // glClear respects the scissor box, so the test is switched off to clear the whole target and
    // then restored.
    GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    if (scissor) glDisable(GL_SCISSOR_TEST);
    glClearColor(g.colour.r, g.colour.g, g.colour.b, g.colour.a);
    glClear(GL_COLOR_BUFFER_BIT);
    if (scissor) glEnable(GL_SCISSOR_TEST);
  }
  std::stable_sort(g.commands.begin(), g.commands.end(),
                   [](const Command& a, const Command& b) { return a.order < b.order; });
  const std::vector<Command>& commands = g.commands;
  size_t i = 0;
  while (i < commands.size()) {
    const Command& c = commands[i];
    if (c.kind == Command::Triangles) {
      // Consecutive triangles of one texture become a single draw call.
      size_t j = i + 1;
      // Vertices lie in the order they were added, but sorting may have moved the commands. Two
      // quads of 6 vertices at first 0 and 6 form one run of 12 and are drawn in place; in the
      // order 6, 0 they are gathered in batch first.
      bool contiguous = true;
      size_t total = c.count;
      while (j < commands.size() && commands[j].kind == Command::Triangles && commands[j].texture == c.texture) {
        contiguous = contiguous && commands[j].first == commands[j - 1].first + commands[j - 1].count;
        total += commands[j].count;
        ++j;
      }
      if (contiguous) {
        drawBatch(s, c.texture, q.vertices.data() + c.first, total);
      } else {
        s.batch.clear();
        for (size_t k = i; k < j; ++k)
          s.batch.insert(s.batch.end(), q.vertices.begin() + commands[k].first,
                         q.vertices.begin() + commands[k].first + commands[k].count);
        drawBatch(s, c.texture, s.batch.data(), s.batch.size());
      }
      i = j;
      continue;
    }
    if (c.kind == Command::Custom) {
      releaseGlForCustom(s);
      // Calling an empty std::function would throw, so it is skipped.
      if (q.customs[c.first]) q.customs[c.first]();
    } else {
      const Group& child = q.groups[c.first];
      // Inside a render target one design unit is one pixel.
      Target t{child.fbo, {0, 0, child.width, child.height}, float(child.width), float(child.height)};
      releaseGlForCustom(s);
      runGroup(s, q, c.first, t);
      // The child changed framebuffer, viewport and projection, and the rest of this group needs
      // its own back.
      bindTarget(s, target);
    }
    ++i;
  }
}

}  // namespace

Renderer& Renderer::instance() {
  static Renderer renderer;
  return renderer;
}

void Renderer::addTriangles(GLuint texture, const std::vector<QuadVertex>& vertices, float globalOrder) {
  if (vertices.empty()) return;
  Queue& q = state().queue;
  // first is the size before the append: with 12 vertices queued, a quad of 6 gets first 12 and
  // count 6.
  Command c{Command::Triangles, globalOrder, texture, uint32_t(q.vertices.size()), uint32_t(vertices.size())};
  q.vertices.insert(q.vertices.end(), vertices.begin(), vertices.end());
  q.groups[q.open.back()].commands.push_back(c);
}

void Renderer::addCustom(std::function<void()> command, float globalOrder) {
  Queue& q = state().queue;
  Command c{Command::Custom, globalOrder, 0, uint32_t(q.customs.size()), 0};
  q.customs.push_back(std::move(command));
  q.groups[q.open.back()].commands.push_back(c);
}

void Renderer::beginGroup(GLuint fbo, int width, int height, bool clearColor, Color4F clear) {
  Queue& q = state().queue;
  uint32_t index = uint32_t(q.groups.size());
  // Group 0 is reused frame after frame; newer ones are made per use.
  q.groups.emplace_back();
  Group& g = q.groups.back();
  g.fbo = fbo;
  g.width = width;
  g.height = height;
  g.clear = clearColor;
  g.colour = clear;
  // The group takes order 0 in its parent, so parent commands with a negative order run before it
  // and those with a positive order after it, whenever they were queued.
  q.groups[q.open.back()].commands.push_back(Command{Command::Group, 0, 0, index, 0});
  q.open.push_back(index);
}

void Renderer::endGroup() {
  Queue& q = state().queue;
  // Entry 0 is the screen group, which has to stay open as the place for later commands.
  if (q.open.size() <= 1) {
    log("Renderer: endGroup without beginGroup");
    return;
  }
  q.open.pop_back();
}

void Renderer::execute() {
  RendererState& s = state();
  if (s.glGeneration != contextGeneration()) initGl();
  // Such groups are still run, but the fresh queue starts with only the screen open, so commands
  // added later no longer go into them.
  if (s.queue.open.size() > 1) log("Renderer: %zu groups still open at execute", s.queue.open.size() - 1);
  // Run a detached copy: a custom command may queue and execute more work.
  Queue q;
  std::swap(q, s.queue);
  s.queue.reset();

  Target screen;
  screen.fbo = s.screenFbo;
  if (s.screenSet) {
    screen.viewport[0] = GLint(s.screenViewport.origin.x);
    screen.viewport[1] = GLint(s.screenViewport.origin.y);
    screen.viewport[2] = GLint(s.screenViewport.size.width);
    screen.viewport[3] = GLint(s.screenViewport.size.height);
    screen.designW = s.screenDesign.width;
    screen.designH = s.screenDesign.height;
  } else {
    // Until setScreen is called, the viewport in force is used with one design unit per pixel.
    glGetIntegerv(GL_VIEWPORT, screen.viewport);
    screen.designW = float(screen.viewport[2]);
    screen.designH = float(screen.viewport[3]);
  }
  s.drawCalls = 0;
  s.currentProgram = 0;
  // With nothing queued, the framebuffer and viewport stay as they were.
  if (!q.groups[0].commands.empty()) {
    runGroup(s, q, 0, screen);
    releaseGlForCustom(s);
  }
  s.drawCallsLast = s.drawCalls;
  // Keep the larger buffers for the next frame when nothing new was queued.
  if (s.queue.groups[0].commands.empty() && s.queue.groups.size() == 1) {
    q.reset();
    std::swap(q, s.queue);
  }
}

int Renderer::drawCallsLastExecute() const { return state().drawCallsLast; }

void Renderer::setScreen(GLuint fbo, Rect viewport, Size design) {
  RendererState& s = state();
  s.screenFbo = fbo;
  s.screenViewport = viewport;
  s.screenDesign = design;
  s.screenSet = true;
}

void Renderer::initGl() {
  RendererState& s = state();
  // After a failed link the generation matches but the program is 0, so a direct call tries again.
  // execute() compares only the generation and does not rebuild on each run.
  if (s.glGeneration == contextGeneration() && s.textured.program) return;
  std::vector<ProgramBuild> builds = program::buildAll({{"engine.sprite", kSpriteVertex, kSpriteFragment},
                                                        {"engine.solid", kSpriteVertex, kSolidFragment}});
  s.textured = link(builds[0], "sprite");
  s.solid = link(builds[1], "solid");
  glGenBuffers(1, &s.vbo);
  s.glGeneration = contextGeneration();
  s.currentProgram = 0;
}

void Renderer::forgetGl() {
  RendererState& s = state();
  // With textured.program at 0, the early return in initGl cannot be taken and its next call
  // builds everything anew.
  s.textured = SpriteProgram();
  s.solid = SpriteProgram();
  s.vbo = 0;
  s.glGeneration = 0;
  s.currentProgram = 0;
}

}  // namespace eng
