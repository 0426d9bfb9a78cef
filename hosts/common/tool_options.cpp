/*
 * Carries out what the commands have in common: shared options, the destination of log and
 * results, and the making and placing of output files. parseCommonOption fills CommonOptions,
 * which routeLog acts on; it also sets the flag keepEditorLog checks, so routeLog has to run
 * first. Output goes through makeFolders and placeFile, or through copyToResults to the stream
 * chosen with setResults.
 */
#include "hosts/common/tool_options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/files.h"
#include "engine/log.h"

const char* const kExitCodesUsage =
    "Exit codes (the same for every command):\n"
    "  0  done\n"
    "  1  the work failed: no GL context or window, the photo could not be processed or saved,\n"
    "     a script step failed, out of memory\n"
    "  2  bad arguments, or an input that cannot be used (missing, not a regular file, too\n"
    "     large, not a photo)\n";

const char* const kCommonOptionsUsage =
    "  -h, --help        this text\n"
    "  -v, --verbose     also print the timing line on standard error (fix, resize)\n"
    "  --log FILE        append the engine's log to FILE (- for standard error); the\n"
    "                    ORVELLA_LOG environment variable does the same\n"
    "  --                the arguments after it are names, even when they start with -\n";

namespace {

// Null until setResults is called; results() then falls back to stdout.
FILE* gResults = nullptr;
bool gLogRouted = false;

}  // namespace

int parseCommonOption(const char* command, int argc, char** argv, int& i, CommonOptions& options) {
  std::string a = argv[i];
  if (a == "-v" || a == "--verbose") {
    options.verbose = true;
    return 1;
  }
  if (a != "--log" && a.rfind("--log=", 0) != 0) return 0;
  // "--log" is five characters, so anything longer has the "=" form and its value starts at 6.
  // "--log=" yields an empty name, refused below.
  if (a.size() > 5) {
    options.log = a.substr(6);
  } else if (i + 1 < argc) {
    options.log = argv[++i];
  } else {
    std::fprintf(stderr, "orvella %s: --log needs a FILE\n", command);
    return -1;
  }
  if (options.log.empty()) {
    std::fprintf(stderr, "orvella %s: --log needs a FILE\n", command);
    return -1;
  }
  return 1;
}

bool routeLog(const char* command, const CommonOptions& options) {
  std::string to = options.log;
  // The option wins over the environment. With neither set, the log stays as it is and gLogRouted
  // stays false.
  if (to.empty()) {
    const char* env = std::getenv("ORVELLA_LOG");
    if (env) to = env;
  }
  if (to.empty()) return true;
  gLogRouted = true;
  // "-" opens no file; it only turns the log's quiet mode off.
  if (isStdStream(to)) {
    eng::setLogQuiet(false);
    return true;
  }
  if (eng::setLogFile(eng::files::userPath(to))) return true;
  std::fprintf(stderr, "orvella%s%s: cannot open the log file %s: %s\n", *command ? " " : "", command, to.c_str(),
               std::strerror(errno));
  return false;
}

std::string editorLogPath() { return eng::files::dataDir() + "orvella.log"; }

void keepEditorLog() {
  // Does nothing when the user routed the log, even to standard error, or when a log file is
  // already set.
  if (gLogRouted || !eng::logFile().empty()) return;
  // Without it the editor still runs; its log is all that is missed.
  eng::setLogFile(editorLogPath(), kEditorLogBytes);
}

FILE* results() { return gResults ? gResults : stdout; }
void setResults(FILE* stream) { gResults = stream; }

bool makeFolders(const std::string& dir, std::string& error) {
  std::string path;
  size_t at = 0;
  while (at != std::string::npos) {
    // Starting one past the last slash skips a leading "/": "/x/y" makes "/x", then "/x/y". At
    // npos, substr takes the whole path, which is the last round.
    at = dir.find('/', at + 1);
    path = dir.substr(0, at);
    if (path.empty() || ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) continue;
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  // EEXIST is also what mkdir reports when a plain file has the name, so the end result is checked
  // here. An empty dir fails here too.
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = dir + " is not a folder";
    return false;
  }
  return true;
}

std::string privateTempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvella-XXXXXX";
  // mkdtemp writes the chosen name over the X's in pattern and makes the folder accessible to its
  // owner only.
  if (!::mkdtemp(pattern.data())) return "";
  return pattern + "/";
}

bool placeFile(const std::string& temp, const std::string& target, bool force, std::string& placed,
               std::string& error) {
  if (force) {
    // Within one file system rename replaces the target in one step, so a reader sees the old file
    // or the new one.
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
      error = std::strerror(errno);
      return false;
    }
    placed = target;
    return true;
  }
  size_t slash = target.rfind('/');
  size_t dot = target.rfind('.');
  // Without an extension, ext is empty and the number goes at the end: "out/photo" becomes
  // "out/photo-1", while "out/a.jpg" becomes "out/a-1.jpg".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = target.size();
  const std::string stem = target.substr(0, dot), ext = target.substr(dot);
  // link() never replaces: a name taken meanwhile gives EEXIST and the next is tried.
  for (int k = 0; k < 100000; ++k) {
    std::string name = k == 0 ? target : stem + "-" + std::to_string(k) + ext;
    if (::link(temp.c_str(), name.c_str()) == 0) {
      ::unlink(temp.c_str());
      placed = name;
      return true;
    }
    // A file system without hard links: look, then rename (a name taken in
    // between is the one race left there).
    if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS) {
      struct stat st;
      if (::lstat(name.c_str(), &st) == 0) continue;
      if (std::rename(temp.c_str(), name.c_str()) == 0) {
        placed = name;
        return true;
      }
    }
    // errno comes from link() or, after the fallback, from the failed rename(). Anything but a
    // taken name ends the search, since another number would not help.
    if (errno != EEXIST) {
      error = std::strerror(errno);
      return false;
    }
  }
  error = "no free name next to it";
  return false;
}

bool copyToResults(const std::string& path) {
  // Cleared so that an errno left by earlier work is not taken for the cause of a short copy.
  errno = 0;
  FILE* in = std::fopen(path.c_str(), "rbe");
  if (!in) return false;
  FILE* out = results();
  char buf[1 << 16];
  bool ok = true;
  // After a failed write, ok stops further writes while the loop reads on to the end.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) ok = ok && std::fwrite(buf, 1, n, out) == n;
  std::fclose(in);
  // The flush stands first so that it runs even when ok is false; buffered bytes may fail to go
  // out only at this point.
  return std::fflush(out) == 0 && ok;
}
