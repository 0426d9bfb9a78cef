// Per-install statistics in the persistent user defaults, and the small
// helpers that go with them.
//
// | key                  | written by                                        |
// |----------------------|---------------------------------------------------|
// | "installation_day"   | getSetDaysSinceInstallation, on first use (UTC)   |
// | "install_uuid"       | getSetInstallUuid, on first use (20 characters)   |
// | "saved_images_count" | the save flow, through setSavedCounter            |
//
// An absent key reads as 0 or empty, which starts the first-use path.
// GL thread only (the store is not locked).
#pragma once
#include <chrono>
#include <string>

// The install identifier's characters: 62 of them, with 'a' twice and no
// lower-case 'p', so 'a' comes up twice as often as any other.
extern const char* const kInstallUuidAlphabet;

using WallTimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// Whole days since 1970-01-01 00:00 UTC on the engine's wall clock.
int getDaysSinceEpoch();
// Today minus the stored installation day; records today the first time.
int getSetDaysSinceInstallation();
int getSavedCounter(const std::string& key);
void setSavedCounter(const std::string& key, int n);
std::string getSetInstallUuid();
// `length` characters drawn uniformly from `alphabet` with a freshly seeded
// generator on every call.
std::string random_string(unsigned length, const std::string& alphabet);
// "YYYY.MM.DD-HH.MM.SS.<ms>" in local time; the milliseconds without leading
// zeros.
std::string to_string(WallTimePoint t);
std::string to_string(int value);
