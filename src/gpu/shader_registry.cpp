#include "gpu/shader_registry.h"

#include <malloc.h>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <memory>
#include <unordered_map>
#include <vector>

#include "bridge/analytics.h"
#include "bridge/os_support.h"
#include "engine/clock.h"
#include "engine/config.h"
#include "engine/files.h"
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
    // Built by an earlier launch on this driver (the remembered search):
    // `state` is deferred and compiles at its first draw.
    bool remembered = false;
    // Linked by this process's search and let go (buildMissing): `state`
    // is deferred as a remembered one is, and `build` keeps the logs.
    bool searched = false;
  };
  std::unordered_map<std::string, Entry> entries;
  EGLContext context = EGL_NO_CONTEXT;  // where every cached program lives
  ShaderLoadStats stats;
  ShaderSearchKey key;  // of the last load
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
  stateTableLookup = nullptr;
  stateToRGBThroughTables = nullptr;
}

// Whether grainTexture() has tried to load the picture in this context.
bool grainLoadTried = false;
// The grain picture being decoded ahead of its first use (prefetchGrainTexture).
std::future<std::unique_ptr<eng::Image>> grainDecoding;

// 1024 x 1024 of incompressible noise: some 45 ms to decode.
std::unique_ptr<eng::Image> decodeGrain() {
  auto image = std::make_unique<eng::Image>();
  image->initWithFile("rgbnoise2.png");
  return image;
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
  grainLoadTried = false;
  if (grainDecoding.valid()) grainDecoding.wait();
  grainDecoding = {};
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
// The remembered search.

// 64-bit FNV-1a: stable across builds and machines, unlike std::hash.
uint64_t fnv1a(uint64_t h, const std::string& text) {
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  h ^= 0xff;  // separator: ("ab", "c") and ("a", "bc") differ
  h *= 1099511628211ull;
  return h;
}

std::string glString(GLenum name) {
  const char* text = reinterpret_cast<const char*>(glGetString(name));
  return text ? text : "";
}

bool rememberSearch() { return eng::config::getBool("gpu.remember_search", true); }

rapidjson::Value jsonText(const std::string& text, rapidjson::Document::AllocatorType& a) {
  rapidjson::Value v;
  v.SetString(text.c_str(), rapidjson::SizeType(text.size()), a);
  return v;
}

}  // namespace

std::string shaderSearchPath() { return eng::files::dataDir() + "shader_search.json"; }

bool operator==(const ShaderSearchKey& a, const ShaderSearchKey& b) {
  return a.renderer == b.renderer && a.version == b.version && a.sources == b.sources && a.refused == b.refused;
}

bool writeShaderSearch(const std::string& path, const ShaderSearch& search) {
  rapidjson::Document doc(rapidjson::kObjectType);
  auto& a = doc.GetAllocator();
  doc.AddMember("format", kShaderSearchFormat, a);
  doc.AddMember("renderer", jsonText(search.key.renderer, a), a);
  doc.AddMember("version", jsonText(search.key.version, a), a);
  doc.AddMember("sources", jsonText(search.key.sources, a), a);
  doc.AddMember("refused", jsonText(search.key.refused, a), a);
  doc.AddMember("blurRadii", search.blurRadii, a);
  doc.AddMember("noiseRadii", search.noiseRadii, a);
  rapidjson::Value failures(rapidjson::kArrayType);
  for (const auto& [name, b] : search.failures) {
    rapidjson::Value f(rapidjson::kObjectType);
    f.AddMember("name", jsonText(name, a), a);
    f.AddMember("vertexCompiled", b.vertexCompiled, a);
    f.AddMember("fragmentCompiled", b.fragmentCompiled, a);
    f.AddMember("vertexLog", jsonText(b.vertexLog, a), a);
    f.AddMember("fragmentLog", jsonText(b.fragmentLog, a), a);
    f.AddMember("programLog", jsonText(b.programLog, a), a);
    failures.PushBack(f, a);
  }
  doc.AddMember("failures", failures, a);
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> writer(out);
  doc.Accept(writer);
  return eng::files::writeAtomic(path, std::string(out.GetString(), out.GetSize()) + "\n");
}

ShaderSearchRead readShaderSearch(const std::string& path, const ShaderSearchKey& key, ShaderSearch& out) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!eng::files::exists(path)) return ShaderSearchRead::missing;
  if (!eng::files::readUserFile(path, bytes, error, kMaxSearchFileBytes)) return ShaderSearchRead::corrupt;
  rapidjson::Document doc;
  doc.Parse(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (doc.HasParseError() || !doc.IsObject()) return ShaderSearchRead::corrupt;
  auto text = [&](const rapidjson::Value& o, const char* name, std::string& v) {
    auto it = o.FindMember(name);
    if (it == o.MemberEnd() || !it->value.IsString()) return false;
    v.assign(it->value.GetString(), it->value.GetStringLength());
    return true;
  };
  auto integer = [&](const char* name, int lo, int hi, int& v) {
    auto it = doc.FindMember(name);
    if (it == doc.MemberEnd() || !it->value.IsInt()) return false;
    v = it->value.GetInt();
    return v >= lo && v <= hi;
  };
  auto flag = [](const rapidjson::Value& o, const char* name, bool& v) {
    auto it = o.FindMember(name);
    if (it == o.MemberEnd() || !it->value.IsBool()) return false;
    v = it->value.GetBool();
    return true;
  };
  ShaderSearch s;
  int format = 0;
  if (!integer("format", 0, 1 << 20, format) || format != kShaderSearchFormat) return ShaderSearchRead::corrupt;
  if (!text(doc, "renderer", s.key.renderer) || !text(doc, "version", s.key.version) ||
      !text(doc, "sources", s.key.sources) || !text(doc, "refused", s.key.refused) ||
      !integer("blurRadii", 0, kMaxBlurRadius, s.blurRadii) || !integer("noiseRadii", 0, kMaxNoiseRadius, s.noiseRadii))
    return ShaderSearchRead::corrupt;
  auto failures = doc.FindMember("failures");
  if (failures == doc.MemberEnd() || !failures->value.IsArray()) return ShaderSearchRead::corrupt;
  for (const rapidjson::Value& f : failures->value.GetArray()) {
    std::string name;
    eng::ProgramBuild b;
    if (!f.IsObject() || !text(f, "name", name) || !flag(f, "vertexCompiled", b.vertexCompiled) ||
        !flag(f, "fragmentCompiled", b.fragmentCompiled) || !text(f, "vertexLog", b.vertexLog) ||
        !text(f, "fragmentLog", b.fragmentLog) || !text(f, "programLog", b.programLog))
      return ShaderSearchRead::corrupt;
    s.failures.emplace_back(std::move(name), std::move(b));
  }
  // The counts must be those of the walk over these failures.
  int blur = kMaxBlurRadius, noise = kMaxNoiseRadius;
  for (const auto& [name, b] : s.failures) {
    for (int r = 1; r <= kMaxBlurRadius; ++r)
      if (name == "fixblur" + std::to_string(r) || name == "addblur" + std::to_string(r)) blur = std::min(blur, r - 1);
    for (int r = 1; r <= kMaxNoiseRadius; ++r)
      if (name == "noise" + std::to_string(r)) noise = std::min(noise, r - 1);
  }
  if (blur != s.blurRadii || noise != s.noiseRadii) return ShaderSearchRead::corrupt;
  const bool same = s.key == key;
  out = std::move(s);
  return same ? ShaderSearchRead::used : ShaderSearchRead::mismatch;
}

namespace {

// ---------------------------------------------------------------------------
// The load.

struct Request {
  std::string name;
  shaderPair pair;
  std::string key;
};

// This driver, these sources and the programs the build refuses on purpose:
// whatever decides which programs build.
ShaderSearchKey searchKeyOf(const std::vector<Request>& requests, size_t first) {
  ShaderSearchKey key;
  key.renderer = glString(GL_RENDERER);
  key.version = glString(GL_VERSION) + " / " + glString(GL_SHADING_LANGUAGE_VERSION);
  uint64_t h = 14695981039346656037ull;
  for (size_t i = first; i < requests.size(); ++i) {
    h = fnv1a(h, requests[i].name);
    h = fnv1a(h, eng::program::withVertexPrefix(requests[i].pair.vsh));
    h = fnv1a(h, eng::program::withFragmentPrefix(requests[i].pair.fsh));
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  key.sources = hex;
  key.refused = eng::config::getString("gl.refuse_programs");
  return key;
}

// A program an earlier launch built on this driver: compiled at its first
// draw. Should the driver refuse it now after all, the failure is reported
// as a load would report it, the draw is skipped, the next load in this
// process leaves the handle null and the next launch searches again.
eng::ProgramState* deferredProgram(const Request& r) {
  eng::ProgramState* state =
      eng::ProgramState::createDeferred([name = r.name, pair = r.pair, key = r.key]() -> GLuint {
        eng::ProgramBuild b = eng::program::build(name, pair.vsh, pair.fsh);
        if (b.ok()) return b.program;
        reportBuild(name, b);
        eng::log("%s did not build at its first use; the next launch searches again", name.c_str());
        std::remove(shaderSearchPath().c_str());
        auto it = shaderProgramCache.entries.find(key);
        if (it != shaderProgramCache.entries.end()) {
          it->second.build = std::move(b);
          it->second.remembered = false;
          it->second.searched = false;
        }
        return 0;
      });
  state->retain();
  return state;
}

// How many programs a search links at a time. Linked, each holds about a
// megabyte of the driver's memory until it is deleted; a search keeps only
// their outcomes, so at most this many are held at once.
constexpr size_t kSearchBatch = 8;

// Compiles together every request the cache does not know yet, except that
// with a remembered search the registry's own programs (from `first` on)
// take their outcome from it: failures with their logs, the rest deferred.
// The registry's programs a search links are let go once their outcome is
// known and compile again at their first draw, as after a remembered
// search: a launch draws ten or so of the seventy.
void buildMissing(const std::vector<Request>& requests, size_t first, const ShaderSearch* remembered) {
  std::unordered_map<std::string, const eng::ProgramBuild*> failed;
  if (remembered)
    for (const auto& [name, b] : remembered->failures) failed[name] = &b;
  std::vector<eng::program::Source> sources;
  std::vector<const Request*> missing;
  std::vector<bool> searched;  // the registry's, let go once linked
  bool letGo = false;
  for (size_t i = 0; i < requests.size(); ++i) {
    const Request& r = requests[i];
    auto it = shaderProgramCache.entries.find(r.key);
    if (it != shaderProgramCache.entries.end()) {
      if (!it->second.requested) ++shaderProgramCache.stats.reused;
      it->second.requested = true;
      continue;
    }
    ShaderProgramCache::Entry& entry = shaderProgramCache.entries[r.key];
    entry.requested = true;
    if (remembered && i >= first) {
      auto f = failed.find(r.name);
      if (f != failed.end()) {
        entry.build = *f->second;
      } else {
        entry.remembered = true;
        entry.state = deferredProgram(r);
      }
      ++shaderProgramCache.stats.deferred;
      continue;
    }
    sources.push_back({r.name, r.pair.vsh, r.pair.fsh});
    missing.push_back(&r);
    searched.push_back(i >= first);
  }
  for (size_t from = 0; from < sources.size(); from += kSearchBatch) {
    const size_t to = std::min(sources.size(), from + kSearchBatch);
    std::vector<eng::ProgramBuild> builds =
        eng::program::buildAll(std::vector<eng::program::Source>(sources.begin() + from, sources.begin() + to));
    for (size_t i = from; i < to; ++i) {
      ShaderProgramCache::Entry& entry = shaderProgramCache.entries[missing[i]->key];
      if (i - from < builds.size()) entry.build = std::move(builds[i - from]);
      if (!entry.build.ok()) continue;
      if (!searched[i]) {
        entry.state = wrapProgram(entry.build.program);
        continue;
      }
      glDeleteProgram(entry.build.program);
      entry.build.program = 0;
      entry.searched = true;
      entry.state = deferredProgram(*missing[i]);
      letGo = true;
    }
  }
  shaderProgramCache.stats.compiled += int(sources.size());
  // The driver frees what those programs held in small blocks all over the
  // heap; the allocator gives whole free pages back only when asked.
  if (letGo) malloc_trim(0);
}

// Remembers the outcome of every program from `first` on, when all of them
// are known (a deferred program not drawn yet is not).
void rememberOutcomes(const std::vector<Request>& requests, size_t first, const ShaderSearchKey& key, int blurRadii,
                      int noiseRadii) {
  ShaderSearch search;
  search.key = key;
  search.blurRadii = blurRadii;
  search.noiseRadii = noiseRadii;
  for (size_t i = first; i < requests.size(); ++i) {
    const ShaderProgramCache::Entry& entry = shaderProgramCache.entries[requests[i].key];
    if (entry.searched) continue;
    if (entry.remembered) {
      if (!entry.state || !entry.state->built()) return;
      continue;
    }
    if (!entry.build.ok()) {
      eng::ProgramBuild b = entry.build;
      b.program = 0;
      search.failures.emplace_back(requests[i].name, std::move(b));
    }
  }
  if (!writeShaderSearch(shaderSearchPath(), search)) eng::log("LoadShaders: could not write %s", shaderSearchPath().c_str());
}

// The handle of one request, with its reports.
eng::ProgramState* handleOf(const Request& r) {
  const ShaderProgramCache::Entry& entry = shaderProgramCache.entries[r.key];
  if (entry.remembered || entry.searched) return entry.state;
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

  // With the outcome of an earlier launch on this driver and these sources,
  // nothing of the registry is compiled now: each program compiles at its
  // first draw. Otherwise the radii past a first failure are compiled too:
  // they cost nothing extra when the driver works in parallel, and the walk
  // below ignores them, so reports and limits are those of a search that
  // stopped there.
  ShaderSearchKey key;
  ShaderSearch remembered;
  ShaderSearchRead read = ShaderSearchRead::missing;
  bool missing = false;  // some program of the registry is not in the cache
  const bool remember = rememberSearch();
  // The key also names what a completed background warm-up drew (warm_up.h).
  key = searchKeyOf(requests, firstSingle);
  shaderProgramCache.key = key;
  if (remember) {
    for (size_t i = firstSingle; i < requests.size() && !missing; ++i)
      missing = !shaderProgramCache.entries.count(requests[i].key);
    if (missing) read = readShaderSearch(shaderSearchPath(), key, remembered);
    if (read == ShaderSearchRead::corrupt) eng::log("LoadShaders: %s ignored", shaderSearchPath().c_str());
  }
  buildMissing(requests, firstSingle, read == ShaderSearchRead::used ? &remembered : nullptr);
  shaderProgramCache.stats.remembered = read == ShaderSearchRead::used;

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

  std::fill(std::begin(stateNoise), std::end(stateNoise), nullptr);
  int noiseCount = 0;
  for (int r = 1; r <= kMaxNoiseRadius; ++r) {
    stateNoise[r - 1] = handleOf(requests[firstNoise + size_t(r - 1)]);
    if (!stateNoise[r - 1]) break;
    noiseCount = r;
  }
  gai_dimension(7, std::to_string(noiseCount));
  gai_dimension(12, "0");

  maxValidNoiseRadius = std::min(int(float(noiseCount) * 1.5f), maxValidBlurRadius);
  configureRadiusItem(idFixNoiseRadius, maxValidNoiseRadius, 6, true);

  if (remember && missing && read != ShaderSearchRead::used)
    rememberOutcomes(requests, firstSingle, key, blurCount, noiseCount);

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

namespace {

// A program built at its first use into the cache beside the registry's,
// outside any load and its reports; null (logged once, with what the passes
// draw instead) when it did not build.
eng::ProgramState* onDemandProgram(const std::string& name, const shaderPair& pair, const char* otherwise) {
  std::string key = cacheKey(name, pair);
  auto it = shaderProgramCache.entries.find(key);
  if (it == shaderProgramCache.entries.end()) {
    ShaderProgramCache::Entry& entry = shaderProgramCache.entries[key];
    entry.onDemand = true;
    entry.build = eng::program::build(name, pair.vsh, pair.fsh);
    if (entry.build.ok()) entry.state = wrapProgram(entry.build.program);
    else eng::log("%s did not build; %s", name.c_str(), otherwise);
    it = shaderProgramCache.entries.find(key);
  }
  return it->second.state;
}

}  // namespace

eng::ProgramState* plainBlurProgram(bool add, int index) {
  if (index < 0 || index >= std::min(maxValidBlurRadius, kMaxBlurRadius)) return nullptr;
  eng::ProgramState*& handle = add ? stateAddBlurPlain[index] : stateFixBlurPlain[index];
  if (!handle)
    handle = onDemandProgram((add ? "addblurplain" : "fixblurplain") + std::to_string(index + 1),
                             getShadersBlurPlain(float(index + 1), !add), "its passes use the full program");
  return handle;
}

eng::ProgramState* tableLookupProgram() {
  // Only a registry that loaded has the programs the tables are drawn with.
  if (!stateLights && !stateColors) return nullptr;
  if (!stateTableLookup)
    stateTableLookup = onDemandProgram("tableLookup", getShadersTableLookup(), "the tone programs draw the pixels");
  return stateTableLookup;
}

eng::ProgramState* toRGBThroughTablesProgram() {
  if (!stateLights && !stateColors) return nullptr;
  if (!stateToRGBThroughTables)
    stateToRGBThroughTables = onDemandProgram("toRGBThroughTables", getShadersToRGBThroughTables(),
                                              "the lookups and toRGB are drawn apart");
  return stateToRGBThroughTables;
}

namespace {

// What the passes can draw after the last load, in one list for both the
// handles and the sources.
struct Drawable {
  std::string name;
  eng::ProgramState* (*handle)(int index);  // builds the program when it is built at first use
  shaderPair (*source)(int index);
  int index;
  bool onDemand;  // built at its first use (plain blurs, the table lookup)
  bool single;
};

std::vector<Drawable> drawables() {
  std::vector<Drawable> all;
#define GPU_DRAWABLE(handle, name, producer) \
  all.push_back({name, [](int) { return handle; }, [](int) { return producer(); }, 0, false, true});
  GPU_SINGLE_PROGRAMS(GPU_DRAWABLE)
#undef GPU_DRAWABLE
  if (stateLights || stateColors) {
    all.push_back({"tableLookup", [](int) { return tableLookupProgram(); }, [](int) { return getShadersTableLookup(); },
                   0, true, true});
    all.push_back({"toRGBThroughTables", [](int) { return toRGBThroughTablesProgram(); },
                   [](int) { return getShadersToRGBThroughTables(); }, 0, true, true});
  }
  for (int i = 0; i < std::min(maxValidBlurRadius, kMaxBlurRadius); ++i) {
    const std::string r = std::to_string(i + 1);
    all.push_back({"fixblur" + r, [](int k) { return stateFixBlur[k]; },
                   [](int k) { return getShadersBlur(float(k + 1), true); }, i, false, false});
    all.push_back({"addblur" + r, [](int k) { return stateAddBlur[k]; },
                   [](int k) { return getShadersBlur(float(k + 1), false); }, i, false, false});
    all.push_back({"fixblurplain" + r, [](int k) { return plainBlurProgram(false, k); },
                   [](int k) { return getShadersBlurPlain(float(k + 1), true); }, i, true, false});
    all.push_back({"addblurplain" + r, [](int k) { return plainBlurProgram(true, k); },
                   [](int k) { return getShadersBlurPlain(float(k + 1), false); }, i, true, false});
  }
  for (int i = 0; i < std::min(maxValidNoiseRadius, kMaxNoiseRadius); ++i)
    all.push_back({"noise" + std::to_string(i + 1), [](int k) { return stateNoise[k]; },
                   [](int k) { return getShadersNoise(float(k + 1)); }, i, false, false});
  return all;
}

}  // namespace

std::vector<std::pair<std::string, eng::ProgramState*>> drawablePrograms() {
  std::vector<std::pair<std::string, eng::ProgramState*>> all;
  for (const Drawable& d : drawables())
    if (eng::ProgramState* state = d.handle(d.index))
      all.emplace_back(d.name, state);
  return all;
}

std::vector<DrawableProgram> drawableProgramSources() {
  std::vector<DrawableProgram> all;
  for (const Drawable& d : drawables()) {
    shaderPair pair = d.source(d.index);
    if (!d.onDemand) {
      if (!d.handle(d.index)) continue;
    } else {
      // Built at its first use; one whose build failed is left out.
      auto it = shaderProgramCache.entries.find(cacheKey(d.name, pair));
      if (it != shaderProgramCache.entries.end() && !it->second.state) continue;
    }
    all.push_back({d.name, std::move(pair), d.single ? 0 : d.index + 1});
  }
  return all;
}

const ShaderSearchKey& lastShaderSearchKey() { return shaderProgramCache.key; }

void forgetShaderPrograms() { dropCache(true); }

void releaseShaderPrograms() {
  dropCache(false);
  maxValidBlurRadius = 0;
  maxValidNoiseRadius = 0;
}

const ShaderLoadStats& lastShaderLoadStats() { return shaderProgramCache.stats; }

void prefetchGrainTexture() {
  if (noiseTexture || grainLoadTried || grainDecoding.valid()) return;
  grainDecoding = std::async(std::launch::async, decodeGrain);
}

eng::Texture* grainTexture() {
  // The texture is ours alone (not the engine's shared cache), so a lost
  // context can forget it without touching anyone else's; within one
  // context the picture never changes and is uploaded once. Only the grain
  // draws it, so the other families never decode it.
  if (noiseTexture || grainLoadTried) return noiseTexture;
  grainLoadTried = true;
  std::unique_ptr<eng::Image> noise;
  if (grainDecoding.valid()) noise = grainDecoding.get();
  else noise = decodeGrain();
  if (noise->hasPixels()) noiseTexture = eng::Texture::create(*noise);
  if (noiseTexture) noiseTexture->retain();
  else eng::log("LoadShaders: no noise texture rgbnoise2.png");
  return noiseTexture;
}
