/*
 * Passes each report to the host through callHost() and, for some reports, first records it with
 * services::analytics. Both happen on the calling thread, and nothing is returned, so a caller
 * does not learn whether a report arrived. Metrics and dispatches go to the host alone.
 */
#include "bridge/analytics.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdint>

#include "bridge/host_call.h"
#include "engine/log.h"
#include "services/analytics.h"

namespace {

using bridge::HostCall;

// User properties that mirror the custom dimensions; "" = host only.
const char* const kDimensionNames[14] = {
    "", "", "", "gpu_max_texture_size", "gpu_renderer", "gpu_vendor", "max_blur_radius", "max_noise_radius",
    "", "", "saved_images_count", "", "", "install_uuid",
};

// At least 5 characters, zeros between the sign and the digits.
std::string paddedValue(int value) {
  // The longest text, "-2147483648", takes 12 bytes with its terminator.
  char text[16];
  if (value < 0) {
    // Through 64 bits so that INT_MIN has a magnitude.
    std::snprintf(text, sizeof text, "-%04lld", -static_cast<long long>(value));
  } else {
    std::snprintf(text, sizeof text, "%05d", value);
  }
  return text;
}

constexpr size_t kCloudExceptionBytes = 100;

}  // namespace

const char* gaiDimensionName(int index) {
  // Unknown indexes give "" and not null, so gai_dimension() can test the first character without
  // a null check.
  if (index < 0 || index >= 14) return "";
  return kDimensionNames[index];
}

void _gai_event(std::string category, std::string action, std::string label, int value) {
  eng::log("gai_event");
  bridge::callHost<HostCall::gai_event>(category, action, label, value);
}

void gai_event(std::string category, std::string action, std::string label, int value) {
  std::string padded = paddedValue(value);
  if (category == "UI") services::analytics::logEvent(action);
  // Independent of the category test above, so a "UI" report with one of these actions leaves
  // three cloud records. With label "Blur" and value 42, "SliderOnSave" sends Blur = 42, then
  // "SliderOnSave_Blur" with "00042".
  if (action == "SliderOnSave" || action == "SldrOnBkgd") {
    services::analytics::logEvent(action, label, static_cast<int64_t>(value));
    services::analytics::logEvent(action + "_" + label, "value", padded);
  }
  // Without a category the arguments move one place left: ("", "Open", "x", 42) reaches the host
  // as ("Open", "x", "00042", 0).
  if (category.empty())
    _gai_event(action, label, padded, 0);
  else
    _gai_event(category, action, label, value);
}

void gai_timing(std::string category, long milliseconds, std::string label) {
  // The cloud record takes the full value; only the host's copy is pinned.
  services::analytics::logEvent("speed_ms_" + category, "value", static_cast<int64_t>(milliseconds));
  eng::log("gai_timing");
  // The host method takes an int. Real spans fit; a span measured from an
  // unset start time does not, and is pinned rather than wrapped negative.
  long pinned = std::clamp<long>(milliseconds, INT_MIN, INT_MAX);
  bridge::callHost<HostCall::gai_timing>(category, static_cast<int>(pinned), label);
}

void gai_exception(std::string description) {
  std::string cut = description;
  // Counts bytes, so the cut may split a character; the record writer then puts U+FFFD for the
  // broken bytes. The host still gets the whole description.
  if (cut.size() > kCloudExceptionBytes) cut.resize(kCloudExceptionBytes);
  services::analytics::logEvent("exception", "value", cut);
  eng::log("gai_exception");
  bridge::callHost<HostCall::gai_exception>(description);
}

void gai_dimension(int index, std::string value) {
  const char* name = gaiDimensionName(index);
  if (*name) services::analytics::setUserProperty(name, value);
  eng::log("gai_dimension");
  bridge::callHost<HostCall::gai_dimension>(index, value);
}

void gai_metric(int index, std::string value) {
  eng::log("gai_metric");
  bridge::callHost<HostCall::gai_metric>(index, value);
}

void gai_dispatch() {
  eng::log("gai_dispatch");
  bridge::callHost<HostCall::gai_dispatch>();
}

void gai_init(std::string trackingId) { (void)trackingId; }
