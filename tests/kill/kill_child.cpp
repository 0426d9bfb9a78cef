// The process the kill tests kill: it prints "ready" once it is about to
// write, then writes for ever until it is killed.
//
//   kill_child save DATADIR SAVEDIR PHOTO   the application headless: opens
//                                           PHOTO, then saves it again and again
//   kill_child defaults DATADIR             rewrites the user defaults again
//                                           and again
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/config.h"
#include "engine/user_defaults.h"
#include "hosts/headless/editor_driver.h"
#include "hosts/headless/headless_host.h"

namespace {

void ready() {
  std::printf("ready\n");
  std::fflush(stdout);
  // The test stops reading here; later prints must not end the process.
  if (!std::freopen("/dev/null", "w", stdout)) std::fclose(stdout);
}

int saveForever(const std::string& dataDir, const std::string& saveDir, const std::string& photo) {
  HostOptions options;
  options.width = 720;
  options.height = 1280;
  options.dpi = 320;
  options.dataDir = dataDir;
  options.saveDir = saveDir;
  options.language = "en";
  options.region = "US";
  HeadlessHost host(options);
  if (!host.launch()) return 3;
  EditorDriver driver(host);
  if (!driver.waitForEditor(30)) return 3;
  host.answerPickerWith(photo);
  if (!driver.pressButton(EditorDriver::buttonTag("open"))) return 3;
  host.wait(0.6);
  ready();
  for (;;) {
    if (!driver.pressButton(EditorDriver::buttonTag("save"))) return 4;
    driver.waitForSave(60);
    driver.tapDialogButton(1);  // not now
    host.wait(0.4);
  }
}

int defaultsForever(const std::string& dataDir) {
  eng::config::set("data.dir", dataDir);
  eng::UserDefaults& d = eng::UserDefaults::instance();
  ready();
  for (int i = 0;; ++i) {
    d.setInt("saved_images_count", i);
    d.setString("install_uuid", std::string(size_t(i % 4000), char('A' + i % 26)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && !std::strcmp(argv[1], "save")) return saveForever(argv[2], argv[3], argv[4]);
  if (argc == 3 && !std::strcmp(argv[1], "defaults")) return defaultsForever(argv[2]);
  std::fprintf(stderr, "usage: kill_child save DATADIR SAVEDIR PHOTO | kill_child defaults DATADIR\n");
  return 2;
}
