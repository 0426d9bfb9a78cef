// The entry points through which the host pushes data into the core. They
// are plain functions here; the JNI-named wrappers
// (Java_com_kivent_orvella_core_osSupport_getEnableAds and the others, in
// hosts/jvm/native/os_support_jni.cpp) convert Java strings and byte arrays
// and call these.
//
// All of them may be called from any thread: they write only single flags,
// an int and the pending photo buffer, and hand everything else to the GL
// thread through the engine's queue.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

bool getEnableAds();
// Logs "setAppnameJNI %s"; turns ads and the promotional banner off. Returns 0.
int setAppname(const std::string& name);
// Logs "setAdmobHeight %d"; keeps the height only while ads are enabled. Returns 0.
int setAdmobHeight(int height);
// The encoded bytes of a whole photo file (JPEG or PNG). An empty array
// delivers "no photo". Returns 0.
int setPendingImageToLoad(const std::vector<uint8_t>& bytes);
int setPendingImageToLoad(const uint8_t* bytes, size_t length);
// The same, taking the bytes over rather than copying them: their buffer is
// the one the delivery hands to the photo's owner.
int setPendingImageToLoad(std::vector<uint8_t>&& bytes);
