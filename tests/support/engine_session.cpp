/*
 * One engine session spans the whole test program, and each way of ending one, at teardown or in
 * restartEngine(), goes through endSession().
 */
#include "tests/support/engine_session.h"

#include <vector>

#include "engine/context.h"
#include "tests/support/gl_test.h"

namespace eng::test {
namespace {

std::vector<std::function<void()>>& hooks() {
  static std::vector<std::function<void()>> list;
  return list;
}

void endSession() {
  // The list is never cleared, so a hook registered once runs again at each later session end.
  for (auto& fn : hooks()) fn();
  HeadlessGl::shared().makeCurrent();
  eng::shutdown();
}

}  // namespace

void EngineEnvironment::SetUp() { eng::setup(); }

void EngineEnvironment::TearDown() {
  endSession();
  HeadlessGl::shared().release();
}

void restartEngine() {
  endSession();
  eng::setup();
  useTestAssets();
}

void onEngineSessionEnd(std::function<void()> fn) { hooks().push_back(std::move(fn)); }

}  // namespace eng::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new eng::test::EngineEnvironment);
  return RUN_ALL_TESTS();
}
