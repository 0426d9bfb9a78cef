// orvella: the photo fixer.
//
//   orvella [PHOTO]            the editor (a window; headless demo without a display)
//   orvella --version | -V     prints "orvella VERSION"
//   orvella script FILE        the application headless, driven by a script
//   orvella info PHOTO         EXIF and sizes as JSON
//   orvella resize IN OUT --long-side N [--filter NAME]
//   orvella fix PHOTO [-o OUT] [--set NAME=VALUE]... [--quality N] [--chroma 420|444]
//               [--strip-location] [--strip-metadata]
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "engine/context.h"
#include "hosts/common/commands.h"

namespace {

void usage() {
  std::printf(
      "usage: orvella [PHOTO]\n"
      "       orvella script FILE\n"
      "       orvella info PHOTO\n"
      "       orvella resize IN OUT --long-side N [--filter NAME]\n"
      "       orvella fix PHOTO [-o OUT] [--set NAME=VALUE]...\n"
      "       orvella --version\n"
      "\n"
      "Without a command, opens the editor in a window (with PHOTO if given).\n"
      "Each command explains itself with --help.\n"
      "Relative paths are taken from the working directory.\n"
      "Exit codes: 0 done; 1 the work failed (no GL context, an output not written,\n"
      "out of memory); 2 bad usage or an input that cannot be used.\n");
}

int run(int argc, char** argv) {
  if (argc >= 2) {
    std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
      usage();
      return 0;
    }
    if (cmd == "--version" || cmd == "-V") {
      std::printf("orvella %s\n", ORVELLA_VERSION);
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

}  // namespace

// One engine session for the life of the program; every command runs inside it.
int main(int argc, char** argv) {
  eng::setup();
  int status = 1;
  // The commands refuse what they cannot do before they start; these are the
  // last word for anything that still escapes, instead of an abort.
  try {
    status = run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "orvella: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvella: %s\n", e.what());
  }
  eng::shutdown();
  return status;
}
