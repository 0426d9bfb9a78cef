// One headless session of the whole application shared by the flow tests of
// a test program: launching it (cold shader compile, splash, editor) is the
// slow part, so tests run in order on the same session and each leaves the
// editor idle (no popup open) for the next.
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
};

// Launches on first use with the given window; later calls return it.
Session& session(int width = 1080, int height = 1920, int dpi = 480);
void endSession();

// Analytics records written so far (one JSON object per line).
std::vector<std::string> analyticsLines();
// Index of the first line at or after `from` containing every part, or -1.
int findRecord(const std::vector<std::string>& lines, const std::vector<std::string>& parts, int from = 0);

// A test photo: a colour gradient with a bright block at the top-left.
std::string writeTestPhoto(const std::string& name, int width, int height);

}  // namespace flows
