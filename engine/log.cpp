/*
 * Formats each message once and hands it to the open captures, then to the log file and standard
 * error. The shared state sits in one LogState, whose mutex is held while a line is delivered, so
 * lines from different threads do not mix. The quiet switch silences standard error only; captures
 * and the file still get the line. Standard output can be diverted into the file, and it is then
 * pointed anew whenever the file changes.
 */
#include "engine/log.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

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

// The log's part of the engine context: the quiet switch, the file sink
// and the open captures. Any thread may log; one mutex orders the lines and
// guards the sinks and the captures.
struct LogState {
  std::mutex mutex;
  // Atomic because setLogQuiet changes it without taking the mutex.
  std::atomic<bool> quiet{false};
  // Keyed by the capture's address; the lines live here, not in the LogCapture.
  std::vector<std::pair<const LogCapture*, std::vector<std::string>>> captures;
  FILE* file = nullptr;
  std::string path;
  long maxBytes = 0;
  long bytes = 0;  // in the current file
  bool stdoutDiverted = false;
  LogState() {
    // Unset, empty or "0" leaves the log audible; any other value, even "no", makes it quiet.
    const char* env = std::getenv("ORVELLA_QUIET");
    quiet = env && *env && std::strcmp(env, "0") != 0;
  }
  ~LogState() {
    if (file) std::fclose(file);
  }
};

// Standard output follows the file sink (or /dev/null without one).
void pointStandardOutput(LogState& s) {
  if (!s.stdoutDiverted) return;
  std::fflush(stdout);
  if (s.file) {
    dup2(fileno(s.file), 1);
    return;
  }
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  dup2(null, 1);
  close(null);
}

// Opens `path` for appending, first moving it to PATH.1 when it is full.
FILE* openRotated(const std::string& path, long maxBytes, long& bytes) {
  FILE* f = std::fopen(path.c_str(), "ae");
  if (!f) return nullptr;
  // The position after opening for append is not reliably the end, so it is set before ftell
  // measures the size.
  std::fseek(f, 0, SEEK_END);
  bytes = std::ftell(f);
  // With maxBytes 1000, a file of 1000 bytes is moved and one of 999 is continued; 0 or less never
  // rotates. The rename replaces an earlier PATH.1.
  if (maxBytes > 0 && bytes >= maxBytes) {
    std::fclose(f);
    std::rename(path.c_str(), (path + ".1").c_str());
    f = std::fopen(path.c_str(), "ae");
    bytes = 0;
  }
  return f;
}

void writeToFile(LogState& s, const tm& local, int millis, const std::string& line) {
  // The size is tested before writing, so a line is never split: at 990 of 1000 bytes a 50-byte
  // line still goes in, and the next one starts a new file.
  if (s.maxBytes > 0 && s.bytes >= s.maxBytes) {
    std::fclose(s.file);
    s.file = openRotated(s.path, s.maxBytes, s.bytes);
    pointStandardOutput(s);
    if (!s.file) return;
  }
  int n = std::fprintf(s.file, "%04d-%02d-%02d %02d:%02d:%02d.%03d %s\n", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis, line.c_str());
  std::fflush(s.file);
  if (n > 0) s.bytes += n;
}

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
  // The first vsnprintf uses up its argument list; the original is kept for the second call,
  // needed when the text exceeds the stack buffer.
  va_copy(copy, args);
  int n = std::vsnprintf(stackBuf, sizeof stackBuf, fmt, copy);
  va_end(copy);
  if (n < 0) return;
  std::string line;
  if (size_t(n) < sizeof stackBuf) {
    line.assign(stackBuf, size_t(n));
  } else {
    // One byte more for the terminator vsnprintf writes, cut off again afterwards.
    line.resize(size_t(n) + 1);
    std::vsnprintf(line.data(), line.size(), fmt, args);
    line.resize(size_t(n));
  }
  if (!line.empty() && line.back() == '\n') line.pop_back();

  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto& entry : s.captures) entry.second.push_back(line);
  if (s.quiet && !s.file) return;
  timeval tv;
  gettimeofday(&tv, nullptr);
  tm local;
  localtime_r(&tv.tv_sec, &local);
  const int millis = int(tv.tv_usec / 1000);
  if (s.file) writeToFile(s, local, millis, line);
  if (s.quiet) return;
  std::fprintf(stderr, "%02d:%02d:%02d.%03d %s\n", local.tm_hour, local.tm_min, local.tm_sec, millis,
               line.c_str());
}

void log(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  logv(fmt, args);
  va_end(args);
}

void setLogQuiet(bool quiet) { state().quiet = quiet; }

bool setLogFile(const std::string& path, long maxBytes) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  FILE* f = nullptr;
  long bytes = 0;
  // The new file is opened before the old one is closed, so a failure leaves the current sink
  // working. An empty path turns the file off.
  if (!path.empty() && !(f = openRotated(path, maxBytes, bytes))) return false;
  if (s.file) std::fclose(s.file);
  s.file = f;
  s.path = path;
  s.maxBytes = maxBytes;
  s.bytes = bytes;
  pointStandardOutput(s);
  return true;
}

std::string logFile() {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.file ? s.path : std::string();
}

int divertStandardOutput() {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::fflush(stdout);
  // Duplicated to 3 or above, clear of the standard descriptors. The caller owns the result and
  // can still write to the former standard output through it.
  int original = fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (original < 0) return -1;
  s.stdoutDiverted = true;
  pointStandardOutput(s);
  return original;
}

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

// Returns a copy made under the lock, so callers can walk it while other threads log.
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

// Compares whole lines as captured: without the time stamp and without one trailing newline.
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
