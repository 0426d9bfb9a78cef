// The engine's log: printf-style lines with a time stamp, to standard error
// and, when one is set, to a log file. Tests can capture every line written
// while a LogCapture is alive.
#pragma once
#include <cstdarg>
#include <string>
#include <vector>

namespace eng {

// Writes one line (a trailing newline in fmt is dropped). Thread-safe.
void log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logv(const char* fmt, va_list args);

// Silences standard error output (captures still receive lines). Used by
// benchmarks and fuzzers; the ORVELLA_QUIET environment variable does the same.
void setLogQuiet(bool quiet);

// Appends every line to the file at `path` as well ("" closes it). With
// `maxBytes` > 0 the file is rotated: once it holds `maxBytes` or more, it
// becomes PATH.1 (replacing the one before) and a new PATH is started, so
// the two never hold much more than twice that. False, with the file sink
// unchanged, when it cannot be opened.
bool setLogFile(const std::string& path, long maxBytes = 0);
// The file the log goes to, "" when none.
std::string logFile();

// Points the process's standard output (descriptor 1) at the log file, or
// at /dev/null while there is none, and keeps it there when the file
// changes or rotates: what the core prints on its own then lands in the
// log, never among a program's results. Returns a new descriptor for the
// standard output as it was (-1 on failure), for the results.
int divertStandardOutput();

// While alive, records every logged line (without time stamps). Captures nest.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::vector<std::string> lines() const;
  bool contains(const std::string& exactLine) const;
  bool containsSubstring(const std::string& part) const;
  int count(const std::string& exactLine) const;
  void clear();
};

}  // namespace eng
