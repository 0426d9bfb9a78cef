/*
 * Answers a host's questions about the system it runs on: the user's locale and pictures folder,
 * whether a program is on PATH, how to start one, and the bytes of an input file. systemLocale
 * returns raw text in the form parseLocale splits, and spawnDetached asks programAvailable before
 * it starts anything. readInputFile picks standard input or a file; both readers only fill in a
 * reason, which it prints.
 */
#include "hosts/common/host_backend.h"
#include "hosts/common/commands.h"

#include "engine/files.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

// "de_AT.UTF-8" gives "de" and "AT"; "en_001" keeps "en" with no region, since a bad region does
// not spoil the language.
void parseLocale(const std::string& locale, std::string& language, std::string& region) {
  language.clear();
  region.clear();
  std::string text = locale.substr(0, locale.find_first_of(".@"));
  std::string lang = text.substr(0, text.find('_'));
  std::string reg = text.find('_') == std::string::npos ? "" : text.substr(text.find('_') + 1);
  auto letters = [](const std::string& s, size_t maxLen) {
    if (s.empty() || s.size() > maxLen) return false;
    for (char c : s)
      if (!std::isalpha(static_cast<unsigned char>(c))) return false;
    return true;
  };
  // The encoding is already cut off, so "C.UTF-8" is caught here as "C". Both outputs were cleared
  // above and stay empty.
  if (!letters(lang, 3) || lang == "C" || lang == "POSIX") return;
  language = lang;
  for (char& c : language) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (letters(reg, 3)) {
    region = reg;
    for (char& c : region) c = char(std::toupper(static_cast<unsigned char>(c)));
  }
}

std::string systemLocale() {
  // The order is the precedence: the first variable with text wins, and one set to "" counts as
  // unset.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) return v;
  }
  return "";
}

std::string userPicturesDir() {
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/tmp";
  std::string dir;
  // user-dirs.dirs holds lines such as XDG_PICTURES_DIR="$HOME/Pictures".
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string dirsFile = (config && *config ? std::string(config) : home + "/.config") + "/user-dirs.dirs";
  std::ifstream in(dirsFile);
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_PICTURES_DIR=\"";
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    if (!value.empty() && value.back() == '"') value.pop_back();
    // The file keeps $HOME unexpanded, so "$HOME/Bilder" becomes the home folder plus "/Bilder".
    // Should the key appear twice, the last line wins.
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    dir = value;
  }
  if (dir.empty()) dir = home + "/Pictures";
  // Usually fails because the folder is there already, so the result is not looked at. Only the
  // last level of the path is made.
  mkdir(dir.c_str(), 0777);
  if (dir.back() != '/') dir += '/';
  return dir;
}

bool programAvailable(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

bool spawnDetached(const std::string& program, const std::string& argument) {
  // Asked first because posix_spawnp may report a missing program only through the child's exit
  // status, after it has returned 0.
  if (!programAvailable(program)) return false;
  // Arguments go straight to the program: no shell ever sees the text.
  std::string prog = program, arg = argument;
  char* argv[] = {prog.data(), arg.data(), nullptr};
  pid_t pid = 0;
  // Returns an error number directly, not -1. True therefore means that the program started, not
  // that it did its work.
  if (posix_spawnp(&pid, prog.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  // Reap it in the background so no zombie is left.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

namespace {

// Standard input, whole, up to the same limit as a file.
bool readStandardInput(std::vector<uint8_t>& bytes, std::string& error) {
  const uint64_t limit = eng::files::maxInputBytes();
  bytes.clear();
  uint8_t buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      // A signal arrived before any data did; nothing is lost by reading again.
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      return false;
    }
    // Checked before the bytes are added, so the buffer never grows past the limit; input of
    // exactly the limit passes.
    if (bytes.size() + uint64_t(n) > limit) {
      error = "more than the " + std::to_string(limit) + " bytes allowed (setting input.max_bytes)";
      // Assigning a new vector gives the memory back, where clear() would keep the capacity.
      bytes = std::vector<uint8_t>();
      return false;
    }
    bytes.insert(bytes.end(), buf, buf + n);
  }
  if (bytes.empty()) {
    error = "nothing was given";
    return false;
  }
  return true;
}

}  // namespace

bool readInputFile(const char* command, const std::string& path, std::vector<uint8_t>& bytes) {
  std::string error;
  if (path == "-" ? readStandardInput(bytes, error)
                  : eng::files::readUserFile(path, bytes, error, eng::files::maxInputBytes()))
    return true;
  // With an empty command the message starts "orvella: cannot read"; with "fix" it starts "orvella
  // fix: cannot read".
  std::fprintf(stderr, "orvella%s%s: cannot read %s: %s\n", *command ? " " : "", command,
               path == "-" ? "standard input" : path.c_str(), error.c_str());
  return false;
}
