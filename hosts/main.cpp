// orvella: the photo fixer.
//
//   orvella [PHOTO]            the editor (a window; headless demo without a display)
//   orvella script FILE        the application headless, driven by a script
//   orvella info PHOTO         EXIF and sizes as JSON
//   orvella resize IN OUT --long-side N [--filter NAME]
//   orvella fix PHOTO [-o OUT] [--set NAME=VALUE]... [--quality N] [--chroma 420|444]
//               [--strip-location] [--strip-metadata]
#include <cstdio>
#include <cstring>
#include <string>

#include "hosts/common/commands.h"

namespace {

void usage() {
  std::printf(
      "usage: orvella [PHOTO]\n"
      "       orvella script FILE\n"
      "       orvella info PHOTO\n"
      "       orvella resize IN OUT --long-side N [--filter NAME]\n"
      "       orvella fix PHOTO [-o OUT] [--set NAME=VALUE]...\n"
      "\n"
      "Without a command, opens the editor in a window (with PHOTO if given).\n"
      "Each command explains itself with --help.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2) {
    std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
      usage();
      return 0;
    }
    if (cmd == "info") return cmdInfo(argc - 1, argv + 1);
    if (cmd == "resize") return cmdResize(argc - 1, argv + 1);
    if (cmd == "fix") return cmdFix(argc - 1, argv + 1);
    if (cmd == "script") return cmdScript(argc - 1, argv + 1);
    if (cmd == "window") return cmdWindow(argc - 1, argv + 1);
    if (cmd.size() > 1 && cmd[0] == '-' && cmd != "--headless" && cmd.rfind("--size", 0) != 0 &&
        cmd.rfind("--dpi", 0) != 0) {
      std::fprintf(stderr, "orvella: unknown option %s\n", cmd.c_str());
      usage();
      return 2;
    }
  }
  // orvella [options] [PHOTO]: the editor.
  return cmdWindow(argc, argv);
}
