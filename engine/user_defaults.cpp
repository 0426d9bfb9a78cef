#include "engine/user_defaults.h"

#include <dirent.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <variant>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "engine/context.h"
#include "engine/files.h"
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

// Temporary files of interrupted writes ("user_defaults.json.tmp<pid>-<n>")
// are never renamed into place; they are only clutter, so they go.
void removeStaleTemporaries(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = path.substr(0, slash + 1);
  std::string prefix = path.substr(slash + 1) + ".tmp";
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (std::string(e->d_name).compare(0, prefix.size(), prefix) == 0) unlink((dir + e->d_name).c_str());
  }
  closedir(d);
}

// Caller holds the mutex.
void ensureLoaded(DefaultsState& s) {
  if (s.loaded) return;
  s.loaded = true;
  s.values.clear();
  s.path = files::dataDir() + "user_defaults.json";
  removeStaleTemporaries(s.path);
  if (access(s.path.c_str(), F_OK) != 0) return;  // first run
  std::string text = files::readText(s.path);
  rapidjson::Document doc;
  doc.Parse(text.c_str(), text.size());
  if (doc.HasParseError() || !doc.IsObject()) {
    // Keep the damaged file for inspection rather than overwriting it with
    // the next change; the values start empty.
    std::string aside = s.path + ".broken";
    rename(s.path.c_str(), aside.c_str());
    log("UserDefaults: %s is not a JSON object (%s at offset %zu); moved to %s", s.path.c_str(),
        doc.HasParseError() ? rapidjson::GetParseError_En(doc.GetParseError()) : "wrong type",
        doc.HasParseError() ? doc.GetErrorOffset() : size_t(0), aside.c_str());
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
