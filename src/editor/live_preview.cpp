#include "editor/live_preview.h"

#include <chrono>

#include "engine/config.h"
#include "engine/gl.h"

double LivePreview::budgetMs() { return eng::config::getDouble("editor.live_preview_ms", kLiveBudgetMs); }

double LivePreview::timeExecution(const FixItems::Set* set, const std::function<void()>& execute) {
  // The frame drawn before is still being rasterised: it is not this
  // execution's cost.
  glFinish();
  auto start = std::chrono::steady_clock::now();
  execute();
  // The draws are queued; what the user waits for is their end.
  glFinish();
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (set) lastMs_[set] = ms;
  ++count_;
  return ms;
}

bool LivePreview::cheap(const FixItems::Set* set) const {
  double ms = lastMs(set);
  return ms >= 0 && ms < budgetMs();
}

double LivePreview::lastMs(const FixItems::Set* set) const {
  auto it = lastMs_.find(set);
  return it == lastMs_.end() ? -1 : it->second;
}
