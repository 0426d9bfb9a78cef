// Fire-and-forget analytics reports. Each goes to the host's analytics
// methods of "com/kivent/orvella/core/osSupport" and, for some reports, to the
// cloud analytics service directly:
//
// | report                  | cloud service                                        |
// |-------------------------|------------------------------------------------------|
// | gai_event, category UI  | event named after the action                         |
// | gai_event SliderOnSave, | event (action, label = value) and event              |
// |   SldrOnBkgd            |   action_label with "value" = the padded value text  |
// | gai_event, category ""  | host gets (action, label, padded value, 0)           |
// | gai_timing              | event "speed_ms_" + category, "value" = ms           |
// | gai_exception           | event "exception", "value" = first 100 bytes         |
// | gai_dimension           | user property, for the named dimensions only         |
// | gai_metric, gai_dispatch| none                                                 |
//
// The padded value is the decimal text of at least 5 characters, zeros after
// the sign: 42 -> "00042", -7 -> "-0007", 123456 -> "123456".
//
// No state besides the constant dimension-name table; any thread.
#pragma once
#include <string>

void gai_event(std::string category, std::string action, std::string label, int value);
// Straight to the host, arguments unchanged, no cloud report.
void _gai_event(std::string category, std::string action, std::string label, int value);
void gai_timing(std::string category, long milliseconds, std::string label);
void gai_exception(std::string description);
// Indexes 0..13; the names of 3..7, 10 and 13 are mirrored as user properties.
void gai_dimension(int index, std::string value);
void gai_metric(int index, std::string value);
void gai_dispatch();
// Does nothing: the host owns the tracking identifier.
void gai_init(std::string trackingId);

// The user-property name of a dimension, "" for an unnamed or unknown one.
const char* gaiDimensionName(int index);
