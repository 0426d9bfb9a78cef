#include "util/text.h"

bool replace(std::string& s, const std::string& from, const std::string& to) {
  // An empty pattern matches everywhere and would never run out.
  if (from.empty()) return false;
  bool replaced = false;
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from)) {
    s.replace(at, from.size(), to);
    replaced = true;
  }
  return replaced;
}
