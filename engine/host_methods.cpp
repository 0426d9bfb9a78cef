#include "engine/host_methods.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "engine/context.h"

namespace eng {
namespace {

// The registry of host methods. The host fills it at start-up on its thread;
// lookups come from the GL thread and the save worker, hence the mutex. A
// std::map keeps each method at a fixed address, so the pointer find()
// returns stays valid until that very method is removed.
struct Registry {
  mutable std::mutex mutex;
  std::map<std::string, HostMethod> methods;  // "class\nname\nsignature"
  HostMethods::Lookup lookup;
};

Registry& registry() { return contextPart<Registry>(detail::Part::HostMethods); }

std::string keyOf(const std::string& classPath, const std::string& name, const std::string& signature) {
  return classPath + '\n' + name + '\n' + signature;
}

}  // namespace

HostMethods& HostMethods::instance() {
  static HostMethods methods;
  return methods;
}

void HostMethods::add(const std::string& classPath, const std::string& name, const std::string& signature,
                      HostMethod method) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.methods[keyOf(classPath, name, signature)] = std::move(method);
}

void HostMethods::remove(const std::string& classPath, const std::string& name) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::string prefix = classPath + '\n' + name + '\n';
  auto it = r.methods.lower_bound(prefix);
  while (it != r.methods.end() && it->first.compare(0, prefix.size(), prefix) == 0) it = r.methods.erase(it);
}

void HostMethods::clear() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.methods.clear();
}

const HostMethod* HostMethods::find(const std::string& classPath, const std::string& name,
                                    const std::string& signature) const {
  Registry& r = registry();
  HostMethods::Lookup lookup;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.lookup) {
      auto it = r.methods.find(keyOf(classPath, name, signature));
      return it == r.methods.end() || !it->second ? nullptr : &it->second;
    }
    lookup = r.lookup;
  }
  // Outside the lock: the lookup may call into the host, which may call back.
  return lookup(classPath, name, signature);
}

void HostMethods::setLookup(Lookup lookup) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.lookup = std::move(lookup);
}

std::string hostString(const HostValue& v) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* i = std::get_if<int>(&v)) return std::to_string(*i);
  if (auto* l = std::get_if<int64_t>(&v)) return std::to_string(*l);
  if (auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  if (auto* bytes = std::get_if<std::vector<uint8_t>>(&v)) return std::string(bytes->begin(), bytes->end());
  return "";
}

int64_t hostInt(const HostValue& v) {
  if (auto* i = std::get_if<int>(&v)) return *i;
  if (auto* l = std::get_if<int64_t>(&v)) return *l;
  if (auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  if (auto* s = std::get_if<std::string>(&v)) return std::strtoll(s->c_str(), nullptr, 10);
  return 0;
}

bool hostBool(const HostValue& v) {
  if (auto* b = std::get_if<bool>(&v)) return *b;
  if (auto* s = std::get_if<std::string>(&v)) return *s == "true" || *s == "1";
  return hostInt(v) != 0;
}

}  // namespace eng
