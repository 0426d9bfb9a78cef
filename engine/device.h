// Facts about the device the engine runs on.
#pragma once
#include <string>

namespace eng::device {

int dpi();  // screen density, from config "device.dpi"

// GL configuration values: "gl.max_texture_size", "gl.renderer", "gl.vendor",
// "gl.version", read from the current context once it exists. Empty if unknown.
std::string glValue(const std::string& key);
int maxTextureSize();
void refreshGlValues();  // re-reads them (after a new context)

// Hands a URL to the host ("eng.openURL" handler installed by the host).
void setUrlOpener(void (*opener)(const std::string& url));
bool openURL(const std::string& url);

}  // namespace eng::device
