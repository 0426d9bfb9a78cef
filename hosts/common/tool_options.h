// What every command of `orvella` shares besides its own options: the exit
// codes and their one table, the options every command takes (-h, -v,
// --log, --), where the engine's log and the results go, and the output
// rule of the commands that write photos.
//
// | stream          | carries                                                |
// |-----------------|--------------------------------------------------------|
// | results()       | results only: saved paths, info's JSON, a photo for -  |
// | standard error  | what a user should read: errors, warnings; with -v the |
// |                 | timing line                                            |
// | the log file    | the engine's log (--log FILE, ORVELLA_LOG, or for the  |
// |                 | editor DATADIR/orvella.log) and whatever the core      |
// |                 | prints on the process's own standard output            |
//
// Output rule: an existing file is never replaced unless --force; the
// folders of an output are made; "-" is standard output.
//
// Process-wide state: the results stream and whether the log was routed,
// set by main() and the commands on the main thread before any work, read
// on the main thread only.
#pragma once
#include <cstdio>
#include <string>

#include "hosts/common/commands.h"

constexpr int kExitDone = 0;

// The exit-code table, as every --help ends.
extern const char* const kExitCodesUsage;
// The lines of the options every command takes.
extern const char* const kCommonOptionsUsage;

struct CommonOptions {
  bool verbose = false;  // -v, --verbose: the timing line on standard error
  std::string log;       // --log FILE ("-" standard error); empty: $ORVELLA_LOG
};

// Takes argv[i] (and the value after it, moving i) when it is one of the
// common options other than -h and --, which each command sees itself: 1
// taken, 0 not one of them, -1 a bad value (reported on standard error).
int parseCommonOption(const char* command, int argc, char** argv, int& i, CommonOptions& options);
// Whether argv[i] asks for the command's help.
inline bool isHelpOption(const std::string& a) { return a == "-h" || a == "--help"; }

// Sends the engine's log where the options (or ORVELLA_LOG) say. False,
// after a message, when the file cannot be opened.
bool routeLog(const char* command, const CommonOptions& options);
// The editor's own log, DATADIR/orvella.log, rotated to orvella.log.1 at
// kEditorLogBytes; kept unless the log was routed elsewhere. Called at the
// start of a host that launches the application.
constexpr long kEditorLogBytes = 1 << 20;  // a few sessions of ordinary use
void keepEditorLog();
// Where the editor's log is, for --help.
std::string editorLogPath();

// The stream for results: the process's standard output as it was at start
// (main() diverts descriptor 1 into the log), or stdout when not set.
FILE* results();
void setResults(FILE* stream);

// "-" as an input or output names a standard stream.
inline bool isStdStream(const std::string& path) { return path == "-"; }
// How an input is named in messages.
inline std::string inputName(const std::string& path) { return isStdStream(path) ? "standard input" : path; }

// Makes `dir` and the folders above it. False with `error` set.
bool makeFolders(const std::string& dir, std::string& error);
// A folder of its own under $TMPDIR (or /tmp), ending in "/"; "" on failure.
std::string privateTempDir();
// Puts the finished file `temp` at `target`: with `force` over it, otherwise
// at the first of target, NAME-1.EXT, NAME-2.EXT ... that is free (taken
// without a race: a name another process takes meanwhile is skipped). `temp`
// must be in the same file system. Sets `placed`; false with `error` set.
bool placeFile(const std::string& temp, const std::string& target, bool force, std::string& placed,
               std::string& error);
// Copies the file to results(); false when the copy was cut short (errno
// EPIPE when the reader went away).
bool copyToResults(const std::string& path);
