#include "engine/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/config.h"
#include "engine/context.h"
#include "engine/log.h"

namespace eng::files {
namespace {

// The session's search path. Set up on first use from the environment, the
// build's asset folder and the executable's location; the host may replace
// it at start-up. Reads come from any thread, so a mutex guards it.
struct PathState {
  std::mutex mutex;
  bool initialised = false;
  std::vector<std::string> paths;
};

PathState& state() { return contextPart<PathState>(detail::Part::SearchPath); }

bool isDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string withSlash(std::string p) {
  if (!p.empty() && p.back() != '/') p += '/';
  return p;
}

std::string executableDir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string exe(buf, size_t(n));
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "" : exe.substr(0, slash + 1);
}

void addUnique(std::vector<std::string>& paths, const std::string& p) {
  std::string dir = withSlash(p);
  for (const auto& q : paths)
    if (q == dir) return;
  paths.push_back(dir);
}

// Caller holds the mutex.
void ensureDefaults(PathState& s) {
  if (s.initialised) return;
  s.initialised = true;
  if (const char* env = std::getenv("ORVELLA_ASSETS"); env && *env) addUnique(s.paths, env);
#ifdef ORVELLA_ASSETS_DIR
  if (isDirectory(ORVELLA_ASSETS_DIR)) addUnique(s.paths, ORVELLA_ASSETS_DIR);
#endif
  std::string exeDir = executableDir();
  if (!exeDir.empty() && isDirectory(exeDir + "../assets")) addUnique(s.paths, exeDir + "../assets");
}

bool readWhole(const std::string& path, void* out, bool text) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  size_t size = size_t(st.st_size);
  char* dst;
  if (text) {
    auto* s = static_cast<std::string*>(out);
    s->resize(size);
    dst = s->data();
  } else {
    auto* v = static_cast<std::vector<uint8_t>*>(out);
    v->resize(size);
    dst = reinterpret_cast<char*>(v->data());
  }
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, dst + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  close(fd);
  // A file that shrank while being read keeps what was there.
  if (text)
    static_cast<std::string*>(out)->resize(done);
  else
    static_cast<std::vector<uint8_t>*>(out)->resize(done);
  return true;
}

std::string parentDir(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool makeDirs(const std::string& path) {
  if (path.empty() || isDirectory(path)) return true;
  std::string parent = parentDir(path);
  if (parent != path && !makeDirs(parent)) return false;
  return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

}  // namespace

void setSearchPaths(const std::vector<std::string>& paths) {
  PathState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.initialised = true;
  s.paths.clear();
  for (const auto& p : paths) addUnique(s.paths, p);
}

void addSearchPath(const std::string& path) {
  PathState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  ensureDefaults(s);
  addUnique(s.paths, path);
}

const std::vector<std::string>& searchPaths() {
  PathState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  ensureDefaults(s);
  return s.paths;
}

std::string fullPath(const std::string& name) {
  if (name.empty()) return "";
  if (name[0] == '/') return name;
  PathState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  ensureDefaults(s);
  for (const auto& dir : s.paths) {
    std::string p = dir + name;
    if (isFile(p)) return p;
  }
  return "";
}

bool exists(const std::string& nameOrPath) {
  std::string p = fullPath(nameOrPath);
  return !p.empty() && isFile(p);
}

std::string readText(const std::string& nameOrPath) {
  std::string text;
  std::string path = fullPath(nameOrPath);
  if (path.empty() || !readWhole(path, &text, true)) log("files: cannot read \"%s\"", nameOrPath.c_str());
  return text;
}

std::vector<uint8_t> readBytes(const std::string& nameOrPath) {
  std::vector<uint8_t> bytes;
  std::string path = fullPath(nameOrPath);
  if (path.empty() || !readWhole(path, &bytes, false)) log("files: cannot read \"%s\"", nameOrPath.c_str());
  return bytes;
}

std::string dataDir() {
  std::string dir = config::getString("data.dir");
  if (dir.empty()) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (xdg && *xdg)
      dir = withSlash(xdg) + "orvella";
    else if (home && *home)
      dir = withSlash(home) + ".local/share/orvella";
    else
      dir = "/tmp/orvella";
  }
  dir = withSlash(dir);
  if (!makeDirs(dir.substr(0, dir.size() - 1)))
    log("files: cannot create data directory \"%s\": %s", dir.c_str(), std::strerror(errno));
  return dir;
}

bool writeAtomic(const std::string& path, const void* data, size_t length) {
  static std::atomic<unsigned> counter{0};
  // Renaming over a device or a folder would replace it, not write into it.
  struct stat target;
  if (stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
    log("files: \"%s\" is not a regular file; not replaced", path.c_str());
    return false;
  }
  // The temporary name is unique per process and call, so two writers never
  // share a temporary file, and a file left by a crash is never reopened.
  std::string tmp = path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    log("files: cannot write \"%s\": %s", path.c_str(), std::strerror(errno));
    return false;
  }
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  bool ok = true;
  while (done < length) {
    ssize_t n = write(fd, p + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += size_t(n);
  }
  int err = ok ? 0 : errno;
  if (ok && fsync(fd) != 0) {
    ok = false;
    err = errno;
  }
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(tmp.c_str());
    log("files: cannot write \"%s\": %s", path.c_str(), std::strerror(err ? err : EIO));
    return false;
  }
  // Make the rename itself durable.
  int dirFd = open(parentDir(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return true;
}

}  // namespace eng::files
