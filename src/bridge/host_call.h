// Calls of the host's static methods through the engine's registry, with the
// lookup-failure convention of the bridge: a method that is not registered is
// logged with `failMessage` (when not empty) and skipped.
#pragma once
#include <string>
#include <vector>

#include "engine/host_methods.h"

namespace bridge {

extern const char* const kHostClass;  // "com/kivent/orvella/core/osSupport"

// Returns the method's result, or an empty value when it was not found.
// `found` (optional) tells the two apart.
eng::HostValue callHost(const std::string& name, const std::string& signature,
                        const std::vector<eng::HostValue>& args, const std::string& failMessage,
                        bool* found = nullptr);
// A text-returning call: "" when the method is missing or returned no text.
std::string callHostText(const std::string& name, const std::string& signature,
                         const std::vector<eng::HostValue>& args, const std::string& failMessage);

}  // namespace bridge
