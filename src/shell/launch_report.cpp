/*
 * Reads the launch figures one after another and passes each to gai_dimension under a fixed slot
 * number, turning the two counts into text first. The two getSet calls also store their value when
 * none is saved yet.
 */
#include "shell/launch_report.h"

#include "bridge/analytics.h"
#include "engine/device.h"
#include "engine/log.h"
#include "shell/launch_stats.h"

void reportRemoteConfigSkipped() { gai_exception("Skipped Firebase RemoteConfig initialization"); }

void sendLaunchReport() {
  gai_dimension(3, eng::device::glValue("gl.max_texture_size"));
  gai_dimension(4, eng::device::glValue("gl.renderer"));
  gai_dimension(5, eng::device::glValue("gl.vendor"));

  std::string uuid = getSetInstallUuid();
  eng::log("installUuid: %s", uuid.c_str());
  gai_dimension(13, uuid);

  int days = getSetDaysSinceInstallation();
  eng::log("Launch daysSinceInstallation: %d", days);
  gai_dimension(9, to_string(days));

  int saved = getSavedCounter("saved_images_count");
  eng::log("Launch savedImagesCount: %d", saved);
  gai_dimension(10, to_string(saved));
}
