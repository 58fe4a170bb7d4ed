// The one JSON writer of the system: every JSON file it writes (project file, GCP files,
// section metadata) is one compact line with object members in byte order of their keys,
// our own number rule and our own string escaping. picojson holds the values.
#pragma once

#include <picojson.h>

#include <string>

// The number rule: a value that truncates (after adding 1e-15) to a 32-bit integer equal to
// itself is written with "%d", every other with "%f". A non-finite value, which JSON cannot
// hold, is written as null.
std::string FormatJsonNumber(double x);

// A string between double quotes, escaped byte by byte ('/' too); other bytes pass raw.
std::string FormatJsonString(const std::string& text);

// The whole value, compact, no line end.
std::string SerializeJson(const picojson::value& value);

// A number value; a non-finite number (which picojson refuses) becomes null.
picojson::value JsonNumber(double x);
