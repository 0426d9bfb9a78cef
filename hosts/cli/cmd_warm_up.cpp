// orvella warm-up: draws every program of the pipeline once, into a 1 x 1
// target (gpu/warm_up.h, the canvas the editor's background warm-up draws
// with), so that the driver has generated their machine code and keeps it
// in its disk cache (Mesa's shader cache). A later first use of any
// adjustment then costs what its next uses cost. The radius search is that
// of every launch (remembered in the data directory when it was made before).
#include <cstdio>
#include <string>

#include "engine/clock.h"
#include "engine/config.h"
#include "gpu/shader_registry.h"
#include "gpu/warm_up.h"
#include "hosts/cli/cli_host.h"
#include "hosts/common/commands.h"
#include "hosts/common/tool_options.h"

namespace {

void usage(FILE* to) {
  std::fprintf(to,
               "usage: orvella warm-up [-v] [--log FILE]\n"
               "\n"
               "Draws every shader program of the pipeline once into a 1 x 1 picture, so that the GL\n"
               "driver's disk cache holds their machine code and no adjustment is slow at its first\n"
               "use. Prints how many programs were drawn and how long it took. scripts/run starts it\n"
               "in the background after a build when the driver's shader cache is empty; once it has\n"
               "drawn everything, the editor does not warm up in the background against that cache.\n");
  std::fputs(kCommonOptionsUsage, to);
  std::fputs(kExitCodesUsage, to);
}

}  // namespace

int cmdWarmUp(int argc, char** argv) {
  CommonOptions common;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (isHelpOption(a)) {
      usage(results());
      return kExitDone;
    } else if (int taken = parseCommonOption("warm-up", argc, argv, i, common)) {
      if (taken < 0) return kExitUsage;
    } else if (a != "--") {
      std::fprintf(stderr, "orvella warm-up: unexpected argument %s\n", a.c_str());
      usage(stderr);
      return kExitUsage;
    }
  }
  if (!routeLog("warm-up", common)) return kExitUsage;
  eng::config::load();
  CliHost host;
  if (!host.start()) {
    std::fprintf(stderr, "orvella warm-up: no OpenGL ES 2.0 context could be created\n");
    return kExitFailed;
  }
  const int64_t start = eng::clock::wallNanos();
  loadShaders();

  WarmUpCanvas canvas;
  if (!canvas.ok()) {
    std::fprintf(stderr, "orvella warm-up: no 1 x 1 picture could be made\n");
    return kExitFailed;
  }
  int drawn = 0, refused = 0;
  for (const WarmUpProgram& program : warmUpPrograms()) {
    if (canvas.draw(program)) {
      ++drawn;
    } else {
      std::fprintf(stderr, "orvella warm-up: %s did not build\n", program.name.c_str());
      ++refused;
    }
  }
  // The editor then starts no warm-up of its own against this cache.
  if (!refused) rememberWarmUpCompleted();
  const long ms = long((eng::clock::wallNanos() - start) / 1000000);
  std::fprintf(results(), "orvella warm-up: %d programs drawn in %ld ms\n", drawn, ms);
  return refused ? kExitFailed : 0;
}
