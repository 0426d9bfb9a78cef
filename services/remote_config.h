// Local stand-in for the remote-configuration service.
//
// Values are strings under keys. Three layers answer a read, first match wins:
//
//   active    what the last activateFetched() took from the fetched document
//   defaults  what setDefaults() registered
//   ""        (getLong: 0; text that is not a decimal integer also reads 0)
//
// The "server" is a JSON document in the data directory,
// dataDir() + "remote_config_server.json": one object whose members are all
// strings. fetch() runs on a thread of its own: when the cache has expired
// (the last fetch is older than cacheExpirationSeconds) it copies the server's
// values, with the fetch time, into dataDir() + "remote_config_fetched.json".
// Nothing fetched is visible before the next activateFetched(), which may be
// in the next process: the fetched file is what survives a restart.
//
// Bad documents (not an object of strings, deeper than a flat object, larger
// than kMaxDocumentBytes, not JSON at all) are skipped whole with one log
// line; parsing is iterative, so no document can exhaust the stack.
//
// Settings read from eng::config:
//   "services.remote_config_fail" = 1   initialize() reports failure
//
// Threads and lifetime: the state below is process-wide, lives until exit and
// is guarded by its own lock, so every function may be called from any
// thread. fetch() starts a detached thread; waitForFetch() blocks until every
// started fetch has finished (tests and tools only: the app never waits).
#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace services::remote_config {

constexpr size_t kMaxDocumentBytes = 4 * 1024 * 1024;

// True on success. Failure leaves the service unusable until the next call:
// reads then give only "" and 0, fetch() does nothing.
bool initialize();
bool initialized();

// Replaces the defaults with these (key, value) pairs.
void setDefaults(const std::vector<std::pair<std::string, std::string>>& defaults);

// Makes the last fetched values active. False when there was nothing valid
// to activate (the active values are then left as they were).
bool activateFetched();

// Asynchronous; returns at once. The fetch time is the engine's wall clock.
void fetch(long long cacheExpirationSeconds);
void waitForFetch();

long long getLong(const std::string& key);
std::string getString(const std::string& key);

// Where the stand-in keeps its documents (in the current data directory).
std::string serverPath();
std::string fetchedPath();

// Forgets initialisation, defaults and active values (the files stay).
// For tests that simulate a new process.
void resetForTests();

}  // namespace services::remote_config
