/*
 * Answers typed settings queries from two text tables, one parsed from settings.txt and one filled
 * by set(). The getters and has() go through one locked lookup, which reads the file on first use
 * and lets an override win over the file. Conversion happens on each read, and text that doesn't
 * convert yields the caller's fallback.
 */
#include "engine/config.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "engine/context.h"
#include "engine/files.h"
#include "engine/log.h"

namespace eng::config {
namespace {

// The session's settings: the values of settings.txt and the host's overrides
// on top. Read from any thread (decoders read their limits on worker
// threads), so one mutex guards both tables. A part of the engine context.
struct ConfigState {
  std::mutex mutex;
  // Means that reading was attempted, not that a file was found.
  bool loaded = false;
  std::map<std::string, std::string> file, overrides;
};

ConfigState& state() { return contextPart<ConfigState>(detail::Part::Config); }

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// The first '=' splits a line and '#' starts a comment only at the beginning, so "a = b=c # d"
// gives key "a" the value "b=c # d". When a key repeats, the last line wins.
std::map<std::string, std::string> parse(const std::string& text) {
  std::map<std::string, std::string> values;
  size_t pos = 0;
  int lineNo = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      log("settings.txt:%d: no '=' in \"%s\", line ignored", lineNo, line.c_str());
      continue;
    }
    std::string key = trim(line.substr(0, eq));
    if (key.empty()) continue;
    values[key] = trim(line.substr(eq + 1));
  }
  return values;
}

// Caller holds the mutex.
void ensureLoaded(ConfigState& s) {
  if (s.loaded) return;
  // Set before the file check, so a missing file is searched for once and not on every lookup;
  // load() tries again.
  s.loaded = true;
  // Reading happens without the lock held elsewhere; files never calls back
  // into config while reading an asset.
  if (files::fullPath("settings.txt").empty()) return;
  s.file = parse(files::readText("settings.txt"));
}

// Copies the value out while the lock is held, so callers convert it without the lock. On false,
// value is left untouched.
bool lookup(const std::string& key, std::string& value) {
  ConfigState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  ensureLoaded(s);
  auto o = s.overrides.find(key);
  if (o != s.overrides.end()) {
    value = o->second;
    return true;
  }
  auto f = s.file.find(key);
  if (f != s.file.end()) {
    value = f->second;
    return true;
  }
  return false;
}

}  // namespace

// Reads the file before taking the lock, so lookups don't wait for this read. If the file is gone
// its old values are dropped; overrides survive a reload.
void load() {
  std::string text;
  bool found = !files::fullPath("settings.txt").empty();
  if (found) text = files::readText("settings.txt");
  ConfigState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.file = found ? parse(text) : std::map<std::string, std::string>{};
  s.loaded = true;
}

std::string getString(const std::string& key, const std::string& fallback) {
  std::string v;
  return lookup(key, v) ? v : fallback;
}

long long getInt(const std::string& key, long long fallback) {
  std::string v;
  if (!lookup(key, v) || v.empty()) return fallback;
  // strtoll reports overflow through errno but never resets it on success, so a stale error would
  // reject a good number.
  errno = 0;
  char* end = nullptr;
  long long n = std::strtoll(v.c_str(), &end, 10);
  // The whole text must be a decimal number: "12" converts, while "12px" and "0x10" stop early and
  // give the fallback.
  if (errno != 0 || end == v.c_str() || *end != '\0') return fallback;
  return n;
}

double getDouble(const std::string& key, double fallback) {
  std::string v;
  if (!lookup(key, v) || v.empty()) return fallback;
  char* end = nullptr;
  double d = std::strtod(v.c_str(), &end);
  if (end == v.c_str() || *end != '\0') return fallback;
  return d;
}

// Matching is case-sensitive, so "True" gives the fallback.
bool getBool(const std::string& key, bool fallback) {
  std::string v;
  if (!lookup(key, v)) return fallback;
  if (v == "1" || v == "true" || v == "yes" || v == "on") return true;
  if (v == "0" || v == "false" || v == "no" || v == "off") return false;
  return fallback;
}

// An empty value still hides the one from the file.
void set(const std::string& key, const std::string& value) {
  ConfigState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.overrides[key] = value;
}

bool has(const std::string& key) {
  std::string v;
  return lookup(key, v);
}

void clearOverrides() {
  ConfigState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.overrides.clear();
}

}  // namespace eng::config
