#include "bridge/host_call.h"

#include "engine/log.h"

namespace bridge {

const char* const kHostClass = "com/kivent/orvella/core/osSupport";

eng::HostValue callHost(const std::string& name, const std::string& signature,
                        const std::vector<eng::HostValue>& args, const std::string& failMessage, bool* found) {
  const eng::HostMethod* method = eng::HostMethods::instance().find(kHostClass, name, signature);
  if (found) *found = method != nullptr;
  if (!method || !*method) {
    if (found) *found = false;
    if (!failMessage.empty()) eng::log("%s", failMessage.c_str());
    return {};
  }
  return (*method)(args);
}

std::string callHostText(const std::string& name, const std::string& signature,
                         const std::vector<eng::HostValue>& args, const std::string& failMessage) {
  eng::HostValue v = callHost(name, signature, args, failMessage);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return "";
}

}  // namespace bridge
