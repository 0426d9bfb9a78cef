// The engine's log: printf-style lines with a time stamp on standard error.
// Tests can capture every line written while a LogCapture is alive.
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
