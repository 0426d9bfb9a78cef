/*
 * Turns each report into one line of JSON and appends it to a file in the data directory. The
 * service calls at the end fix the source to "cloud" and hand their fields to appendRecord(),
 * which builds the text through formatRecord() before it takes the lock, then opens, writes and
 * closes the file under it. Threads share the lock, the failure flag it guards and an atomic
 * initialized flag that no write consults.
 */
#include "services/analytics.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "engine/files.h"
#include "engine/log.h"

namespace services::analytics {
namespace {

std::atomic<bool> gInitialized{false};

// Never destroyed: reports may come from threads still running at exit.
std::mutex& writerMutex() {
  // A function-local static is initialised once even when several threads make the first call
  // together, so they all get the same mutex.
  static std::mutex* m = new std::mutex;
  return *m;
}
bool gWriteFailing = false;  // guarded by writerMutex()

// Length of the valid UTF-8 sequence at s[i], 0 when it is not one
// (overlong forms, surrogates and code points above U+10FFFF included).
size_t utf8SequenceLength(const std::string& s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t n;
  unsigned cp;
  // C0 and C1 could only start overlong forms and F5 upwards only code points that are too large,
  // so they return 0, as does a stray continuation byte.
  if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
  else return 0;
  // Refuses a sequence cut off by the end of the text before the loop could read past it.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return n;
}

std::string validUtf8(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8SequenceLength(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Skips one byte only, so a good character right after a bad one survives: E2 82 41 becomes
      // two U+FFFD and "A".
      ++i;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return out;
}

void writeText(rapidjson::Writer<rapidjson::StringBuffer>& w, const std::string& text) {
  std::string clean = validUtf8(text);
  // The explicit length keeps text after an embedded NUL.
  w.String(clean.data(), rapidjson::SizeType(clean.size()));
}

}  // namespace

std::string recordsPath() { return eng::files::dataDir() + "analytics.jsonl"; }

std::string formatRecord(const std::string& source, const std::string& type, const std::vector<Field>& fields) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  w.Key("source");
  writeText(w, source);
  w.Key("type");
  writeText(w, type);
  for (const auto& [name, value] : fields) {
    std::string key = validUtf8(name);
    w.Key(key.data(), rapidjson::SizeType(key.size()));
    if (const auto* n = std::get_if<int64_t>(&value)) w.Int64(*n);
    else writeText(w, std::get<std::string>(value));
  }
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

bool appendRecord(const std::string& source, const std::string& type, const std::vector<Field>& fields) {
  std::string line = formatRecord(source, type, fields) + "\n";
  std::lock_guard<std::mutex> lock(writerMutex());
  std::string path = recordsPath();
  // One write() of the whole line in append mode: the line lands whole at
  // the end of the file, even with other processes appending.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  bool ok = false;
  if (fd >= 0) {
    ssize_t n;
    do {
      // Retried only when interrupted before writing anything. A short write counts as failure and
      // is not continued, because the rest could land behind another process's line.
      n = ::write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    ok = n == static_cast<ssize_t>(line.size());
    if (::close(fd) != 0) ok = false;
  }
  // Tested before the flag is updated, so only the change from working to failing is logged.
  if (!ok && !gWriteFailing) eng::log("Analytics: cannot append to %s", path.c_str());
  gWriteFailing = !ok;
  return ok;
}

void initialize() {
  gInitialized = true;
  appendRecord("cloud", "initialize", {});
}

bool initialized() { return gInitialized; }

void logEvent(const std::string& name) { appendRecord("cloud", "event", {{"name", name}}); }

void logEvent(const std::string& name, const std::string& paramName, int64_t value) {
  appendRecord("cloud", "event", {{"name", name}, {"param", paramName}, {"value", value}});
}

void logEvent(const std::string& name, const std::string& paramName, const std::string& value) {
  appendRecord("cloud", "event", {{"name", name}, {"param", paramName}, {"value", value}});
}

void setUserProperty(const std::string& name, const std::string& value) {
  appendRecord("cloud", "user_property", {{"name", name}, {"value", value}});
}

}  // namespace services::analytics
