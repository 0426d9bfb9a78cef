// Text substitution used by the shader assembly and the language store.
#pragma once
#include <string>

// Replaces occurrences of `from` in `s` by `to` until none is left and
// returns true when at least one replacement was made. Every search starts
// again at the beginning of `s`, so a replacement that completes a new
// occurrence is replaced too ("aaaa" with "aa" -> "a" gives "a"). `to` must
// therefore not contain `from`, or the loop never ends. An empty `from` replaces nothing and returns false
// (searching for it would never end).
bool replace(std::string& s, const std::string& from, const std::string& to);
