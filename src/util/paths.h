// Path texts and file helpers.
//
// Paths are plain texts. Where a function says so, both "/" and "\" count as
// separators; the Windows-specific helpers (formatPath,
// addWinLongnameSupport) return their argument unchanged so that code shared
// with other platforms needs no change here.
//
// Failures are reported through results (false, 0, empty). Only
// pathCreateParentPath and recursiveDirectoryIterator throw
// std::runtime_error. No state is shared: any thread may call any function.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// --- Files ----------------------------------------------------------------

// True when the file can be opened for reading.
bool fileExists(const std::string& path);
// Size in bytes from the file's status; 0 when the status cannot be read.
int fileSize(const std::string& path);
// True when the file's status can be read (file, directory or anything else).
bool isExists(const std::string& path);
bool isDir(const std::string& path);
bool isFile(const std::string& path);
// Modification time in seconds since the epoch; 0 when unreadable.
time_t getFileTime(const std::string& path);
// Sets the modification time and keeps the access time; false on failure.
bool setFileTime(const std::string& path, time_t time);
// Creates or truncates `path` and writes `count` bytes unchanged; false when
// the file cannot be opened or not every byte was written.
bool fileWrite(const std::string& path, const void* bytes, size_t count);
// Reads the whole file into `bytes` (resized to fileSize(path)); false when
// it cannot be opened or fewer bytes arrived (the vector then holds only
// what was read).
bool fileRead(const std::string& path, std::vector<uint8_t>& bytes);

// True when `path` is a directory, existing or created now with mode 0777.
// False with errno = ENOTDIR when `path` exists and is something else.
bool do_mkdir(const std::string& path);
// Creates every missing directory of `path`, outermost first; false at the
// first one that cannot be made (nothing below it is attempted).
bool mkpath(const std::string& path);
// Makes sure pathParent(path) is a directory; throws std::runtime_error
// "Failed to create directory: <parent>" when it cannot be made.
void pathCreateParentPath(const std::string& path);
// Paths of all regular files below `dir`, depth first in directory order.
// Throws std::runtime_error "Can't access <dir>" when a directory cannot be
// opened. Links are followed: the tree must not link to its own ancestors.
std::vector<std::string> recursiveDirectoryIterator(const std::string& dir);

// --- Paths ----------------------------------------------------------------

// Without one trailing "/" or "\".
std::string pathRemoveLastSlash(const std::string& p);
// The last component: "/a/b/" -> "b".
std::string pathLastNode(const std::string& p);
// Up to and including the last separator: "/a/b/" -> "/a/", "b" -> "".
std::string pathParent(const std::string& p);
// From the last "." to the end, dot included; "" when there is no dot. The
// search does not stop at separators: "dir.d/file" -> ".d/file".
std::string pathExtension(const std::string& p);
std::string pathRemoveExtension(const std::string& p);
// pathRemoveExtension(p) + ext; `ext` carries its own dot.
std::string pathReplaceExtension(const std::string& p, const std::string& ext);
// The working directory; empty when it does not fit 2048 bytes.
std::string pathCurrentDir();
// "." and ".." resolved component by component; every kept component is
// followed by "/": "/a/./b/../c" -> "/a/c/".
std::string pathRemove_dot_dotdot(const std::string& p);
// `p` when empty or absolute ("/...", "\...", "X:..."); otherwise
// pathRemove_dot_dotdot(base + "/" + p), one trailing separator dropped from
// each first: ("c/d", "/a/b/") -> "/a/b/c/d/".
std::string path_absolute(const std::string& p, const std::string& base);
// `t` without the first "\\?\" long-name prefix.
std::string formatError(const std::string& t);
std::string formatPath(const std::string& p);
std::string addWinLongnameSupport(const std::string& p);
