#include "engine/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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
// build's asset folder and the executable's location (a build tree's
// ../assets, an installed prefix's ../share/orvella); the host may replace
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
  // ORVELLA_IGNORE_BUILD_ASSETS lets a test prove that an installed copy
  // runs on its own files while the checkout it was built from is still there.
  const char* ignore = std::getenv("ORVELLA_IGNORE_BUILD_ASSETS");
  bool buildAssets = !(ignore && *ignore && std::strcmp(ignore, "0") != 0);
  if (buildAssets && isDirectory(ORVELLA_ASSETS_DIR)) addUnique(s.paths, ORVELLA_ASSETS_DIR);
#endif
  std::string exeDir = executableDir();
  if (!exeDir.empty() && isDirectory(exeDir + "../assets")) addUnique(s.paths, exeDir + "../assets");
  // An installed program: PREFIX/bin/orvella reads PREFIX/share/orvella.
  if (!exeDir.empty() && isDirectory(exeDir + "../share/orvella")) addUnique(s.paths, exeDir + "../share/orvella");
}

bool readWhole(const std::string& path, void* out, bool text) {
  // Non-blocking open: a FIFO under the name must not stall the reader; it
  // is refused below like any file that is not regular.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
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

std::string userPath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) return path;
  std::string cwd = buf;
  // "./x" reads better without the dot in messages and file lists.
  std::string rest = path;
  while (rest.size() >= 2 && rest[0] == '.' && rest[1] == '/') rest.erase(0, 2);
  if (rest.empty() || rest == ".") return cwd == "/" ? cwd : cwd + "/";
  return (cwd == "/" ? "" : cwd) + "/" + rest;
}

uint64_t maxInputBytes() {
  long long n = config::getInt("input.max_bytes", 1LL << 30);
  return n > 0 ? uint64_t(n) : uint64_t(1) << 30;
}

bool readUserFile(const std::string& path, std::vector<uint8_t>& out, std::string& error, uint64_t maxBytes) {
  out.clear();
  error.clear();
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    error = std::strerror(errno);
    close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode)   ? "is a directory"
            : S_ISFIFO(st.st_mode) ? "is a FIFO, not a regular file"
                                   : "is not a regular file";
    close(fd);
    return false;
  }
  if (uint64_t(st.st_size) > maxBytes) {
    error = "is " + std::to_string(uint64_t(st.st_size)) + " bytes, more than the " + std::to_string(maxBytes) +
            " allowed (setting input.max_bytes)";
    close(fd);
    return false;
  }
  // Regular files never block; clear the flag all the same.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  out.resize(size_t(st.st_size));
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      close(fd);
      out.clear();
      return false;
    }
    if (n == 0) break;
    done += size_t(n);
  }
  close(fd);
  out.resize(done);  // a file that shrank while being read keeps what was there
  return true;
}

int removeStaleTemporaries(const std::string& dir, const std::string& marker, const std::string& prefix) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return 0;
  std::string folder = withSlash(dir);
  int removed = 0;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (prefix.empty() ? name.size() < 2 || name[0] != '.' : name.compare(0, prefix.size(), prefix) != 0) continue;
    size_t at = prefix.empty() ? name.rfind(marker) : prefix.size();
    if (at == std::string::npos || at == 0 || name.compare(at, marker.size(), marker) != 0) continue;
    // "<pid>-<n>", then the end or an extension.
    size_t i = at + marker.size(), pidStart = i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
    if (i == pidStart || i - pidStart > 9 || i >= name.size() || name[i] != '-') continue;
    long pid = std::strtol(name.c_str() + pidStart, nullptr, 10);
    size_t serialStart = ++i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
    if (i == serialStart || (i < name.size() && name[i] != '.')) continue;
    if (pid <= 0 || pid == long(getpid())) continue;
    if (kill(pid_t(pid), 0) == 0 || errno == EPERM) continue;  // its writer is still at work
    struct stat st;
    std::string path = folder + name;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (unlink(path.c_str()) == 0) {
      ++removed;
      log("files: removed %s, left by an interrupted write of process %ld", path.c_str(), pid);
    }
  }
  closedir(d);
  return removed;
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
  dir = withSlash(userPath(dir));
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
