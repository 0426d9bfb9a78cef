// Heap checkpoints for the log.
#pragma once
#include <string>

// Bytes the allocator has handed out and not taken back, in MiB.
double nativeHeapMiB();
// Logs "<tag>, NativeHeapSize: <MiB>".
void logMemoryUsage(const std::string& tag);
