// A headless session of the whole application for the flow tests: the
// application launched on a fresh engine session (cold shader compile,
// splash, editor). Launching is the slow part, so tests may share one
// session: idleSession() hands a test the running one when it is idle on the
// test's screen and launches a fresh one when not, so that each test sets up
// what it needs and runs in any order or alone; a test deriving from
// FreshSessionTest has one of its own.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hosts/headless/editor_driver.h"
#include "hosts/headless/headless_host.h"

namespace flows {

struct Session {
  std::unique_ptr<HeadlessHost> host;
  std::unique_ptr<EditorDriver> driver;
  std::string dataDir, saveDir;
  int width = 0, height = 0, dpi = 0;  // the screen it was launched on
  unsigned long launchedAtFrame = 0;   // the stage's frame count once the editor was up
};

// Launches on first use with the given window; later calls return it.
// `dataDir` (ending with "/") launches on the data an earlier session left,
// as the next process of the same installation does; empty: a fresh one.
Session& session(int width = 1080, int height = 1920, int dpi = 480, const std::string& dataDir = "");
// Closes the application and ends its engine session; the next session()
// launches again on a fresh one. The end of the test program ends it too.
void endSession();
// The running session if it is on this screen and idle (the editor up at
// the window it was launched with; no popup, dialog, wait indicator or save
// under way), else a fresh launch on the screen: what a test that must not
// depend on the ones before it starts from.
Session& idleSession(int width = 1080, int height = 1920, int dpi = 480);
// Whether the session has run no frame since its editor came up.
bool justLaunched();

// Fixture: each test launches with session() and the session ends after it,
// so the test depends on no other.
class FreshSessionTest : public ::testing::Test {
 protected:
  void TearDown() override { endSession(); }
};

// Analytics records written so far (one JSON object per line).
std::vector<std::string> analyticsLines();
// Index of the first line at or after `from` containing every part, or -1.
int findRecord(const std::vector<std::string>& lines, const std::vector<std::string>& parts, int from = 0);

// A test photo: a colour gradient with a bright block at the top-left.
std::string writeTestPhoto(const std::string& name, int width, int height);

}  // namespace flows
