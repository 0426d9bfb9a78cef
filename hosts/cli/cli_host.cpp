/*
 * Sets up the shared host with a headless surface and answers a gallery save by just recording the
 * path.
 */
#include "hosts/cli/cli_host.h"

namespace {

constexpr int kSurfaceSide = 64;

HostOptions cliOptions() {
  HostOptions options;
  options.width = options.height = kSurfaceSide;
  options.launchApplication = false;
  return options;
}

}  // namespace

CliHost::CliHost() : AppHost(cliOptions()) {}

std::string CliHost::saveImageToGallery(const std::string& path) {
  // Each save overwrites this; cmdFix reads it through savedPath() only after saveResult has
  // waited for the save.
  saved_ = path;
  return "file://" + path;
}

std::unique_ptr<eng::Surface> CliHost::makeSurface(const eng::ContextAttributes& attrs) {
  return eng::createHeadlessSurface(options_.width, options_.height, attrs);
}
