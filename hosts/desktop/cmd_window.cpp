// `orvella [PHOTO]`: the editor in a window. Without a display it says so
// and points to `orvella fix`; --headless runs a short headless session of
// the real application instead: it opens the photo (the bundled one by
// default), moves a few sliders, saves into the data folder (never the
// pictures folder) and says where everything went.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/files.h"
#include "engine/surface.h"
#include "hosts/common/commands.h"
#include "hosts/common/tool_options.h"
#include "hosts/desktop/desktop_host.h"
#include "hosts/desktop/key_table.h"
#include "hosts/headless/script.h"

namespace {

int headlessDemo(const std::string& photo, const HostOptions& options) {
  std::string picture = photo.empty() ? eng::files::fullPath("onboard.jpg") : photo;
  std::string shot = eng::files::dataDir() + "orvella-demo.png";
  std::string shotSaved = eng::files::dataDir() + "orvella-demo-saved.png";
  std::fprintf(stderr, "orvella: running a headless session on %s\n", picture.c_str());
  std::vector<std::string> steps = {
      "savedir " + eng::files::dataDir() + "demo",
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
  ScriptResult r = runScript(steps, "", options);
  if (!r.ok) {
    std::fprintf(stderr, "orvella: the headless session stopped at step %d: %s\n", r.line, r.error.c_str());
    return 1;
  }
  for (const auto& p : r.savedPhotos) std::fprintf(results(), "orvella: saved photo: %s\n", p.c_str());
  for (const auto& p : r.screenshots) std::fprintf(results(), "orvella: screenshot: %s\n", p.c_str());
  return 0;
}

}  // namespace

int cmdWindow(int argc, char** argv) {
  HostOptions options;
  options.width = 540;
  options.height = 960;
  options.dpi = 240;
  options.keepLog = true;
  bool headless = false, names = false, sized = false;
  CommonOptions common;
  std::string photo;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (names || (!a.empty() && a[0] != '-')) {
      photo = a;
      continue;
    }
    if (a == "--") {
      names = true;
      continue;
    }
    if (int taken = parseCommonOption("", argc, argv, i, common)) {
      if (taken < 0) return kExitUsage;
      continue;
    }
    if (a == "--help" || a == "-h") {
      std::fprintf(results(),
          "usage: orvella [--headless] [--size WxH] [--dpi N] [-v] [--log FILE] [--] [PHOTO]\n"
          "Opens the editor in a window, with PHOTO if given. The window opens at the size\n"
          "it had when last closed (phone portrait the first time) unless --size is given.\n"
          "Closing it with unsaved edits asks whether to save them.\n"
          "Keys and mouse (listed in English; the about dialog has them in the user's language):\n%s\n"
          "Without a display it says so (orvella fix\n"
          "works without one); --headless runs a short headless session instead, saving into\n"
          "the data folder, and prints where its results went.\n"
          "PHOTO is relative to the working directory; only a regular file of at most the\n"
          "input.max_bytes setting (1 GiB) is opened.\n"
          "The editor's log is orvella.log in the data folder, ~/.local/share/orvella/\n"
          "(orvella.log.1 holds the one before), unless --log says otherwise.\n",
          keysHelpText(true, true).c_str());
      std::fputs(kCommonOptionsUsage, results());
      std::fputs(kExitCodesUsage, results());
      return 0;
    }
    if (a == "--headless") headless = true;
    else if (a.rfind("--size=", 0) == 0 || (a == "--size" && i + 1 < argc)) {
      std::string v = a == "--size" ? argv[++i] : a.substr(7);
      sized = true;
      if (std::sscanf(v.c_str(), "%dx%d", &options.width, &options.height) != 2) {
        std::fprintf(stderr, "orvella: --size takes WIDTHxHEIGHT\n");
        return 2;
      }
    } else if (a.rfind("--dpi=", 0) == 0 || (a == "--dpi" && i + 1 < argc)) {
      options.dpi = std::atoi(a == "--dpi" ? argv[++i] : a.c_str() + 6);
    } else {
      std::fprintf(stderr, "orvella: unknown option %s (orvella --help lists them)\n", a.c_str());
      return 2;
    }
  }
  if (!routeLog("", common)) return kExitUsage;
  if (!photo.empty()) {
    // Refused here, with the commands' message and code, rather than showing
    // the editor with nothing in it.
    std::vector<uint8_t> bytes;
    if (!readInputFile("", photo, bytes)) return kExitUsage;
    photo = eng::files::userPath(photo);
  }
  // Without a display, plain `orvella` shows what the editor does on the
  // bundled photo, saving into the data folder only; a photo of the user's
  // is never edited and saved behind their back.
  if (headless || (!eng::hasDisplay() && photo.empty())) return headlessDemo(photo, options);
  if (!eng::hasDisplay()) {
    std::fprintf(stderr,
                 "orvella: there is no display to open the editor on; nothing was saved.\n"
                 "To fix a photo without a window: orvella fix PHOTO [-o OUT] [--set NAME=VALUE]...\n"
                 "(orvella fix --help lists the adjustments)\n");
    return kExitFailed;
  }
  DesktopHost host(options, !sized);
  return host.run(photo);
}
