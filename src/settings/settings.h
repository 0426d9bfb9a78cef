// Texts and addresses of the maker that the build supplies, read from the
// engine's configuration (assets/settings.txt, overridable by the host):
//
// | key                   | default                                          |
// |-----------------------|--------------------------------------------------|
// | "maker.url"           | "https://kivent.example"                         |
// | "maker.address"       | "www.kivent.example"  (shown on the splash)      |
// | "maker.privacy_url"   | "https://kivent.example/privacy"                 |
// | "maker.about_title"   | "kivent.example"    (first about-dialog button)  |
// | "banner.link"         | "Visit KIVENT.EXAMPLE →"                         |
// | "banner.slogan1".."4" | four lines about the maker's software services  |
//
// Header-only on purpose: it needs nothing but the engine's configuration,
// so the widgets (the banner) read the same values without depending on the
// shell library. No state: every call reads the configuration.
#pragma once
#include <string>

#include "engine/config.h"

namespace settings {

inline std::string makerUrl() { return eng::config::getString("maker.url", "https://kivent.example"); }
inline std::string makerAddress() { return eng::config::getString("maker.address", "www.kivent.example"); }
inline std::string privacyPolicyUrl() {
  return eng::config::getString("maker.privacy_url", "https://kivent.example/privacy");
}
inline std::string aboutButtonTitle() { return eng::config::getString("maker.about_title", "kivent.example"); }
inline std::string bannerLinkText() {
  return eng::config::getString("banner.link", "Visit KIVENT.EXAMPLE \xE2\x86\x92");
}

constexpr int kBannerSloganCount = 4;
// i in 0..3; other values wrap around.
inline std::string bannerSlogan(int i) {
  static const char* const defaults[kBannerSloganCount] = {
      "Apps for phones and tablets",
      "Image processing on the GPU",
      "Fast native code for Android",
      "Your idea, our software",
  };
  int k = ((i % kBannerSloganCount) + kBannerSloganCount) % kBannerSloganCount;
  return eng::config::getString("banner.slogan" + std::to_string(k + 1), defaults[k]);
}

}  // namespace settings
