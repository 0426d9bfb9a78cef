#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/files.h"
#include "hosts/common/commands.h"
#include "hosts/headless/script.h"

int cmdScript(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    FILE* to = stdout;
    std::fprintf(to,
                 "usage: orvella script FILE\n"
                 "Runs the application headless on a virtual clock, step by step.\n"
                 "Steps (one per line, '#' comments, paths relative to FILE):\n");
    printScriptSteps(to);
    std::fprintf(to,
                 "A relative FILE is taken from the working directory, and every relative path in\n"
                 "the steps from FILE's folder; a path is the rest of its line (spaces allowed).\n"
                 "wait-save fails unless the save wrote a photo.\n"
                 "Exit codes: 0 every step ran; 1 a step failed (file:line: why on stderr);\n"
                 "2 bad usage, or FILE missing, not a regular file or too large.\n");
    return argc < 2 ? 2 : 0;
  }
  if (argc > 2) {
    std::fprintf(stderr, "orvella script: expects one FILE\n");
    return kExitUsage;
  }
  std::string file = argv[1];
  std::vector<uint8_t> bytes;
  if (!readInputFile("script", file, bytes)) return kExitUsage;
  std::vector<std::string> lines;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string full = eng::files::userPath(file);
  std::string base = full.substr(0, full.rfind('/') + 1);
  ScriptResult r = runScript(lines, base, HostOptions{});
  for (const auto& p : r.savedPhotos) std::printf("saved: %s\n", p.c_str());
  if (!r.ok) {
    std::fprintf(stderr, "orvella script: %s:%d: %s\n", file.c_str(), r.line, r.error.c_str());
    return kExitFailed;
  }
  return 0;
}
