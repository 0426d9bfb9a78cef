#include "editor/live_preview.h"

#include <chrono>

#include "engine/gl.h"

double LivePreview::timeExecution(const FixItems::Set* set, const std::function<void()>& execute) {
  auto start = std::chrono::steady_clock::now();
  execute();
  // The draws are queued; what the user waits for is their end.
  glFinish();
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (set) lastMs_[set] = ms;
  return ms;
}

bool LivePreview::cheap(const FixItems::Set* set) const {
  double ms = lastMs(set);
  return ms >= 0 && ms < kLiveBudgetMs;
}

double LivePreview::lastMs(const FixItems::Set* set) const {
  auto it = lastMs_.find(set);
  return it == lastMs_.end() ? -1 : it->second;
}
