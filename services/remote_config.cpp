#include "services/remote_config.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "engine/clock.h"
#include "engine/config.h"
#include "engine/json_depth.h"
#include "engine/files.h"
#include "engine/log.h"

namespace services::remote_config {
namespace {

using Values = std::map<std::string, std::string>;

struct State {
  std::mutex mutex;
  std::condition_variable fetchDone;
  int fetchesRunning = 0;
  bool initialized = false;
  Values defaults;
  Values active;
};

// Never destroyed: a fetch thread may still be finishing while the process
// exits, and it must not find its lock gone.
State& state() {
  static State* s = new State;
  return *s;
}

// Copies a flat object of string members. On any problem logs why, naming
// `what`, and returns false with `out` untouched.
bool readFlatObject(const rapidjson::Value& object, const std::string& what, Values& out) {
  if (!object.IsObject()) {
    eng::log("RemoteConfig: %s skipped: not a JSON object", what.c_str());
    return false;
  }
  Values values;
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
    if (!it->value.IsString()) {
      eng::log("RemoteConfig: %s skipped: value of \"%s\" is not a string", what.c_str(), it->name.GetString());
      return false;
    }
    values[std::string(it->name.GetString(), it->name.GetStringLength())] =
        std::string(it->value.GetString(), it->value.GetStringLength());
  }
  out.swap(values);
  return true;
}

// A configuration is flat: a
// document nested deeper than kMaxDepth is refused before it is parsed, so it
// costs neither stack nor a heap tree of millions of empty arrays.
constexpr int kMaxDepth = 32;


bool parseDocument(const std::string& text, const std::string& what, rapidjson::Document& d) {
  if (text.size() > kMaxDocumentBytes) {
    eng::log("RemoteConfig: %s skipped: %zu bytes is more than %zu", what.c_str(), text.size(), kMaxDocumentBytes);
    return false;
  }
  if (int depth = eng::json::nestingDepth(text); depth > kMaxDepth) {
    eng::log("RemoteConfig: %s skipped: nested %d levels deep", what.c_str(), depth);
    return false;
  }
  // Iterative parsing as well, so no input can recurse.
  d.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
  if (d.HasParseError()) {
    eng::log("RemoteConfig: %s skipped: %s at offset %zu", what.c_str(), rapidjson::GetParseError_En(d.GetParseError()),
             d.GetErrorOffset());
    return false;
  }
  return true;
}

// The fetched file: {"fetch_time_ns": <int>, "values": {<flat object>}}.
struct Fetched {
  bool present = false;
  long long fetchTimeNs = 0;
  Values values;
};

Fetched readFetched() {
  Fetched f;
  std::string path = fetchedPath();
  if (!eng::files::exists(path)) return f;
  rapidjson::Document d;
  if (!parseDocument(eng::files::readText(path), path, d)) return f;
  if (!d.IsObject() || !d.HasMember("fetch_time_ns") || !d["fetch_time_ns"].IsInt64() || !d.HasMember("values")) {
    eng::log("RemoteConfig: %s skipped: not a fetched-values document", path.c_str());
    return f;
  }
  Values values;
  if (!readFlatObject(d["values"], path, values)) return f;
  f.present = true;
  f.fetchTimeNs = d["fetch_time_ns"].GetInt64();
  f.values.swap(values);
  return f;
}

bool writeFetched(long long fetchTimeNs, const Values& values) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  w.Key("fetch_time_ns");
  w.Int64(fetchTimeNs);
  w.Key("values");
  w.StartObject();
  for (const auto& [k, v] : values) {
    w.Key(k.data(), rapidjson::SizeType(k.size()));
    w.String(v.data(), rapidjson::SizeType(v.size()));
  }
  w.EndObject();
  w.EndObject();
  std::string path = fetchedPath();
  if (!eng::files::writeAtomic(path, buffer.GetString(), buffer.GetSize())) {
    eng::log("RemoteConfig: fetch could not write %s", path.c_str());
    return false;
  }
  return true;
}

// a - b, held at the 64-bit limits instead of wrapping: the fetch time is
// read from a file and may be anything a 64-bit integer holds.
long long saturatingSub(long long a, long long b) {
  long long r;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  return b < 0 ? std::numeric_limits<long long>::max() : std::numeric_limits<long long>::min();
}

// The body of one fetch, on its own thread. Only one fetch reads and writes
// the files at a time.
void runFetch(long long cacheExpirationSeconds) {
  static std::mutex filesMutex;
  std::lock_guard<std::mutex> filesLock(filesMutex);
  long long now = eng::clock::wallNanos();
  Fetched last = readFetched();
  if (last.present && cacheExpirationSeconds > 0) {
    long long ageNs = saturatingSub(now, last.fetchTimeNs);
    // A fetch time in the future (a clock set back) counts as expired.
    if (ageNs >= 0 && ageNs / 1000000000LL < cacheExpirationSeconds) {
      eng::log("RemoteConfig: fetch skipped, cache is %lld s old", ageNs / 1000000000LL);
      return;
    }
  }
  std::string server = serverPath();
  if (!eng::files::exists(server)) {
    eng::log("RemoteConfig: fetch failed, no %s", server.c_str());
    return;
  }
  rapidjson::Document d;
  Values values;
  if (!parseDocument(eng::files::readText(server), server, d) || !readFlatObject(d, server, values)) return;
  if (writeFetched(now, values)) eng::log("RemoteConfig: fetched %zu values", values.size());
}

const std::string* lookup(const State& s, const std::string& key) {
  auto a = s.active.find(key);
  if (a != s.active.end()) return &a->second;
  auto d = s.defaults.find(key);
  if (d != s.defaults.end()) return &d->second;
  return nullptr;
}

}  // namespace

std::string serverPath() { return eng::files::dataDir() + "remote_config_server.json"; }
std::string fetchedPath() { return eng::files::dataDir() + "remote_config_fetched.json"; }

bool initialize() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.initialized = eng::config::getInt("services.remote_config_fail", 0) != 1;
  if (!s.initialized) eng::log("RemoteConfig: initialisation refused by services.remote_config_fail");
  return s.initialized;
}

bool initialized() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.initialized;
}

void setDefaults(const std::vector<std::pair<std::string, std::string>>& defaults) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.initialized) return;
  s.defaults.clear();
  for (const auto& [k, v] : defaults) s.defaults[k] = v;
}

bool activateFetched() {
  State& s = state();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.initialized) return false;
  }
  Fetched f = readFetched();
  if (!f.present) return false;
  std::lock_guard<std::mutex> lock(s.mutex);
  s.active.swap(f.values);
  return true;
}

void fetch(long long cacheExpirationSeconds) {
  State& s = state();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.initialized) return;
    ++s.fetchesRunning;
  }
  std::thread([cacheExpirationSeconds] {
    runFetch(cacheExpirationSeconds);
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    --st.fetchesRunning;
    st.fetchDone.notify_all();
  }).detach();
}

void waitForFetch() {
  State& s = state();
  std::unique_lock<std::mutex> lock(s.mutex);
  s.fetchDone.wait(lock, [&] { return s.fetchesRunning == 0; });
}

long long getLong(const std::string& key) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.initialized) return 0;
  const std::string* v = lookup(s, key);
  if (!v || v->empty()) return 0;
  // Only a whole decimal integer counts; "12abc" or "1e3" read 0.
  errno = 0;
  char* end = nullptr;
  long long n = std::strtoll(v->c_str(), &end, 10);
  if (errno != 0 || end == v->c_str() || *end != '\0') return 0;
  return n;
}

std::string getString(const std::string& key) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.initialized) return "";
  const std::string* v = lookup(s, key);
  return v ? *v : std::string();
}

void resetForTests() {
  waitForFetch();
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.initialized = false;
  s.defaults.clear();
  s.active.clear();
}

}  // namespace services::remote_config
