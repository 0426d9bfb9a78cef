// Presets: a set of adjustments kept as a small JSON file, so the same fix
// can be given to many photos (`orvella fix --preset FILE`) and taken from
// the editor (the script step "write-preset", Ctrl+E in the window).
//
//   {
//     "idExposure": "+20",
//     "idVibrance": "+30",
//     "idAddMotionAngle": "45"
//   }
//
// One member per adjustment, named by its handle ("idExposure",
// "idRemoveBlurNoise": the names `orvella fix --help` lists), valued by the
// label its slider shows ("+20", "-35", "45"; a trailing degree sign and a
// JSON integer such as 20 are taken as well). A file holds one JSON object
// of at most kPresetMaxBytes, nothing nested; an unknown name, a name given
// twice or a value of another kind is refused with the reason.
//
// Labels are also how `--set NAME=VALUE` names a value, so both go through
// setByLabel here. Reading a file touches no item; applying needs the items
// of the processing engine (their steps are the device's) and runs on the
// GL thread.
#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "model/fix_items.h"

// Adjustments in the order given: handle name, label.
using Adjustments = std::vector<std::pair<std::string, std::string>>;

// A preset is a handful of short members; anything much larger is not one.
constexpr size_t kPresetMaxBytes = 64 * 1024;

// Parses preset text into `out` (appended); false with `error` set.
bool parsePreset(const std::string& text, Adjustments& out, std::string& error);
// Reads and parses the preset file `path` (a regular file of at most
// kPresetMaxBytes); false with `error` set ("PATH: why").
bool readPreset(const std::string& path, Adjustments& out, std::string& error);

// The current adjustments of the catalogue's items that differ from their
// defaults, as preset text (ends with a newline).
std::string presetText();
// Writes presetText() to `path` (through a temporary, so a reader never sees
// half a file); false with `error` set.
bool writePreset(const std::string& path, std::string& error);
// Writes the preset into `dir` (ending in "/") under a new name made from
// the local time ("preset-20200102_030405.json", "-1" ... when taken);
// returns its path, or "" with `error` set.
std::string writePresetInDir(const std::string& dir, std::string& error);

// The item of the catalogue with handle name `name`, or null.
FixItems::Item* itemNamed(const std::string& name);
// The label the item's slider shows now ("+20", "45").
std::string labelOf(const FixItems::Item& item);
// Moves the item to the slider position whose label reads `label`; false
// (the item unchanged) when no position does.
bool setByLabel(FixItems::Item* item, const std::string& label);
// The labels the item's slider can show, as ranges ("-50..+50").
std::string reachableLabels(FixItems::Item* item);
// Applies every adjustment in order (a later one for the same item wins);
// false at the first that cannot be, with `error` saying why.
bool applyAdjustments(const Adjustments& adjustments, std::string& error);
