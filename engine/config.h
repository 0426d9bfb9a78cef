// Build and host settings: a flat key/value table read from the asset
// "settings.txt" (lines "key = value", '#' comments) and then overridden by the
// host (command-line options, tests). Values are text; typed reads convert.
//
// Keys used by the engine itself:
//   "device.dpi"           screen density in dots per inch (default 160)
//   "data.dir"             writable data directory (default: $XDG_DATA_HOME/orvella)
//   "image.max_pixels", "image.max_scans"          see image.h
//   "gl.refuse_programs"   comma-separated program names the program build
//                          refuses, as a driver with fewer resources would
#pragma once
#include <string>

namespace eng::config {

void load();  // (re)reads settings.txt from the asset search path
std::string getString(const std::string& key, const std::string& fallback = "");
long long getInt(const std::string& key, long long fallback = 0);
double getDouble(const std::string& key, double fallback = 0);
bool getBool(const std::string& key, bool fallback = false);
void set(const std::string& key, const std::string& value);
bool has(const std::string& key);
void clearOverrides();

}  // namespace eng::config
