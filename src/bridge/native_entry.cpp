#include "bridge/native_entry.h"

#include <functional>

#include <utility>

#include "bridge/os_support.h"
#include "engine/clock.h"
#include "engine/log.h"
#include "engine/stage.h"

bool getEnableAds() { return os.enableAds; }

int setAppname(const std::string& name) {
  eng::log("setAppnameJNI %s", name.c_str());
  os.enableAds = false;
  os.showPromoBanner = false;
  return 0;
}

int setAdmobHeight(int height) {
  eng::log("setAdmobHeight %d", height);
  if (os.enableAds) os.admobHeight = height;
  return 0;
}

namespace {

// The delivery of setPendingImageToLoad, `fill` putting the bytes into the
// pending buffer (or leaving it as it is, for none).
int deliverPending(size_t length, const std::function<void()>& fill) {
  os.actionStartTime = eng::clock::wallNanos();
  eng::log("setPendingImageToLoadJNI Bytes: %d", static_cast<int>(length));
  eng::Stage::instance().runOnGlThread([] {
    if (os._beforeSelect) {
      eng::log("setPendingFilePathToLoadJNI _beforeSelect");
      // Cleared before it runs, so it runs once even if it delivers again.
      osSupport::BeforeSelect task = std::move(os._beforeSelect);
      os._beforeSelect = nullptr;
      task();
    } else {
      eng::log("setPendingFilePathToLoadJNI _beforeSelect skipped");
    }
  });
  fill();
  os.doImageReloadOnForeground = false;
  os.loadImageFromData();
  eng::log("setPendingFilePathToLoadJNI END");
  return 0;
}

}  // namespace

int setPendingImageToLoad(const uint8_t* bytes, size_t length) {
  // An empty array leaves the buffer as the last decode left it: empty.
  return deliverPending(length, [bytes, length] {
    if (length > 0 && bytes) os.pendingImageData.assign(bytes, bytes + length);
  });
}

int setPendingImageToLoad(std::vector<uint8_t>&& bytes) {
  const size_t length = bytes.size();
  return deliverPending(length, [&bytes] {
    if (!bytes.empty()) os.pendingImageData = std::move(bytes);
  });
}

int setPendingImageToLoad(const std::vector<uint8_t>& bytes) { return setPendingImageToLoad(bytes.data(), bytes.size()); }
