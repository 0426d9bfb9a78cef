// The subcommands of `orvella`. Each takes the arguments after its own name
// and returns the process exit code; each prints its usage for --help.
#pragma once

int cmdInfo(int argc, char** argv);    // orvella info PHOTO
int cmdResize(int argc, char** argv);  // orvella resize IN OUT --long-side N [--filter NAME]
int cmdFix(int argc, char** argv);     // orvella fix PHOTO [-o OUT] [--set NAME=VALUE]...
int cmdWarmUp(int argc, char** argv);  // orvella warm-up
int cmdScript(int argc, char** argv);  // orvella script FILE
int cmdWindow(int argc, char** argv);  // orvella [PHOTO]: the editor in a window

#include <cstdint>
#include <string>
#include <vector>

// Exit codes of every command: 0 done; 1 the work failed (no GL context, the
// output could not be written); 2 bad usage or an input that cannot be used
// (missing, not a regular file, too large, not a photo, an output that
// cannot be made from it).
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Reads a photo the user named (relative to the working directory), or
// standard input for "-". Only a regular file of at most the
// "input.max_bytes" setting (default 1 GiB) is read, and no more than that
// from standard input; otherwise prints "orvella CMD: cannot read PATH: WHY"
// and returns false.
bool readInputFile(const char* command, const std::string& path, std::vector<uint8_t>& bytes);
