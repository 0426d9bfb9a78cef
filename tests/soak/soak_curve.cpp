// The memory curve of a long soak: `soak_curve [PHOTOS]` (default 200) opens,
// adjusts and saves that many photos of mixed kinds in one headless session
// and prints, per photo, the resident memory, the heap in use and the live
// GL objects, then the growth from the tenth photo to the last.
#include <cstdio>
#include <cstdlib>

#include "tests/soak/soak_session.h"

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 200;
  if (count < 11) {
    std::fprintf(stderr, "usage: soak_curve [PHOTOS >= 11]\n");
    return 2;
  }
  std::printf("photo kind        size          resident   heap in use  GL objects  saved as\n");
  soak::Run run = soak::run(count, true);
  if (!run.error.empty()) {
    std::fprintf(stderr, "soak_curve: %s\n", run.error.c_str());
    return 1;
  }
  const soak::Step& tenth = run.steps[9];
  const soak::Step& last = run.steps.back();
  long peak = 0;
  for (size_t i = 9; i < run.steps.size(); ++i) peak = std::max(peak, run.steps[i].residentKiB);
  std::printf("from photo 10 to %d: resident %+.1f MiB (peak %.1f MiB), heap in use %+.1f MiB, GL objects %+d\n",
              count, (last.residentKiB - tenth.residentKiB) / 1024.0, peak / 1024.0,
              (last.heapKiB - tenth.heapKiB) / 1024.0, last.glObjects - tenth.glObjects);
  return 0;
}
