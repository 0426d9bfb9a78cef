#include "gpu/shader_registry.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "bridge/analytics.h"
#include "bridge/os_support.h"
#include "engine/clock.h"
#include "engine/image.h"
#include "engine/texture.h"
#include "engine/log.h"
#include "gpu/gl_state_check.h"
#include "gpu/gpu_state.h"
#include "model/catalogue.h"
#include "services/remote_config.h"

const GLfloat mVerticesData[12] = {-1, -1, 1, 1, -1, 1, -1, 1, 1, 1, 1, 1};
const GLfloat textureCoords[8] = {0, 0, 1, 0, 0, 1, 1, 1};

// One build outcome per (name, vertex source, fragment source). A failure is
// kept with its logs so that a later load reports it again without asking
// the driver a second time; a success keeps the program state (one
// reference, owned here).
struct ShaderProgramCache {
  struct Entry {
    eng::ProgramBuild build;
    eng::ProgramState* state = nullptr;
    bool requested = false;  // asked for by the load in progress
    bool onDemand = false;   // built at first use, outside any load
  };
  std::unordered_map<std::string, Entry> entries;
  EGLContext context = EGL_NO_CONTEXT;  // where every cached program lives
  ShaderLoadStats stats;
};
ShaderProgramCache shaderProgramCache;

namespace {

namespace rc = services::remote_config;

// Remote test documents larger than this, or nested deeper, are not ours.
constexpr size_t kMaxTestDocumentBytes = 1024 * 1024;
constexpr int kMaxTestDocumentDepth = 4;

bool emptyLog(const std::string& log) { return log.empty() || log == "Success.\n" || log == "Compiled"; }

// The reports of one build, the same whether the driver was asked now or
// the outcome came from the cache. True when the program is usable.
bool reportBuild(const std::string& name, const eng::ProgramBuild& b) {
  if (!b.vertexCompiled || !b.fragmentCompiled) {
    gai_exception(name + " FAIL v:" + b.vertexLog + " f:" + b.fragmentLog + " EGL:" + eglErrorString);
    return false;
  }
  std::string warning;
  if (!emptyLog(b.vertexLog) || !emptyLog(b.fragmentLog))
    warning = name + " PASS v:" + b.vertexLog + " f:" + b.fragmentLog;
  if (!b.ok()) {
    std::string message = name + " FAIL p:" + b.programLog + " " + warning + " EGL:" + eglErrorString;
    eng::log("%s", message.c_str());
    gai_exception(message);
    return false;
  }
  return true;
}

// Wraps a linked program, makes it current and points its quad attributes
// at the shared quad, leaving the array-buffer binding as it was. (The
// previous program is not restored: it may have been deleted meanwhile.)
eng::ProgramState* wrapProgram(GLuint program) {
  eng::ProgramState* state = eng::ProgramState::create(program);
  if (!state) return nullptr;
  state->retain();
  GLint arrayBuffer = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
  state->use();
  if (arrayBuffer) glBindBuffer(GL_ARRAY_BUFFER, 0);
  GLint position = state->attributeLocation("a_position");
  if (position >= 0) {
    glVertexAttribPointer(GLuint(position), 3, GL_FLOAT, GL_FALSE, VERTICES_DATA_STRIDE_BYTES, mVerticesData);
    glEnableVertexAttribArray(GLuint(position));
  }
  GLint texCoord = state->attributeLocation("a_texCoord");
  if (texCoord >= 0) {
    glVertexAttribPointer(GLuint(texCoord), 2, GL_FLOAT, GL_FALSE, TEXTURE_DATA_STRIDE_BYTES, textureCoords);
    glEnableVertexAttribArray(GLuint(texCoord));
  }
  if (arrayBuffer) glBindBuffer(GL_ARRAY_BUFFER, GLuint(arrayBuffer));
  return state;
}

std::string cacheKey(const std::string& name, const shaderPair& pair) {
  std::string key;
  key.reserve(name.size() + pair.vsh.size() + pair.fsh.size() + 2);
  key += name;
  key += '\0';
  key += pair.vsh;
  key += '\0';
  key += pair.fsh;
  return key;
}

void clearHandles() {
#define GPU_CLEAR_HANDLE(handle, name, producer) handle = nullptr;
  GPU_SINGLE_PROGRAMS(GPU_CLEAR_HANDLE)
#undef GPU_CLEAR_HANDLE
  std::fill(std::begin(stateFixBlur), std::end(stateFixBlur), nullptr);
  std::fill(std::begin(stateAddBlur), std::end(stateAddBlur), nullptr);
  std::fill(std::begin(stateNoise), std::end(stateNoise), nullptr);
  std::fill(std::begin(stateFixBlurPlain), std::end(stateFixBlurPlain), nullptr);
  std::fill(std::begin(stateAddBlurPlain), std::end(stateAddBlurPlain), nullptr);
}

// Drops every cached program; `forget` leaves the GL names alone because
// they belong to a context that no longer exists.
void dropCache(bool forget) {
  for (auto& [key, entry] : shaderProgramCache.entries) {
    if (!entry.state) continue;
    if (forget) entry.state->forgetGlName();
    entry.state->release();
  }
  shaderProgramCache.entries.clear();
  shaderProgramCache.context = EGL_NO_CONTEXT;
  clearHandles();
  if (noiseTexture) {
    if (forget) noiseTexture->forgetGlName();
    noiseTexture->release();
    noiseTexture = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Remote test document.

// Deepest nesting of objects and arrays, outside strings; stops counting
// once past `limit`.
int nestingDepth(const std::string& text, int limit) {
  int depth = 0, deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) return deepest;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return deepest;
}

bool stringMember(const rapidjson::Value& object, const char* key, std::string& out) {
  auto it = object.FindMember(key);
  if (it == object.MemberEnd() || !it->value.IsString()) return false;
  out.assign(it->value.GetString(), it->value.GetStringLength());
  return true;
}

}  // namespace

std::vector<TestShader> parseTestDocument(const std::string& text) {
  if (text.size() > kMaxTestDocumentBytes) {
    eng::log("test_shaders_live skipped: document of %zu bytes", text.size());
    return {};
  }
  if (nestingDepth(text, kMaxTestDocumentDepth) > kMaxTestDocumentDepth) {
    eng::log("test_shaders_live skipped: nested too deeply");
    return {};
  }
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
  if (doc.HasParseError()) {
    eng::log("test_shaders_live skipped: %s at %zu", rapidjson::GetParseError_En(doc.GetParseError()),
             doc.GetErrorOffset());
    return {};
  }
  std::string version;
  if (!doc.IsObject() || !stringMember(doc, "version", version) || !doc.HasMember("shaders") ||
      !doc["shaders"].IsArray()) {
    eng::log("test_shaders_live skipped: not an object with a string \"version\" and an array \"shaders\"");
    return {};
  }
  std::vector<TestShader> tests;
  for (const rapidjson::Value& entry : doc["shaders"].GetArray()) {
    TestShader t;
    if (!entry.IsObject() || !stringMember(entry, "name", t.name) || !stringMember(entry, "vsh", t.pair.vsh) ||
        !stringMember(entry, "fsh", t.pair.fsh)) {
      eng::log("test_shaders_live skipped: a \"shaders\" entry lacks a string \"name\", \"vsh\" or \"fsh\"");
      return {};
    }
    t.name += "_" + version;
    tests.push_back(std::move(t));
  }
  return tests;
}

namespace {

std::vector<TestShader> fetchTestShaders() {
  if (!remoteConfigInitialized) return {};
  rc::activateFetched();
  rc::fetch(rc::getLong("cache_expiration_in_seconds"));
  return parseTestDocument(rc::getString("test_shaders_live"));
}

// ---------------------------------------------------------------------------
// The load.

struct Request {
  std::string name;
  shaderPair pair;
  std::string key;
};

// Compiles together every request the cache does not know yet.
void buildMissing(const std::vector<Request>& requests) {
  std::vector<eng::program::Source> sources;
  std::vector<const std::string*> keys;
  for (const Request& r : requests) {
    auto it = shaderProgramCache.entries.find(r.key);
    if (it != shaderProgramCache.entries.end()) {
      if (!it->second.requested) ++shaderProgramCache.stats.reused;
      it->second.requested = true;
      continue;
    }
    shaderProgramCache.entries[r.key].requested = true;
    sources.push_back({r.name, r.pair.vsh, r.pair.fsh});
    keys.push_back(&r.key);
  }
  if (sources.empty()) return;
  std::vector<eng::ProgramBuild> builds = eng::program::buildAll(sources);
  for (size_t i = 0; i < keys.size(); ++i) {
    ShaderProgramCache::Entry& entry = shaderProgramCache.entries[*keys[i]];
    if (i < builds.size()) entry.build = std::move(builds[i]);
    if (entry.build.ok()) entry.state = wrapProgram(entry.build.program);
  }
  shaderProgramCache.stats.compiled += int(sources.size());
}

// The handle of one request, with its reports.
eng::ProgramState* handleOf(const Request& r) {
  const ShaderProgramCache::Entry& entry = shaderProgramCache.entries[r.key];
  if (!reportBuild(r.name, entry.build)) return nullptr;
  return entry.state;
}

void evictUnrequested() {
  auto& entries = shaderProgramCache.entries;
  for (auto it = entries.begin(); it != entries.end();) {
    // Programs built on demand depend on nothing a load changes.
    if (it->second.requested || it->second.onDemand) {
      it->second.requested = false;
      ++it;
      continue;
    }
    if (it->second.state) it->second.state->release();
    it = entries.erase(it);
  }
}

// Snap steps and default of a radius item for `count` usable radii; see the
// table in gpu_state.h for why at most one radius gives a single step.
void configureRadiusItem(FixItems::Item* item, int count, int defaultIndex, bool setDefaults) {
  if (!item) return;
  int n = count - 1;
  item->setSnapSteps(float(std::max(n, 1)));
  if (!setDefaults) return;
  item->setDefaultValue(n >= 1 ? float(std::min(n, defaultIndex)) / float(n) : 0.0f);
  item->setBaseValue(0.0f);
}

}  // namespace

eng::ProgramState* initShaderGetHandle(const std::string& name, const shaderPair& pair) {
  eng::ProgramBuild b = eng::program::build(name, pair.vsh, pair.fsh);
  if (!reportBuild(name, b)) return nullptr;
  return wrapProgram(b.program);
}

void loadShaders() {
  checkAndReportGLStateErrors("BfrLdShdr");
  const int64_t start = eng::clock::wallNanos();

  // Programs of another context are names of nothing (or of something else)
  // here: forget them and build anew.
  EGLContext context = eglGetCurrentContext();
  if (shaderProgramCache.context != context) dropCache(true);
  shaderProgramCache.context = context;
  shaderProgramCache.stats = ShaderLoadStats();

  std::vector<TestShader> tests = fetchTestShaders();

  // Every program this load may need, in registry order. Generating the
  // sources is cheap next to compiling them.
  std::vector<Request> requests;
  auto add = [&](std::string name, shaderPair pair) {
    std::string key = cacheKey(name, pair);
    requests.push_back({std::move(name), std::move(pair), std::move(key)});
  };
  for (TestShader& t : tests) add(t.name, t.pair);
  const size_t firstSingle = requests.size();
#define GPU_REQUEST(handle, name, producer) add(name, producer());
  GPU_SINGLE_PROGRAMS(GPU_REQUEST)
#undef GPU_REQUEST
  const size_t firstBlur = requests.size();
  for (int r = 1; r <= kMaxBlurRadius; ++r) {
    add("fixblur" + std::to_string(r), getShadersBlur(float(r), true));
    add("addblur" + std::to_string(r), getShadersBlur(float(r), false));
  }
  const size_t firstNoise = requests.size();
  for (int r = 1; r <= kMaxNoiseRadius; ++r) add("noise" + std::to_string(r), getShadersNoise(float(r)));

  // The radii past a first failure are compiled too: they cost nothing extra
  // when the driver works in parallel, and the walk below ignores them, so
  // reports and limits are those of a search that stopped there.
  buildMissing(requests);

  for (size_t i = 0; i < firstSingle; ++i)
    if (handleOf(requests[i])) gai_exception(requests[i].name + " PASS");

#define GPU_HANDLE_ADDRESS(handle, name, producer) &handle,
  eng::ProgramState** singles[] = {GPU_SINGLE_PROGRAMS(GPU_HANDLE_ADDRESS)};
#undef GPU_HANDLE_ADDRESS
  for (size_t i = 0; i < std::size(singles); ++i) *singles[i] = handleOf(requests[firstSingle + i]);

  std::fill(std::begin(stateFixBlur), std::end(stateFixBlur), nullptr);
  std::fill(std::begin(stateAddBlur), std::end(stateAddBlur), nullptr);
  int blurCount = 0;
  for (int r = 1; r <= kMaxBlurRadius; ++r) {
    const size_t at = firstBlur + size_t(2 * (r - 1));
    stateFixBlur[r - 1] = handleOf(requests[at]);
    stateAddBlur[r - 1] = handleOf(requests[at + 1]);
    if (!stateFixBlur[r - 1] || !stateAddBlur[r - 1]) break;
    blurCount = r;
  }
  gai_dimension(6, std::to_string(blurCount));
  gai_dimension(11, "0");

  maxValidBlurRadius = blurCount;
  configureRadiusItem(idFixBlurRadius, blurCount, 4, true);
  configureRadiusItem(idFixMotionLength, blurCount, 4, true);
  configureRadiusItem(idAddBlurRadius, blurCount, 4, false);
  configureRadiusItem(idAddMotionLength, blurCount, 4, false);

  // The texture is ours alone (not the engine's shared cache), so a lost
  // context can forget it without touching anyone else's; within one
  // context the picture never changes and is uploaded once.
  if (!noiseTexture) {
    eng::Image noise;
    if (noise.initWithFile("rgbnoise2.png")) noiseTexture = eng::Texture::create(noise);
    if (noiseTexture) noiseTexture->retain();
    else eng::log("LoadShaders: no noise texture rgbnoise2.png");
  }

  std::fill(std::begin(stateNoise), std::end(stateNoise), nullptr);
  int noiseCount = 0;
  for (int r = 1; r <= kMaxNoiseRadius; ++r) {
    stateNoise[r - 1] = handleOf(requests[firstNoise + size_t(r - 1)]);
    if (!stateNoise[r - 1]) break;
    noiseCount = r;
  }
  // The grain picture does not depend on any median program building.
  if (stateAddNoise && noiseTexture) stateAddNoise->setTexture("texture1", noiseTexture->id());
  gai_dimension(7, std::to_string(noiseCount));
  gai_dimension(12, "0");

  maxValidNoiseRadius = std::min(int(float(noiseCount) * 1.5f), maxValidBlurRadius);
  configureRadiusItem(idFixNoiseRadius, maxValidNoiseRadius, 6, true);

  // Programs no load asks for any more (older remote tests, sources that
  // changed) are deleted now rather than kept for the process.
  evictUnrequested();

  long ms = long((eng::clock::wallNanos() - start) / 1000000);
  shaderProgramCache.stats.milliseconds = ms;
  eng::log("LoadShaders timeTaken: %ld", ms);
  gai_timing("LoadShaders", ms, "");

  if (checkAndReportGLStateErrors("AftLdShdr")) {
    eng::log("AftLdShdr restartActivity");
    gai_exception("AftLdShdr restartActivity");
    os.restartActivity();
  }
}

eng::ProgramState* plainBlurProgram(bool add, int index) {
  if (index < 0 || index >= std::min(maxValidBlurRadius, kMaxBlurRadius)) return nullptr;
  eng::ProgramState*& handle = add ? stateAddBlurPlain[index] : stateFixBlurPlain[index];
  if (handle) return handle;
  const std::string name = (add ? "addblurplain" : "fixblurplain") + std::to_string(index + 1);
  shaderPair pair = getShadersBlurPlain(float(index + 1), !add);
  std::string key = cacheKey(name, pair);
  auto it = shaderProgramCache.entries.find(key);
  if (it == shaderProgramCache.entries.end()) {
    ShaderProgramCache::Entry& entry = shaderProgramCache.entries[key];
    entry.onDemand = true;
    entry.build = eng::program::build(name, pair.vsh, pair.fsh);
    if (entry.build.ok()) entry.state = wrapProgram(entry.build.program);
    else eng::log("%s did not build; its passes use the full program", name.c_str());
    it = shaderProgramCache.entries.find(key);
  }
  handle = it->second.state;
  return handle;
}

void forgetShaderPrograms() { dropCache(true); }

void releaseShaderPrograms() {
  dropCache(false);
  maxValidBlurRadius = 0;
  maxValidNoiseRadius = 0;
}

const ShaderLoadStats& lastShaderLoadStats() { return shaderProgramCache.stats; }
