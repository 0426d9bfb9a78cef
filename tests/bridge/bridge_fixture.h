// What the bridge tests share: a host that answers from the engine's
// registry and remembers what it was asked, a private data directory, and a
// way to run frames of the GL thread.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/host_call.h"
#include "bridge/os_support.h"
#include "engine/config.h"
#include "engine/files.h"
#include "engine/host_methods.h"
#include "engine/stage.h"
#include "engine/timers.h"
#include "photo/working_photo.h"

namespace bridge_test {

// Renders a host call as "name(arg,arg,...)": texts as they are, numbers in
// decimal, so expectations read like the calls.
inline std::string describe(const std::string& name, const std::vector<eng::HostValue>& args) {
  std::string out = name + "(";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) out += ",";
    const eng::HostValue& v = args[i];
    if (auto s = std::get_if<std::string>(&v)) out += *s;
    else if (auto n = std::get_if<int>(&v)) out += std::to_string(*n);
    else if (auto l = std::get_if<int64_t>(&v)) out += std::to_string(*l) + "L";
    else if (auto b = std::get_if<bool>(&v)) out += *b ? "true" : "false";
    else out += "?";
  }
  return out + ")";
}

// A host application of the test's making. Methods are called from the GL
// thread and from save workers, hence the lock.
class FakeHost {
 public:
  ~FakeHost() { eng::HostMethods::instance().clear(); }
  void add(const std::string& name, const std::string& signature, eng::HostValue result = {}) {
    eng::HostMethods::instance().add(bridge::kHostClass, name, signature,
                                     [this, name, result](const std::vector<eng::HostValue>& args) {
                                       std::lock_guard<std::mutex> lock(mutex_);
                                       calls_.push_back(describe(name, args));
                                       return result;
                                     });
  }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  void clearCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/orv-bridge-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = std::string(dir) + "/";
    eng::config::set("data.dir", dir_);
    eng::HostMethods::instance().clear();
    eng::Stage::instance().reset();
    // Deliveries are opened and kept by the working photo, as in every host.
    photo::working();
    // The bridge is process-wide: put it back to its initial state.
    os._beforeSelect = nullptr;
    os._onSelect = os.defaultOnSelect;
    os._onSave = nullptr;
    os.pendingImageReload = false;
    os.pendingImageData.clear();
    os.enableAds = true;
    os.showPromoBanner = false;
    os.admobHeight = 0;
    os.maxSide = -1;
    os.openedWidth = -1;
    os.openedHeight = -1;
    os.doImageReloadOnForeground = true;
    os.photoMetadata = PhotoMetadata();
    os.saveSettings = osSupport::SaveSettings();
  }
  void TearDown() override {
    waitForSaves();
    eng::Timers::instance().unscheduleAll(&os);
    eng::HostMethods::instance().clear();
    eng::config::clearOverrides();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) eng::Stage::instance().frame(1.0f / 60);
  }
  void waitForSaves() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (os.activeSaves() > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(os.activeSaves(), 0);
  }
  // Cloud analytics lines written so far.
  std::vector<std::string> cloudLines() {
    std::ifstream in(dir_ + "analytics.jsonl");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
      if (line.find(R"("source":"cloud")") != std::string::npos) out.push_back(line);
    return out;
  }

  std::string dir_;
  FakeHost host_;
};

}  // namespace bridge_test
