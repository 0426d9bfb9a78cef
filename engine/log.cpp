#include "engine/log.h"

#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "engine/context.h"

namespace eng {
namespace {

// The log's part of the engine context: the quiet switch and the open
// captures. Any thread may log; one mutex orders the lines and guards the
// captures.
struct LogState {
  std::mutex mutex;
  std::atomic<bool> quiet{false};
  std::vector<std::pair<const LogCapture*, std::vector<std::string>>> captures;
  LogState() {
    const char* env = std::getenv("ORVELLA_QUIET");
    quiet = env && *env && std::strcmp(env, "0") != 0;
  }
};

LogState& state() { return contextPart<LogState>(detail::Part::Log); }

std::vector<std::string>* findCapture(LogState& s, const LogCapture* c) {
  for (auto& entry : s.captures)
    if (entry.first == c) return &entry.second;
  return nullptr;
}

}  // namespace

void logv(const char* fmt, va_list args) {
  char stackBuf[1024];
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(stackBuf, sizeof stackBuf, fmt, copy);
  va_end(copy);
  if (n < 0) return;
  std::string line;
  if (size_t(n) < sizeof stackBuf) {
    line.assign(stackBuf, size_t(n));
  } else {
    line.resize(size_t(n) + 1);
    std::vsnprintf(line.data(), line.size(), fmt, args);
    line.resize(size_t(n));
  }
  if (!line.empty() && line.back() == '\n') line.pop_back();

  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto& entry : s.captures) entry.second.push_back(line);
  if (s.quiet) return;
  timeval tv;
  gettimeofday(&tv, nullptr);
  tm local;
  localtime_r(&tv.tv_sec, &local);
  std::fprintf(stderr, "%02d:%02d:%02d.%03d %s\n", local.tm_hour, local.tm_min, local.tm_sec,
               int(tv.tv_usec / 1000), line.c_str());
}

void log(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  logv(fmt, args);
  va_end(args);
}

void setLogQuiet(bool quiet) { state().quiet = quiet; }

LogCapture::LogCapture() {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.captures.emplace_back(this, std::vector<std::string>{});
}

LogCapture::~LogCapture() {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.captures.erase(std::remove_if(s.captures.begin(), s.captures.end(),
                                  [this](const auto& e) { return e.first == this; }),
                   s.captures.end());
}

std::vector<std::string> LogCapture::lines() const {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto* l = findCapture(s, this);
  return l ? *l : std::vector<std::string>{};
}

bool LogCapture::contains(const std::string& exactLine) const { return count(exactLine) > 0; }

bool LogCapture::containsSubstring(const std::string& part) const {
  for (const auto& l : lines())
    if (l.find(part) != std::string::npos) return true;
  return false;
}

int LogCapture::count(const std::string& exactLine) const {
  int n = 0;
  for (const auto& l : lines()) n += l == exactLine;
  return n;
}

void LogCapture::clear() {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (auto* l = findCapture(s, this)) l->clear();
}

}  // namespace eng
