#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "hosts/common/commands.h"
#include "hosts/headless/script.h"

int cmdScript(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    std::printf(
        "usage: orvella script FILE\n"
        "Runs the application headless on a virtual clock, step by step.\n"
        "Steps (one per line, '#' comments, paths relative to FILE):\n"
        "  size W H [DPI] | locale LANG [REGION] | savedir DIR | datadir DIR | set KEY VALUE\n"
        "  launch | wait SECONDS | frames N\n"
        "  tap X Y | drag X1 Y1 X2 Y2 [S] | pinch X Y FROM TO [S]   (pixels, origin top-left)\n"
        "  press BUTTON | hold BUTTON S   (open save effects compare zoomin zoomout history info)\n"
        "  slider SLOT PERCENT | menu SET_ID | history N | dialog N\n"
        "  pick PATH | pick-nothing | deliver PATH\n"
        "  background | foreground | lose-context | resize W H\n"
        "  wait-save [S] | screenshot PATH | echo TEXT\n");
    return argc < 2 ? 2 : 0;
  }
  std::string file = argv[1];
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "orvella script: cannot read %s\n", file.c_str());
    return 2;
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string base = file.find('/') == std::string::npos ? "." : file.substr(0, file.rfind('/'));
  ScriptResult r = runScript(lines, base, HostOptions{});
  for (const auto& p : r.savedPhotos) std::printf("saved: %s\n", p.c_str());
  if (!r.ok) {
    std::fprintf(stderr, "orvella script: %s:%d: %s\n", file.c_str(), r.line, r.error.c_str());
    return 1;
  }
  return 0;
}
