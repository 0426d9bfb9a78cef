/*
 * Queries, reads and writes files through stat and stdio, creates and walks directories, and takes
 * path texts apart by string work. The text functions share a few small steps: drop one trailing
 * separator, find the last one left, cut there; pathRemove_dot_dotdot repeats these from the end
 * of a path towards its start. The two halves meet in pathCreateParentPath, which cuts the parent
 * out of the text and lets mkpath create it. Directory creation splits at "/" only, while the text
 * functions also split at "\".
 */
#include "util/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

size_t lastSeparator(const std::string& p) { return p.find_last_of("/\\"); }

bool statOf(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

}  // namespace

// --- Files ------------------------------------------------------------------

bool fileExists(const std::string& path) {
  // Opening tests the read permission as well, which the stat in isFile does not: a file that
  // exists but may not be read gives false here and true there.
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

int fileSize(const std::string& path) {
  struct stat st;
  if (!statOf(path, st)) return 0;
  return static_cast<int>(st.st_size);
}

bool isExists(const std::string& path) {
  struct stat st;
  return statOf(path, st);
}

bool isDir(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a directory counts as a directory. The mask removes
  // the permission bits and leaves only the type to compare.
  return statOf(path, st) && (st.st_mode & S_IFMT) == S_IFDIR;
}

bool isFile(const std::string& path) {
  struct stat st;
  return statOf(path, st) && (st.st_mode & S_IFMT) == S_IFREG;
}

time_t getFileTime(const std::string& path) {
  struct stat st;
  if (!statOf(path, st)) return 0;
  return st.st_mtime;
}

bool setFileTime(const std::string& path, time_t time) {
  struct stat st;
  if (!statOf(path, st)) return false;
  struct utimbuf times;
  // utime sets both times at once, so the access time read just before is handed back to keep it.
  times.actime = st.st_atime;
  times.modtime = time;
  return ::utime(path.c_str(), &times) == 0;
}

bool fileWrite(const std::string& path, const void* bytes, size_t count) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // With a count of 0 `bytes` is not touched and may be null; the file is still created empty and
  // the result is true.
  size_t written = count ? std::fwrite(bytes, 1, count, f) : 0;
  // A full disk often shows only when the buffer is flushed.
  bool ok = std::fclose(f) == 0 && written == count;
  return ok;
}

bool fileRead(const std::string& path, std::vector<uint8_t>& bytes) {
  // The old contents of `bytes` are given up even when the read fails later.
  bytes.resize(static_cast<size_t>(std::max(fileSize(path), 0)));
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    bytes.clear();
    return false;
  }
  // An empty file skips fread and counts as a complete read: 0 bytes wanted, 0 read.
  size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  // The file may have shrunk since its status was read: never hand out bytes
  // that were not read.
  bool complete = got == bytes.size();
  bytes.resize(got);
  return complete;
}

bool do_mkdir(const std::string& path) {
  struct stat st;
  if (statOf(path, st)) {
    // mkdir would fail with EEXIST for a plain file too, and the last line takes that as success.
    // Testing the type first is what lets such a path be refused.
    if ((st.st_mode & S_IFMT) == S_IFDIR) return true;
    errno = ENOTDIR;
    return false;
  }
  // Another process may have made it between the two calls.
  return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

bool mkpath(const std::string& path) {
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    // Skip empty components: a leading "/" or a doubled "//".
    if (slash == 0 || path[slash - 1] == '/') continue;
    // For "/a/b/c" the loop makes "/a" and "/a/b", and the call after it makes "/a/b/c". With a
    // trailing slash the last directory already exists by then, which do_mkdir accepts.
    if (!do_mkdir(path.substr(0, slash))) return false;
  }
  return do_mkdir(path);
}

void pathCreateParentPath(const std::string& path) {
  std::string parent = pathParent(path);
  // An existing parent is settled by one stat, without the walk from the outermost directory.
  if (isDir(parent) || mkpath(parent)) return;
  throw std::runtime_error("Failed to create directory: " + parent);
}

std::vector<std::string> recursiveDirectoryIterator(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) throw std::runtime_error("Can't access " + dir);
  std::vector<std::string> files;
  try {
    while (struct dirent* entry = ::readdir(d)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      // Results begin with `dir` exactly as passed in, so a relative start gives relative paths.
      std::string full = dir + "/" + name;
      if (isFile(full)) {
        files.push_back(full);
      } else if (isDir(full)) {
        // This directory stays open during the recursion, so one handle is held for each level of
        // depth.
        std::vector<std::string> below = recursiveDirectoryIterator(full);
        files.insert(files.end(), below.begin(), below.end());
      }
    }
  } catch (...) {
    // An unreadable subdirectory must not leak this one's handle.
    ::closedir(d);
    // One unreadable directory ends the whole walk, and the paths gathered so far are dropped.
    throw;
  }
  ::closedir(d);
  return files;
}

// --- Paths ------------------------------------------------------------------

std::string pathRemoveLastSlash(const std::string& p) {
  // One separator goes, not a run of them: "a//" gives "a/", and "/" gives an empty text.
  if (!p.empty() && isSeparator(p.back())) return p.substr(0, p.size() - 1);
  return p;
}

std::string pathLastNode(const std::string& p) {
  std::string s = pathRemoveLastSlash(p);
  size_t sep = lastSeparator(s);
  return sep == std::string::npos ? s : s.substr(sep + 1);
}

std::string pathParent(const std::string& p) {
  std::string s = pathRemoveLastSlash(p);
  size_t sep = lastSeparator(s);
  // The separator is kept on the parent; a further call drops it again first, so repeated calls
  // climb: "/a/b" -> "/a/" -> "/" -> "".
  return sep == std::string::npos ? std::string() : s.substr(0, sep + 1);
}

std::string pathExtension(const std::string& p) {
  std::string s = pathRemoveLastSlash(p);
  size_t dot = s.rfind('.');
  return dot == std::string::npos ? std::string() : s.substr(dot);
}

std::string pathRemoveExtension(const std::string& p) {
  // One trailing separator goes, and the extension of p itself: asking for
  // the extension of the shortened text would drop a second separator.
  std::string s = pathRemoveLastSlash(p);
  // For "a/b.txt/" the shortened text has 7 characters and the extension 4, which leaves "a/b".
  return s.substr(0, s.size() - pathExtension(p).size());
}

std::string pathReplaceExtension(const std::string& p, const std::string& ext) {
  return pathRemoveExtension(p) + ext;
}

std::string pathCurrentDir() {
  char buffer[2048];
  if (!::getcwd(buffer, sizeof buffer)) return std::string();
  return buffer;
}

std::string pathRemove_dot_dotdot(const std::string& p) {
  if (p.empty()) return std::string();
  bool absolute = p[0] == '/' || (p.size() > 1 && p[1] == '\\');
  std::string rest = p;
  std::string result;
  // Walk from the last component backwards; every step shortens `rest`, so
  // the loop ends on any input.
  for (;;) {
    std::string node = pathLastNode(rest);
    if (node.empty()) {
      // An empty component inside the path ("a//b") is skipped rather than
      // taken for the start: stopping there would drop everything before it.
      std::string shorter = pathRemoveLastSlash(rest);
      if (!shorter.empty()) {
        rest = shorter;
        continue;
      }
      return absolute ? "/" + result : result;
    }
    rest = pathParent(rest);
    if (node == ".") continue;
    if (node == "..") {
      rest = pathParent(rest);
      continue;
    }
    // The walk runs backwards, so each kept component goes in front of those already found.
    result = node + "/" + result;
  }
}

std::string path_absolute(const std::string& p, const std::string& base) {
  if (p.empty() || isSeparator(p[0]) || (p.size() > 1 && p[1] == ':')) return p;
  // A relative base gives a relative result: ("c", "b") -> "b/c/".
  return pathRemove_dot_dotdot(pathRemoveLastSlash(base) + "/" + pathRemoveLastSlash(p));
}

std::string formatError(const std::string& t) {
  static const std::string kLongNamePrefix = "\\\\?\\";
  std::string s = t;
  // The search covers the whole text, so a prefix in the middle of a message is found as well.
  size_t at = s.find(kLongNamePrefix);
  if (at != std::string::npos) s.erase(at, kLongNamePrefix.size());
  return s;
}

std::string formatPath(const std::string& p) { return p; }

std::string addWinLongnameSupport(const std::string& p) { return p; }
