// libFuzzer target for the script parser of `orvella script`: the input is a
// script. Launching the application costs a GL context and seconds per
// input, so "launch" steps are turned into comments; every other step is
// tokenised and checked, and a step that needs the application must fail
// cleanly with a line number. With ORVELLA_FUZZ_LAUNCH=1 (replaying
// regression inputs) the scripts run as written, launches included.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "hosts/headless/script.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::privateDataDir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool launch = getenv("ORVELLA_FUZZ_LAUNCH") && std::string(getenv("ORVELLA_FUZZ_LAUNCH")) == "1";
  std::vector<std::string> lines;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  for (std::string line; std::getline(in, line);) {
    // The step as the runner reads it: the first word before any '#'.
    std::istringstream words(line.substr(0, line.find('#')));
    std::string first;
    words >> first;
    lines.push_back(first == "launch" && !launch ? "# " + line : line);
  }
  ScriptResult r = runScript(lines, fuzz::privateDataDir(), HostOptions{});
  if (!r.ok && (r.line < 1 || size_t(r.line) > lines.size() || r.error.empty())) abort();
  if (!launch && (!r.savedPhotos.empty() || !r.screenshots.empty())) abort();
  return 0;
}
