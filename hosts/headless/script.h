// `orvella script FILE`: the application headless on the virtual clock,
// driven by a script of steps, one per line ('#' starts a comment at the
// start of a line or after a space). Paths are relative to the script's
// folder and are the rest of their line (spaces allowed).
//
// The steps are one table in script.cpp (name, arguments, handler, help
// line); the runner and `orvella script --help` are both made from it.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "hosts/common/app_host.h"

struct ScriptResult {
  bool ok = true;
  int line = 0;
  std::string error;
  std::vector<std::string> screenshots;
  std::vector<std::string> savedPhotos;  // paths the gallery received
};

// Runs the steps; `baseDir` resolves relative paths.
ScriptResult runScript(const std::vector<std::string>& lines, const std::string& baseDir, HostOptions options);

// One line per step: "  NAME ARGUMENTS  help", in the table's order.
void printScriptSteps(FILE* to);
