// The host methods of "com/kivent/orvella/core/osSupport", as the bridge and
// the analytics reports call them, forwarded to a HostBackend. Analytics
// reports the host receives are written to the shared analytics record with
// source "host", next to what the cloud stand-in records.
#include <string>
#include <vector>

#include "bridge/host_call.h"
#include "engine/host_methods.h"
#include "hosts/common/host_backend.h"
#include "services/analytics.h"

namespace {

using eng::HostValue;
using Args = std::vector<HostValue>;
using services::analytics::Field;

std::string arg(const Args& a, size_t i) { return i < a.size() ? eng::hostString(a[i]) : std::string(); }
int64_t argInt(const Args& a, size_t i) { return i < a.size() ? eng::hostInt(a[i]) : 0; }

void record(const std::string& type, std::vector<Field> fields) {
  services::analytics::appendRecord("host", type, fields);
}

}  // namespace

void registerHostMethods(HostBackend* backend) {
  auto& registry = eng::HostMethods::instance();
  const std::string cls = bridge::kHostClass;
  auto add = [&](const char* name, const char* signature, eng::HostMethod method) {
    registry.add(cls, name, signature, std::move(method));
  };

  add("osSelectImage", "()V", [backend](const Args&) {
    backend->selectImage();
    return HostValue{};
  });
  add("osShareImage", "(Ljava/lang/String;)V", [backend](const Args& a) {
    backend->shareImage(arg(a, 0));
    return HostValue{};
  });
  add("osGotoURL", "(Ljava/lang/String;)V", [backend](const Args& a) {
    backend->gotoURL(arg(a, 0));
    return HostValue{};
  });
  add("showInterstitial", "()V", [backend](const Args&) {
    backend->showInterstitial();
    return HostValue{};
  });
  add("restartActivity", "()V", [backend](const Args&) {
    backend->restartActivity();
    return HostValue{};
  });
  add("getLanguageCode", "()Ljava/lang/String;", [backend](const Args&) { return HostValue{backend->languageCode()}; });
  add("getRegionCode", "()Ljava/lang/String;", [backend](const Args&) { return HostValue{backend->regionCode()}; });
  add("getPathToSaveImage", "()Ljava/lang/String;",
      [backend](const Args&) { return HostValue{backend->pathToSaveImage()}; });
  add("saveImageToGalleryGetUri", "(Ljava/lang/String;)Ljava/lang/String;",
      [backend](const Args& a) { return HostValue{backend->saveImageToGallery(arg(a, 0))}; });

  // Analytics: the host forwards these to its own service; here they are recorded.
  add("gai_event", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;I)V", [](const Args& a) {
    record("gai_event", {{"category", arg(a, 0)}, {"action", arg(a, 1)}, {"label", arg(a, 2)}, {"value", argInt(a, 3)}});
    return HostValue{};
  });
  add("gai_timing", "(Ljava/lang/String;ILjava/lang/String;)V", [](const Args& a) {
    record("gai_timing", {{"category", arg(a, 0)}, {"value", argInt(a, 1)}, {"label", arg(a, 2)}});
    return HostValue{};
  });
  add("gai_exception", "(Ljava/lang/String;)V", [](const Args& a) {
    record("gai_exception", {{"description", arg(a, 0)}});
    return HostValue{};
  });
  add("gai_dimension", "(ILjava/lang/String;)V", [](const Args& a) {
    record("gai_dimension", {{"index", argInt(a, 0)}, {"value", arg(a, 1)}});
    return HostValue{};
  });
  add("gai_metric", "(ILjava/lang/String;)V", [](const Args& a) {
    record("gai_metric", {{"index", argInt(a, 0)}, {"value", arg(a, 1)}});
    return HostValue{};
  });
  add("gai_dispatch", "()V", [](const Args&) {
    record("gai_dispatch", {});
    return HostValue{};
  });
}
