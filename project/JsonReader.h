// Reading JSON files without trusting them: parsing never throws and never recurses without
// bound, and the accessors treat a value of the wrong type as absent.
#pragma once

#include <picojson.h>

#include <string>

// Parses text; false for text that is not JSON (also for numbers beyond the double range
// and nesting deeper than any file of ours has).
bool ParseJson(const std::string& text, picojson::value& out);

// The member `key` of `object` when `object` is an object holding it, else null.
const picojson::value* JsonMember(const picojson::value& object, const char* key);

// The typed member, or null when it is missing or of another type.
const std::string* JsonString(const picojson::value& object, const char* key);
const picojson::array* JsonArray(const picojson::value& object, const char* key);
const picojson::object* JsonObject(const picojson::value& object, const char* key);

// Elements 0..count-1 of an array of numbers; false when it is shorter or one is no number.
bool JsonNumbers(const picojson::value& array, double* out, int count);

// A number truncated toward zero to a 32-bit int; false when it is no number or out of range.
bool JsonInt32(const picojson::value& number, int& out);
