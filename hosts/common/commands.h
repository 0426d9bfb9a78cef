// The subcommands of `orvella`. Each takes the arguments after its own name
// and returns the process exit code; each prints its usage for --help.
#pragma once

int cmdInfo(int argc, char** argv);    // orvella info PHOTO
int cmdResize(int argc, char** argv);  // orvella resize IN OUT --long-side N [--filter NAME]
int cmdFix(int argc, char** argv);     // orvella fix PHOTO [-o OUT] [--set NAME=VALUE]...
int cmdScript(int argc, char** argv);  // orvella script FILE
int cmdWindow(int argc, char** argv);  // orvella [PHOTO]: the editor in a window
