// How deeply a JSON text nests, found without parsing it: the documents we
// read (settings, configuration, presets) are flat, and one nested deeper
// than its reader allows is refused before a parser builds anything of it.
#pragma once
#include <string>

namespace eng::json {

// Deepest bracket nesting outside strings ({"a":[1]} is 2); unbalanced
// brackets count as they come.
int nestingDepth(const std::string& text);

}  // namespace eng::json
