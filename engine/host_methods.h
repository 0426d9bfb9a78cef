// Calls from the core into the host application go through static methods
// named by class path, method name and JNI-style signature. The host fills
// this registry at start-up (the desktop and headless hosts); a host whose
// methods live in a Java VM installs a lookup instead (host_methods_jni.h).
// A method that cannot be found is "not found" and the caller logs and skips.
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
  // Null when no method of that class, name and signature is registered (or,
  // with a lookup installed, when the lookup finds none).
  const HostMethod* find(const std::string& classPath, const std::string& name, const std::string& signature) const;

  // While a lookup is installed, find() asks it and only it: the registered
  // methods are not consulted, so a method the other side lacks stays
  // missing. The pointer it returns must stay valid for the process. An
  // empty lookup goes back to the registry; clear() leaves the lookup alone.
  using Lookup = std::function<const HostMethod*(const std::string& classPath, const std::string& name,
                                                 const std::string& signature)>;
  void setLookup(Lookup lookup);
};

// Helpers to read typed arguments and results.
std::string hostString(const HostValue& v);
int64_t hostInt(const HostValue& v);
bool hostBool(const HostValue& v);

}  // namespace eng
