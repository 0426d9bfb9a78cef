// orvella warm-up: draws every program of the pipeline once, into a 1 x 1
// target (gpu/warm_up.h, the canvas the editor's background warm-up draws
// with), so that the driver has generated their machine code and keeps it
// in its disk cache (Mesa's shader cache). A later first use of any
// adjustment then costs what its next uses cost. The radius search is that
// of every launch (remembered in the data directory when it was made before).
//
// The driver generates a program's code on the thread that first draws it,
// one program at a time, so the programs are shared out between workers
// with contexts of their own, each drawing every n-th of the list (ordered
// mostly by source length, so the shares cost about the same): from an
// empty cache 105 s on one worker, 37 s on four (every program's code is
// generated once either way). Then the engine itself renders a small picture
// at full size (warmUpEngineDraws), for the code of the tiles' passes that
// the canvas does not give the driver.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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
               "Draws every shader program of the pipeline once into a 1 x 1 picture, on up to four\n"
               "threads, then renders a small picture as a save does, so that the GL driver's disk cache\n"
               "holds their machine code and no adjustment is slow at its first use. Prints how many\n"
               "programs were drawn and how long it took.\n"
               "scripts/run starts it in the background after a build when the driver's shader cache\n"
               "is empty; once it has drawn everything, the editor does not warm up in the background\n"
               "against that cache.\n");
  std::fputs(kCommonOptionsUsage, to);
  std::fputs(kExitCodesUsage, to);
}

// Each worker's context has the driver's own threads and a compiler's
// working memory: four take the command's peak from 300 to 520 MB.
int workerCount(size_t programs) {
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return int(std::max<size_t>(1, std::min({cores, programs, size_t(4)})));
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

  const std::vector<WarmUpProgram> programs = warmUpPrograms();
  const int n = workerCount(programs.size());
  std::vector<std::vector<WarmUpProgram>> shares(static_cast<size_t>(n));
  for (size_t i = 0; i < programs.size(); ++i) shares[i % size_t(n)].push_back(programs[i]);
  std::atomic<int> refused{0};
  BackgroundWarmUp::Options options;
  options.lowestPriority = false;  // the caller chose this process's priority
  options.onDrawn = [&refused](const std::string& name, bool built) {
    if (built) return;
    std::fprintf(stderr, "orvella warm-up: %s did not build\n", name.c_str());
    refused.fetch_add(1);
  };
  std::vector<std::unique_ptr<BackgroundWarmUp>> workers;
  for (std::vector<WarmUpProgram>& share : shares) {
    workers.push_back(std::make_unique<BackgroundWarmUp>());
    if (!workers.back()->start(std::move(share), options)) {
      std::fprintf(stderr, "orvella warm-up: no worker could be started\n");
      return kExitFailed;
    }
  }
  int drawn = 0;
  bool completed = true;
  for (auto& worker : workers) {
    worker->wait();
    completed = completed && worker->completed();
    drawn += worker->drawn();
  }
  if (!completed) {
    std::fprintf(stderr, "orvella warm-up: a worker stopped without a GL context; %d of %zu programs drawn\n", drawn,
                 programs.size());
    return kExitFailed;
  }
  if (!warmUpEngineDraws()) {
    std::fprintf(stderr, "orvella warm-up: the engine refused its picture\n");
    return kExitFailed;
  }
  drawn -= refused.load();
  // The editor then starts no warm-up of its own against this cache.
  if (!refused.load()) rememberWarmUpCompleted();
  const long ms = long((eng::clock::wallNanos() - start) / 1000000);
  std::fprintf(results(), "orvella warm-up: %d programs drawn in %ld ms\n", drawn, ms);
  return refused.load() ? kExitFailed : 0;
}
