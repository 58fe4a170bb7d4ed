// Reads the scene's small members (views, intrinsics), each element built as a tree of its own
// in cereal's layout.
#pragma once

#include "sfm/SfmData.h"

#include <picojson.h>

#include <cstdint>
#include <map>
#include <string>

namespace sfm {

class TreeReader {
public:
    // False, with error set, for an element that is not a view or an intrinsic.
    bool ReadView(const picojson::value& element, View* v);
    bool ReadIntrinsic(const picojson::value& element, Intrinsic* in);

    std::string error;  // the first thing that was wrong

private:
    bool Fail(const std::string& what);
    const picojson::value* Member(const picojson::value& object, const char* key);
    bool Number(const picojson::value* v, const std::string& what, double* out);
    bool Index(const picojson::value* v, const std::string& what, std::uint32_t* out);
    bool Int(const picojson::value* v, const std::string& what, int* out);
    bool Numbers(const picojson::value* v, std::size_t n, const std::string& what, double* out);
    bool Text(const picojson::value* v, const std::string& what, std::string* out);
    // One element of cereal's map layout: {"key": id, "value": {...}}.
    const picojson::value* KeyValue(const picojson::value& element, const std::string& what, std::uint32_t* key);
    // The "data" of a polymorphic pointer, and the name of its type ("" for the base type).
    const picojson::value* Polymorphic(const picojson::value& value, const std::string& what, std::string* typeName);

    std::map<std::uint32_t, std::string> types_;  // polymorphic ids to the names they stand for
};

}  // namespace sfm
