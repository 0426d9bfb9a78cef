// orvella: the photo fixer.
//
//   orvella [PHOTO]            the editor in a window
//   orvella --version | -V     prints "orvella VERSION"
//   orvella script FILE        the application headless, driven by a script
//   orvella info PHOTO         EXIF and sizes as JSON
//   orvella resize IN OUT --long-side N [--filter NAME]
//   orvella fix PHOTO [-o OUT] [--set NAME=VALUE]... [--quality N] [--chroma 420|444]
//               [--strip-location] [--strip-metadata]
//   orvella warm-up            draws every shader program once (driver cache)
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "engine/context.h"
#include "engine/log.h"
#include "hosts/common/commands.h"
#include "hosts/common/tool_options.h"
#include "hosts/desktop/key_table.h"

namespace {

void usage(FILE* to) {
  std::fprintf(to,
               "usage: orvella [--headless] [--size WxH] [--dpi N] [PHOTO]\n"
               "       orvella script FILE\n"
               "       orvella info PHOTO\n"
               "       orvella resize IN OUT --long-side N [--filter NAME]\n"
               "       orvella fix PHOTO [-o OUT] [--set NAME=VALUE]...\n"
               "       orvella warm-up\n"
               "       orvella -V | --version\n"
               "       orvella -h | --help\n"
               "\n"
               "Without a command, opens the editor in a window (with PHOTO if given).\n"
               "Each command explains itself with -h or --help.\n"
               "Relative paths are taken from the working directory; - as PHOTO or IN reads\n"
               "standard input, and - as OUT writes the photo to standard output.\n"
               "An existing file is never replaced unless --force is given.\n"
               "Standard output carries only results (saved paths, JSON); standard error what\n"
               "you should read. The engine's log goes to the --log FILE of a command (or the\n"
               "file ORVELLA_LOG names); the editor keeps it in orvella.log (the one before in\n"
               "orvella.log.1) in its data folder, ~/.local/share/orvella/ ($XDG_DATA_HOME/orvella/\n"
               "when XDG_DATA_HOME is set).\n");
  std::fputs(kExitCodesUsage, to);
  std::fprintf(to, "\nIn the editor's window:\n%s\n", keysHelpText(true, true).c_str());
}

int run(int argc, char** argv) {
  if (argc >= 2) {
    std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
      usage(results());
      return 0;
    }
    if (cmd == "--version" || cmd == "-V") {
      std::fprintf(results(), "orvella %s\n", ORVELLA_VERSION);
      return 0;
    }
    if (cmd == "info") return cmdInfo(argc - 1, argv + 1);
    if (cmd == "resize") return cmdResize(argc - 1, argv + 1);
    if (cmd == "fix") return cmdFix(argc - 1, argv + 1);
    if (cmd == "warm-up") return cmdWarmUp(argc - 1, argv + 1);
    if (cmd == "script") return cmdScript(argc - 1, argv + 1);
    if (cmd == "window") return cmdWindow(argc - 1, argv + 1);
    // The editor's own options and the ones every command takes.
    bool editorOption = false;
    for (const char* known : {"--headless", "--size", "--dpi", "-v", "--verbose", "--log", "--"})
      editorOption = editorOption || cmd == known || cmd.rfind(std::string(known) + "=", 0) == 0;
    if (cmd.size() > 1 && cmd[0] == '-' && !editorOption) {
      std::fprintf(stderr, "orvella: unknown option %s\n", cmd.c_str());
      usage(stderr);
      return kExitUsage;
    }
  }
  // orvella [options] [PHOTO]: the editor.
  return cmdWindow(argc, argv);
}

}  // namespace

// One engine session for the life of the program; every command runs inside it.
int main(int argc, char** argv) {
  eng::setup();
  // A reader that goes away (| head) is an error the commands report and
  // clean up after, not a signal that kills them midway.
  std::signal(SIGPIPE, SIG_IGN);
  // The terminal gets only what a user should read: the engine's log goes
  // to a file when one is named (each command routes it), and what the core
  // prints on standard output joins it there, away from the results.
  eng::setLogQuiet(true);
  const int resultsFd = eng::divertStandardOutput();
  FILE* resultsStream = resultsFd >= 0 ? fdopen(resultsFd, "w") : nullptr;
  if (resultsStream) setResults(resultsStream);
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
  if (std::fflush(results()) != 0 && status == 0) status = kExitFailed;
  eng::shutdown();
  return status;
}
