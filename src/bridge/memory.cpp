#include "bridge/memory.h"

#include <malloc.h>

#include "engine/log.h"

double nativeHeapMiB() {
  struct mallinfo2 info = mallinfo2();
  // In use = the main arena's allocated bytes plus the big blocks malloc
  // maps on its own.
  return double(info.uordblks + info.hblkhd) / 1048576.0;
}

void logMemoryUsage(const std::string& tag) { eng::log("%s, NativeHeapSize: %f", tag.c_str(), nativeHeapMiB()); }
