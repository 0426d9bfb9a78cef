/*
 * Links the typed host calls to the engine's registry: one function finds a method by class, name
 * and signature and runs it, the other registers one under the same key.
 */
#include "bridge/host_call.h"

#include "engine/log.h"

namespace bridge {

const char* const kHostClass = "com/kivent/orvella/core/osSupport";

namespace detail {

eng::HostValue callHostMethod(const char* name, const char* signature, const std::vector<eng::HostValue>& args,
                              const char* missingMessage) {
  const eng::HostMethod* method = eng::HostMethods::instance().find(kHostClass, name, signature);
  // A registered but empty function counts as missing too.
  if (!method || !*method) {
    if (*missingMessage) eng::log("%s", missingMessage);
    return {};
  }
  return (*method)(args);
}

void addHostMethod(const char* name, const char* signature, eng::HostMethod method) {
  eng::HostMethods::instance().add(kHostClass, name, signature, std::move(method));
}

}  // namespace detail
}  // namespace bridge
