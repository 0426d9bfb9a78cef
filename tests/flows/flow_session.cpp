/*
 * Keeps one headless run of the application alive across tests, so that a flow pays for a launch
 * only when it has to. session() builds the run on demand and idleSession() reuses it only if
 * size, dpi and on-screen state match a resting editor. Both share gSession, which is cleared by a
 * hook that runs when the engine session ends. The remaining helpers read back analytics records
 * and generate photos for flows to use.
 */
#include "tests/flows/flow_session.h"

#include <fstream>

#include "bridge/os_support.h"
#include "editor/editor_globals.h"
#include "engine/image.h"
#include "engine/stage.h"
#include "services/analytics.h"
#include "tests/support/engine_session.h"
#include "tests/support/gl_test.h"
#include "widgets/kvt_dialog.h"
#include "widgets/kvt_list.h"

namespace flows {

namespace {

Session* gSession = nullptr;  // the test thread's; see session()

void closeApplication() {
  delete gSession;
  gSession = nullptr;
}

}  // namespace

Session& session(int width, int height, int dpi, const std::string& dataDir) {
  // An existing session wins over the arguments: a different size, dpi or dataDir has no effect
  // until endSession() has run.
  if (gSession) return *gSession;
  // The application goes before the engine session it runs on.
  static const bool hooked = (eng::test::onEngineSessionEnd(&closeApplication), true);
  (void)hooked;
  gSession = new Session();
  gSession->dataDir = dataDir.empty() ? eng::test::freshDir("flow-data") : dataDir;
  gSession->saveDir = eng::test::freshDir("flow-pictures");
  eng::test::useTestAssets();
  HostOptions options;
  options.width = width;
  options.height = height;
  options.dpi = dpi;
  options.dataDir = gSession->dataDir;
  options.saveDir = gSession->saveDir;
  options.language = "en";
  options.region = "US";
  gSession->width = width;
  gSession->height = height;
  gSession->dpi = dpi;
  gSession->host = std::make_unique<HeadlessHost>(options);
  // If launch fails, driver stays null; idle() then reports false, so the next idleSession() call
  // starts over.
  if (gSession->host->launch()) {
    gSession->driver = std::make_unique<EditorDriver>(*gSession->host);
    gSession->driver->waitForEditor(30);
  }
  gSession->launchedAtFrame = eng::Stage::instance().frameCount();
  return *gSession;
}

namespace {

// A list is on screen when shown with its frame visible: the first layout
// shows both lists by default and hides their frames, leaving `shown` set.
bool onScreen(const KVTList* list) { return list && list->shown && list->container && list->container->isVisible(); }

bool idle(const Session& s) {
  if (!s.driver || !s.driver->editorUp()) return false;
  eng::Size window = eng::Stage::instance().windowSize();
  // A flow that left the window at another size makes the session unfit for reuse.
  if (int(window.width) != s.width || int(window.height) != s.height) return false;
  bool popup = (dialog && dialog->shown) || onScreen(kvt_list) || onScreen(undo_list);
  return !popup && (!kvt_wait_obj || kvt_wait_obj->showCount == 0) && os.activeSaves() == 0;
}

}  // namespace

Session& idleSession(int width, int height, int dpi) {
  if (gSession && (gSession->width != width || gSession->height != height || gSession->dpi != dpi || !idle(*gSession)))
    endSession();
  return session(width, height, dpi);
}

// Holds only until the stage counts another frame after session() finished waiting for the editor.
bool justLaunched() { return gSession && eng::Stage::instance().frameCount() == gSession->launchedAtFrame; }

void endSession() {
  if (!gSession) return;
  eng::test::restartEngine();  // closes the application first
}

std::vector<std::string> analyticsLines() {
  std::vector<std::string> lines;
  std::ifstream in(services::analytics::recordsPath());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Returns the first index at or after from whose line contains every part, in any order, or -1.
// Pass the result plus one to find the next match.
int findRecord(const std::vector<std::string>& lines, const std::vector<std::string>& parts, int from) {
  for (int i = std::max(0, from); i < int(lines.size()); ++i) {
    bool all = true;
    for (const auto& p : parts) all = all && lines[size_t(i)].find(p) != std::string::npos;
    if (all) return i;
  }
  return -1;
}

std::string writeTestPhoto(const std::string& name, int width, int height) {
  eng::Image img = eng::test::makeImage(width, height, 3, [&](int x, int y, uint8_t* px) {
    // At 320x240 the bright block covers x below 64 and y below 48, marking the top-left corner so
    // that flips and rotations are detectable.
    bool block = x < width / 5 && y < height / 5;
    // At width 320, red climbs from 40 to 199, within uint8_t range.
    px[0] = block ? 250 : uint8_t(40 + 160 * x / width);
    px[1] = block ? 240 : uint8_t(60 + 120 * y / height);
    px[2] = block ? 230 : uint8_t(90 + ((x / 16 + y / 16) % 2) * 40);
  });
  std::string path = eng::test::freshDir("flow-photos") + name;
  img.saveToFile(path, true, 92);
  return path;
}

}  // namespace flows
