// The soak: one headless session of the whole application that opens,
// adjusts and saves many photos of mixed sizes and kinds, one after the
// other, and records after every photo the process's resident memory and the
// GL objects alive in the context. Shared by the soak test (a short run with
// its checks) and by the memory-curve command (scripts/soak).
#pragma once
#include <string>
#include <vector>

#include "tests/support/gl_test.h"

namespace soak {

// One photo of the run, as generated.
struct Photo {
  std::string path;
  std::string kind;        // "jpeg", "sideways", "png", "rgba-png", "broken", ...
  bool decodable = false;
  int uprightWidth = 0;    // the size a save must have
  int uprightHeight = 0;
};

struct Step {
  Photo photo;
  std::string savedPath;   // empty when nothing was saved
  long savedInode = 0, savedBytes = 0;  // the saved file right after its save
  long residentKiB = 0;
  long heapKiB = 0;        // allocated and not freed (malloc's count), whatever pages it sits on
  int glObjects = 0;
};

struct Run {
  bool launched = false;
  std::string error;       // the first step that did not go as a user expects
  std::string saveDir;
  std::vector<Step> steps;
};

// The n-th photo of the cycle of kinds (sizes and kinds repeat every ten).
Photo makePhoto(const std::string& dir, int n);

// Opens, adjusts and saves `count` photos. `progress` prints a line per photo.
Run run(int count, bool progress);

using eng::test::liveGlObjects;  // tests/support/gl_test.h
long residentKiB();
long heapInUseKiB();

}  // namespace soak
