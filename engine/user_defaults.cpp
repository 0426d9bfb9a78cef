#include "engine/user_defaults.h"

#include <unistd.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <variant>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "engine/context.h"
#include "engine/files.h"
#include "engine/json_depth.h"
#include "engine/log.h"

namespace eng {
namespace {

using Value = std::variant<int, std::string>;

// The in-memory copy of user_defaults.json. Loaded on first use after a
// reload(); every change rewrites the whole file. The header promises GL
// thread only, but a mutex costs nothing here and keeps stray callers safe.
struct DefaultsState {
  std::mutex mutex;
  bool loaded = false;
  std::string path;
  std::map<std::string, Value> values;
};

DefaultsState& state() { return contextPart<DefaultsState>(detail::Part::UserDefaults); }

// The document is a flat object of a few keys. Anything larger or nested
// deeper than this is not one of ours; it is refused before it is parsed, and
// the parse itself is iterative, so no file can exhaust the stack.
constexpr uint64_t kMaxBytes = 1 << 20;
constexpr int kMaxDepth = 32;


// Keeps a damaged file for inspection rather than overwriting it with the
// next change; the values start empty and the launch goes on.
void setAside(const std::string& path, const std::string& why) {
  std::string aside = path + ".broken";
  if (rename(path.c_str(), aside.c_str()) == 0)
    log("UserDefaults: %s %s; moved to %s, starting from defaults", path.c_str(), why.c_str(), aside.c_str());
  else
    log("UserDefaults: %s %s; starting from defaults", path.c_str(), why.c_str());
}

// Caller holds the mutex.
void ensureLoaded(DefaultsState& s) {
  if (s.loaded) return;
  s.loaded = true;
  s.values.clear();
  s.path = files::dataDir() + "user_defaults.json";
  // Temporary files of interrupted writes ("user_defaults.json.tmp<pid>-<n>")
  // are never renamed into place; they are only clutter, so they go, unless
  // another process sharing the folder is still writing its own.
  size_t slash = s.path.rfind('/');
  files::removeStaleTemporaries(s.path.substr(0, slash + 1), ".tmp", s.path.substr(slash + 1));
  if (access(s.path.c_str(), F_OK) != 0) return;  // first run
  std::vector<uint8_t> bytes;
  std::string error;
  if (!files::readUserFile(s.path, bytes, error, kMaxBytes)) {
    setAside(s.path, error);
    return;
  }
  std::string text(bytes.begin(), bytes.end());
  if (int depth = json::nestingDepth(text); depth > kMaxDepth) {
    setAside(s.path, "is not a JSON object of settings (nested " + std::to_string(depth) + " levels deep)");
    return;
  }
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
  if (doc.HasParseError() || !doc.IsObject()) {
    setAside(s.path, std::string("is not a JSON object (") +
                         (doc.HasParseError() ? rapidjson::GetParseError_En(doc.GetParseError()) : "wrong type") +
                         " at offset " + std::to_string(doc.HasParseError() ? doc.GetErrorOffset() : size_t(0)) +
                         ")");
    return;
  }
  for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
    std::string key(it->name.GetString(), it->name.GetStringLength());
    if (it->value.IsInt())
      s.values[key] = it->value.GetInt();
    else if (it->value.IsString())
      s.values[key] = std::string(it->value.GetString(), it->value.GetStringLength());
  }
}

// Caller holds the mutex.
void save(DefaultsState& s) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  for (const auto& [key, value] : s.values) {
    writer.Key(key.c_str(), rapidjson::SizeType(key.size()));
    if (const int* i = std::get_if<int>(&value))
      writer.Int(*i);
    else {
      const std::string& str = std::get<std::string>(value);
      writer.String(str.c_str(), rapidjson::SizeType(str.size()));
    }
  }
  writer.EndObject();
  files::writeAtomic(s.path, buffer.GetString(), buffer.GetSize());
}

void setValue(const std::string& key, Value value) {
  DefaultsState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  ensureLoaded(s);
  auto it = s.values.find(key);
  if (it != s.values.end() && it->second == value) return;
  s.values[key] = std::move(value);
  save(s);
}

}  // namespace

UserDefaults& UserDefaults::instance() {
  static UserDefaults defaults;
  return defaults;
}

int UserDefaults::getInt(const std::string& key, int fallback) {
  DefaultsState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  ensureLoaded(s);
  auto it = s.values.find(key);
  if (it == s.values.end()) return fallback;
  const int* i = std::get_if<int>(&it->second);
  return i ? *i : fallback;
}

std::string UserDefaults::getString(const std::string& key, const std::string& fallback) {
  DefaultsState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  ensureLoaded(s);
  auto it = s.values.find(key);
  if (it == s.values.end()) return fallback;
  const std::string* str = std::get_if<std::string>(&it->second);
  return str ? *str : fallback;
}

void UserDefaults::setInt(const std::string& key, int value) { setValue(key, value); }
void UserDefaults::setString(const std::string& key, const std::string& value) { setValue(key, value); }

bool UserDefaults::has(const std::string& key) {
  DefaultsState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  ensureLoaded(s);
  return s.values.count(key) != 0;
}

void UserDefaults::reload() {
  DefaultsState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.loaded = false;
  s.values.clear();
}

std::string UserDefaults::filePath() const {
  DefaultsState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.loaded ? s.path : files::dataDir() + "user_defaults.json";
}

}  // namespace eng
