// Local stand-in for the cloud analytics service, and the record writer that
// the hosts share with it.
//
// Every report becomes one line of dataDir() + "analytics.jsonl", a JSON
// object with, in this order, "source" ("cloud" for this service, "host" for
// what a host's analytics methods received), "type", then the fields of the
// report in the order given. A person or a test reads exactly what was sent:
//
//   {"source":"cloud","type":"event","name":"ButtonSave"}
//   {"source":"cloud","type":"event","name":"speed_ms_Open","param":"value","value":850}
//   {"source":"cloud","type":"user_property","name":"install_uuid","value":"3f2a"}
//   {"source":"host","type":"gai_event","category":"UI","action":"ButtonSave","label":"","value":0}
//
// Texts that are not valid UTF-8 are written with U+FFFD in place of the bad
// bytes, so every line stays valid JSON.
//
// Threads and lifetime: appendRecord() and the service calls may be called
// from any thread; each call writes one whole line under a process-wide lock
// (the file is opened in append mode per call, so lines of several processes
// do not interleave either). A write that fails (full disk, unwritable
// folder) is logged once until a write succeeds again; nothing is queued.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace services::analytics {

using FieldValue = std::variant<int64_t, std::string>;
using Field = std::pair<std::string, FieldValue>;

// The cloud service. initialize() records {"type":"initialize"}; events are
// recorded whether or not it was called, as the core never checks.
void initialize();
bool initialized();
void logEvent(const std::string& name);
void logEvent(const std::string& name, const std::string& paramName, int64_t value);
void logEvent(const std::string& name, const std::string& paramName, const std::string& value);
void setUserProperty(const std::string& name, const std::string& value);

// The shared writer: one JSON line {"source":source,"type":type,fields...}.
// False when the line could not be written.
bool appendRecord(const std::string& source, const std::string& type, const std::vector<Field>& fields);

// The JSON text of one record, without the newline (what appendRecord writes).
std::string formatRecord(const std::string& source, const std::string& type, const std::vector<Field>& fields);

// dataDir() + "analytics.jsonl" of the current data directory.
std::string recordsPath();

}  // namespace services::analytics
