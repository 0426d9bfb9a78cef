/*
 * Runs a step script headless and turns its outcome into an exit code. The arguments are checked
 * first, then the log is routed, the script is read whole and split into lines, and runScript()
 * gets them with the folder that relative paths start from. Saved photos go to the results stream
 * and errors to standard error, so the two can be piped apart.
 */
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/files.h"
#include "hosts/common/commands.h"
#include "hosts/common/tool_options.h"
#include "hosts/headless/script.h"

namespace {

void scriptUsage(FILE* to) {
  std::fprintf(to,
               "usage: orvella script [-v] [--log FILE] [--] FILE\n"
               "Runs the application headless on a virtual clock, step by step.\n"
               "Steps (one per line, '#' comments, paths relative to FILE):\n");
  printScriptSteps(to);
  std::fprintf(to,
               "A relative FILE is taken from the working directory, and every relative path in\n"
               "the steps from FILE's folder (- reads the steps from standard input, their paths\n"
               "from the working directory); a path is the rest of its line (spaces allowed).\n"
               "wait-save fails unless the save wrote a photo. Each photo saved is printed on\n"
               "standard output as 'saved: PATH'.\n"
               "The engine's log goes to orvella.log in the data folder (orvella.log.1 holds the\n"
               "one before), ~/.local/share/orvella/ or the script's datadir, unless --log says.\n");
  std::fputs(kCommonOptionsUsage, to);
  std::fputs(kExitCodesUsage, to);
}

}  // namespace

int cmdScript(int argc, char** argv) {
  CommonOptions common;
  std::vector<std::string> files;
  bool names = false;  // after --
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // After "--" each argument is a file name, even one that starts with a dash. A lone "-" and an
    // empty argument count as names as well.
    if (names || a == "-" || a.empty() || a[0] != '-') {
      files.push_back(a);
    } else if (a == "--") {
      names = true;
    } else if (isHelpOption(a)) {
      scriptUsage(results());
      return kExitDone;
    } else if (int taken = parseCommonOption("script", argc, argv, i, common)) {
      // Zero means the option is not a common one and falls through to the error below; a negative
      // count means it was one, but used wrongly.
      if (taken < 0) return kExitUsage;
    } else {
      std::fprintf(stderr, "orvella script: unknown option %s\n", a.c_str());
      scriptUsage(stderr);
      return kExitUsage;
    }
  }
  if (files.size() != 1) {
    std::fprintf(stderr, files.empty() ? "orvella script: no FILE given\n" : "orvella script: expects one FILE\n");
    scriptUsage(stderr);
    return kExitUsage;
  }
  if (!routeLog("script", common)) return kExitUsage;
  const std::string& file = files[0];
  std::vector<uint8_t> bytes;
  if (!readInputFile("script", file, bytes)) return kExitUsage;
  std::vector<std::string> lines;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Standard input has no folder, so a made-up name in the working directory stands in and gives
  // the base path.
  std::string full = eng::files::userPath(isStdStream(file) ? "./-" : file);
  // The slash is kept: "/a/b.txt" gives "/a/". Without a slash, rfind() returns npos, adding 1
  // wraps to 0 and the base is empty.
  std::string base = full.substr(0, full.rfind('/') + 1);
  HostOptions options;
  options.keepLog = true;
  ScriptResult r = runScript(lines, base, options);
  // Printed before the result is checked, so photos saved ahead of a failing step are still
  // reported.
  for (const auto& p : r.savedPhotos) std::fprintf(results(), "saved: %s\n", p.c_str());
  if (!r.ok) {
    std::fprintf(stderr, "orvella script: %s:%d: %s\n", inputName(file).c_str(), r.line, r.error.c_str());
    return kExitFailed;
  }
  return kExitDone;
}
