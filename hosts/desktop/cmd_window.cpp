// `orvella [PHOTO]`: the editor in a window. Without a display, a short
// headless session of the real application instead: it opens the bundled
// photo, moves a few sliders, saves, and says where everything went.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/files.h"
#include "engine/surface.h"
#include "hosts/common/commands.h"
#include "hosts/desktop/desktop_host.h"
#include "hosts/headless/script.h"

namespace {

int headlessDemo(const std::string& photo) {
  std::string picture = photo.empty() ? eng::files::fullPath("onboard.jpg") : photo;
  std::string shot = eng::files::dataDir() + "orvella-demo.png";
  std::string shotSaved = eng::files::dataDir() + "orvella-demo-saved.png";
  std::printf("orvella: no display; running a headless session on %s\n", picture.c_str());
  std::vector<std::string> steps = {
      "launch",
      "pick " + picture,
      "press open",
      "wait 1",
      "slider 3 72",   // fill light
      "wait 0.5",
      "slider 5 62",   // highlights
      "wait 0.5",
      "press effects",
      "wait 0.6",
      "menu idVibrance",
      "wait 0.6",
      "slider 4 45",   // vibrance
      "wait 0.5",
      "screenshot " + shot,
      "press save",
      "wait-save 60",
      "wait 0.6",
      "screenshot " + shotSaved,
  };
  ScriptResult r = runScript(steps, "", HostOptions{});
  if (!r.ok) {
    std::fprintf(stderr, "orvella: the headless session stopped at step %d: %s\n", r.line, r.error.c_str());
    return 1;
  }
  for (const auto& p : r.savedPhotos) std::printf("orvella: saved photo: %s\n", p.c_str());
  for (const auto& p : r.screenshots) std::printf("orvella: screenshot: %s\n", p.c_str());
  return 0;
}

}  // namespace

int cmdWindow(int argc, char** argv) {
  HostOptions options;
  options.width = 540;
  options.height = 960;
  options.dpi = 240;
  bool headless = false;
  std::string photo;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::printf(
          "usage: orvella [--headless] [--size WxH] [--dpi N] [PHOTO]\n"
          "Opens the editor in a window (phone portrait by default), with PHOTO if given.\n"
          "Mouse: left button is a finger; the wheel zooms around the pointer; a right-button\n"
          "drag pinches. Drop a photo on the window to open it. F9: background and back;\n"
          "F10: lose the GL context and come back. Without a display (or with --headless),\n"
          "runs a short headless session instead and prints where its results went.\n"
          "PHOTO is relative to the working directory; only a regular file of at most the\n"
          "input.max_bytes setting (1 GiB) is opened.\n"
          "Exit codes: 0 closed; 1 no window or GL context, or the headless session failed;\n"
          "2 bad usage, or PHOTO missing, not a regular file or too large.\n");
      return 0;
    }
    if (a == "--headless") headless = true;
    else if (a.rfind("--size=", 0) == 0 || (a == "--size" && i + 1 < argc)) {
      std::string v = a == "--size" ? argv[++i] : a.substr(7);
      if (std::sscanf(v.c_str(), "%dx%d", &options.width, &options.height) != 2) {
        std::fprintf(stderr, "orvella: --size takes WIDTHxHEIGHT\n");
        return 2;
      }
    } else if (a.rfind("--dpi=", 0) == 0 || (a == "--dpi" && i + 1 < argc)) {
      options.dpi = std::atoi(a == "--dpi" ? argv[++i] : a.c_str() + 6);
    } else if (!a.empty() && a[0] != '-') {
      photo = a;
    } else {
      std::fprintf(stderr, "orvella: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (!photo.empty()) {
    // Refused here, with the commands' message and code, rather than showing
    // the editor with nothing in it.
    std::vector<uint8_t> bytes;
    if (!readInputFile("", photo, bytes)) return kExitUsage;
    photo = eng::files::userPath(photo);
  }
  if (headless || !eng::hasDisplay()) return headlessDemo(photo);
  DesktopHost host(options);
  return host.run(photo);
}
