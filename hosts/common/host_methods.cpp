// The host methods of "com/kivent/orvella/core/osSupport", as the bridge and
// the analytics reports call them, forwarded to a HostBackend. Analytics
// reports the host receives are written to the shared analytics record with
// source "host", next to what the cloud stand-in records.
#include <string>
#include <vector>

#include "bridge/host_call.h"
#include "hosts/common/host_backend.h"
#include "services/analytics.h"

namespace {

using services::analytics::Field;
using std::string;

void record(const string& type, std::vector<Field> fields) {
  services::analytics::appendRecord("host", type, fields);
}

// One member per row of the bridge's host-method table, named after the
// method; a row without its member here does not compile.
struct CppHost {
  HostBackend* backend;

  void osSelectImage() const { backend->selectImage(); }
  void osShareImage(const string& pathOrUri) const { backend->shareImage(pathOrUri); }
  void osGotoURL(const string& url) const { backend->gotoURL(url); }
  void showInterstitial() const { backend->showInterstitial(); }
  void restartActivity() const { backend->restartActivity(); }
  string getLanguageCode() const { return backend->languageCode(); }
  string getRegionCode() const { return backend->regionCode(); }
  string getPathToSaveImage() const { return backend->pathToSaveImage(); }
  string saveImageToGalleryGetUri(const string& path) const { return backend->saveImageToGallery(path); }

  // Analytics: the host forwards these to its own service; here they are recorded.
  void gai_event(const string& category, const string& action, const string& label, int value) const {
    record("gai_event", {{"category", category}, {"action", action}, {"label", label}, {"value", value}});
  }
  void gai_timing(const string& category, int milliseconds, const string& label) const {
    record("gai_timing", {{"category", category}, {"value", milliseconds}, {"label", label}});
  }
  void gai_exception(const string& description) const { record("gai_exception", {{"description", description}}); }
  void gai_dimension(int index, const string& value) const {
    record("gai_dimension", {{"index", index}, {"value", value}});
  }
  void gai_metric(int index, const string& value) const { record("gai_metric", {{"index", index}, {"value", value}}); }
  void gai_dispatch() const { record("gai_dispatch", {}); }
};

}  // namespace

void registerHostMethods(HostBackend* backend) { bridge::registerHost(CppHost{backend}); }
