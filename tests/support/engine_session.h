// Engine sessions of a test program.
//
//   main()             every test program's entry (engine_session.cpp): it
//                      installs EngineEnvironment and runs the tests
//   EngineEnvironment  eng::setup() before the first test; after the last,
//                      the session-end hooks, then eng::shutdown() with the
//                      program's GL context current (so GL names are
//                      deleted where they were made), then that context goes
//   restartEngine()    ends the session and starts a fresh one; the test
//                      assets and, at the next GlTest, the program's context
//                      are put back in place
//   onEngineSessionEnd(fn)  fn runs before every end of a session: a helper
//                      holding engine objects of its own (the flows'
//                      application) lets go of them there
//
// Process-wide state: the hooks, on the thread that runs the tests.
#pragma once
#include <gtest/gtest.h>

#include <functional>

namespace eng::test {

class EngineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

void restartEngine();
void onEngineSessionEnd(std::function<void()> fn);

}  // namespace eng::test
