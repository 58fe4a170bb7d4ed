// A JSON tree read with picojson that remembers the order of every object's members, so a
// file can be edited in place and written back with all it held, in the order it held it.
#pragma once

#include <picojson.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace sfm {

class OrderedJson {
public:
    OrderedJson();
    ~OrderedJson();
    OrderedJson(OrderedJson&&) noexcept;
    OrderedJson& operator=(OrderedJson&&) noexcept;
    OrderedJson(const OrderedJson&) = delete;
    OrderedJson& operator=(const OrderedJson&) = delete;

    // Parses the whole text; anything but blanks after the value is an error.
    bool Parse(const std::string& text, std::string* error);

    // The tree may be edited in place; members added later are written after the known ones.
    picojson::value& Root() { return *root_; }
    const picojson::value& Root() const { return *root_; }

    // Indented as cereal's JSON archive writes it (one blank per level, "key": value).
    std::string Serialize() const;

private:
    void Write(const picojson::value& v, int depth, std::string& out) const;

    // Objects are owned by the tree on the heap; their addresses stay fixed while the tree
    // is only edited in place.
    std::unique_ptr<picojson::value> root_;
    std::unordered_map<const picojson::object*, std::vector<std::string>> order_;
};

// A number as JSON text: integers without a fraction, other values in the shortest form that
// reads back to the same double. False for NaN and infinity, which JSON cannot hold.
bool FormatJsonNumber(double value, std::string& out);

}  // namespace sfm
