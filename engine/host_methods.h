// Calls from the core into the host application go through static methods
// named by class path, method name and JNI-style signature. The host fills
// this registry at start-up (the desktop and headless hosts, later a JVM
// bridge); a method that is not registered is "not found" and the caller logs
// and skips, exactly as with a failed JNI lookup.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace eng {

using HostValue = std::variant<std::monostate, bool, int, int64_t, std::string, std::vector<uint8_t>>;
using HostMethod = std::function<HostValue(const std::vector<HostValue>& args)>;

class HostMethods {
 public:
  static HostMethods& instance();

  void add(const std::string& classPath, const std::string& name, const std::string& signature, HostMethod method);
  void remove(const std::string& classPath, const std::string& name);
  void clear();
  // Null when no method of that class, name and signature is registered.
  const HostMethod* find(const std::string& classPath, const std::string& name, const std::string& signature) const;
};

// Helpers to read typed arguments and results.
std::string hostString(const HostValue& v);
int64_t hostInt(const HostValue& v);
bool hostBool(const HostValue& v);

}  // namespace eng
