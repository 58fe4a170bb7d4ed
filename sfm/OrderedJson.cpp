/*
 * Reads JSON through picojson's callback parser, with a context that notes the order in which each
 * object's members arrived, keyed by the object's address. Serialize writes the tree back with
 * those orders and a fixed indentation. Parse builds a fresh tree and order map and swaps them in
 * only when the whole text parses. An object whose keys came in ascending order gets no entry,
 * because the map's own order already matches. Entries are keyed by address, so an object that is
 * replaced rather than edited has no recorded order and is written in the map's order.
 */
#include "sfm/OrderedJson.h"

#include <charconv>
#include <cmath>
#include <set>

namespace sfm {
namespace {

using KeyOrder = std::unordered_map<const picojson::object*, std::vector<std::string>>;

// picojson's own context, which also records each object's keys in reading order.
class OrderingContext {
public:
    // depth is how many more arrays or objects may open below this value. Each nested value gets a
    // context of its own that starts with the current count, and at zero the parse fails.
    OrderingContext(picojson::value* out, KeyOrder* order, std::size_t depth)
        : out_(out), order_(order), depth_(depth)
    {
    }
    OrderingContext(const OrderingContext&) = delete;
    OrderingContext& operator=(const OrderingContext&) = delete;

    bool set_null()
    {
        *out_ = picojson::value();
        return true;
    }
    bool set_bool(bool b)
    {
        *out_ = picojson::value(b);
        return true;
    }
    bool set_number(double f)
    {
        *out_ = picojson::value(f);
        return true;
    }
    // The value is made a string first so that picojson decodes the escapes straight into it.
    template <typename Iter> bool parse_string(picojson::input<Iter>& in)
    {
        *out_ = picojson::value(picojson::string_type, false);
        return picojson::_parse_string(out_->get<std::string>(), in);
    }
    bool parse_array_start()
    {
        if (depth_ == 0)
            return false;
        --depth_;
        *out_ = picojson::value(picojson::array_type, false);
        return true;
    }
    template <typename Iter> bool parse_array_item(picojson::input<Iter>& in, std::size_t)
    {
        // An empty slot is appended and a child context fills it, so nested arrays and objects
        // share the same order map and the remaining depth.
        picojson::array& a = out_->get<picojson::array>();
        a.push_back(picojson::value());
        OrderingContext ctx(&a.back(), order_, depth_);
        return picojson::_parse(ctx, in);
    }
    bool parse_array_stop(std::size_t)
    {
        ++depth_;
        return true;
    }
    bool parse_object_start()
    {
        if (depth_ == 0)
            return false;
        --depth_;
        *out_ = picojson::value(picojson::object_type, false);
        return true;
    }
    template <typename Iter> bool parse_object_item(picojson::input<Iter>& in, const std::string& key)
    {
        picojson::object& o = out_->get<picojson::object>();
        // Members in ascending order (most objects of a scene file: landmarks, observations)
        // read back from the map as they were; only other orders are recorded.
        if (!unordered_ && !o.empty() && !(o.rbegin()->first < key)) {
            // On the first key that does not sort after the last one, the members read so far are
            // recorded in map order. That is their reading order, since they came in ascending.
            // Example: keys "b" then "a" give keys_ = {"b", "a"}.
            unordered_ = true;
            for (const auto& member : o)
                keys_.push_back(member.first);
        }
        // A repeated key keeps its first place in the order, while o[key] below gives it the later
        // value.
        if (unordered_ && o.find(key) == o.end())
            keys_.push_back(key);
        OrderingContext ctx(&o[key], order_, depth_);
        return picojson::_parse(ctx, in);
    }
    bool parse_object_stop()
    {
        ++depth_;
        // The order is stored at the end under the object's address, the key Write looks up; an
        // object read wholly in ascending order stays out of the map.
        if (unordered_)
            (*order_)[&out_->get<picojson::object>()] = std::move(keys_);
        return true;
    }

private:
    picojson::value* out_;
    KeyOrder* order_;
    std::size_t depth_;
    // Set once the object's keys leave ascending order. From then on, keys_ holds every distinct
    // key in reading order.
    bool unordered_ = false;
    std::vector<std::string> keys_;
};

// Escaped as the tools write their scene files: '/' stays as it is ("root_path" is a path).
void WriteString(const std::string& s, std::string& out)
{
    out += '"';
    // Bytes are taken unsigned, so those of 0x80 and up, such as UTF-8 sequences, are copied
    // through as they are rather than caught by the control-character test.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

// Starts a new line indented by depth blanks, one per level.
void Indent(int depth, std::string& out)
{
    out += '\n';
    out.append(static_cast<std::size_t>(depth), ' ');
}

}  // namespace

bool FormatJsonNumber(double value, std::string& out)
{
    if (!std::isfinite(value))
        return false;
    char buf[64];
    // Whole numbers below 2^53 in magnitude, where every integer is exact in a double, go through
    // long long. Example: 100000.0 is written "100000", not the shorter "1e+05" that to_chars
    // would choose. Values such as 0.1 take the shortest round-trip form, "0.1".
    if (std::fabs(value) < 9007199254740992.0 && std::trunc(value) == value) {
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
        out.append(buf, r.ptr);
        return true;
    }
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
    return true;
}

OrderedJson::OrderedJson() : root_(std::make_unique<picojson::value>()) {}
OrderedJson::~OrderedJson() = default;
OrderedJson::OrderedJson(OrderedJson&&) noexcept = default;
OrderedJson& OrderedJson::operator=(OrderedJson&&) noexcept = default;

bool OrderedJson::Parse(const std::string& text, std::string* error)
{
    // Parsed into locals so that a failure leaves the current tree and its orders untouched.
    auto root = std::make_unique<picojson::value>();
    KeyOrder order;
    std::string err;
    // The nesting limit is picojson's default depth.
    OrderingContext ctx(root.get(), &order, picojson::DEFAULT_MAX_DEPTHS);
    auto end = text.begin();
    try {
        end = picojson::_parse(ctx, text.begin(), text.end(), &err);
    } catch (const std::exception&) {  // picojson throws on numbers beyond the double range
        err = "a number beyond the range of doubles";
    }
    // picojson stops at the end of the value, so what follows is checked here and may only be
    // blanks.
    if (err.empty()) {
        for (auto it = end; it != text.end(); ++it) {
            if (*it != ' ' && *it != '\t' && *it != '\r' && *it != '\n') {
                err = "unexpected text after the JSON value";
                break;
            }
        }
    }
    if (!err.empty()) {
        if (error)
            *error = err;
        return false;
    }
    root_ = std::move(root);
    order_ = std::move(order);
    return true;
}

std::string OrderedJson::Serialize() const
{
    std::string out;
    Write(*root_, 0, out);
    // The text ends with a newline after the closing bracket.
    out += '\n';
    return out;
}

void OrderedJson::Write(const picojson::value& v, int depth, std::string& out) const
{
    if (v.is<picojson::null>()) {
        out += "null";
    } else if (v.is<bool>()) {
        out += v.get<bool>() ? "true" : "false";
    } else if (v.is<double>()) {
        // Non-finite values cannot be written as JSON; callers refuse them before.
        if (!FormatJsonNumber(v.get<double>(), out))
            out += "null";
    } else if (v.is<std::string>()) {
        WriteString(v.get<std::string>(), out);
    } else if (v.is<picojson::array>()) {
        const picojson::array& a = v.get<picojson::array>();
        if (a.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (i)
                out += ',';
            Indent(depth + 1, out);
            Write(a[i], depth + 1, out);
        }
        Indent(depth, out);
        out += ']';
    } else {
        const picojson::object& o = v.get<picojson::object>();
        if (o.empty()) {
            out += "{}";
            return;
        }
        std::vector<const std::string*> keys;
        std::set<std::string> seen;
        // The recorded order comes first. It skips keys removed since reading and any key listed
        // twice.
        if (auto it = order_.find(&o); it != order_.end()) {
            for (const std::string& k : it->second) {
                if (o.count(k) && seen.insert(k).second)
                    keys.push_back(&k);
            }
        }
        // Then come the keys with no recorded place, in the map's ascending order. These are all
        // keys of an object read in ascending order, or members added after parsing.
        for (const auto& [k, unused] : o) {
            if (!seen.count(k))
                keys.push_back(&k);
        }
        out += '{';
        bool first = true;
        for (const std::string* k : keys) {
            if (!first)
                out += ',';
            first = false;
            Indent(depth + 1, out);
            WriteString(*k, out);
            out += ": ";
            // The pointers in keys point into order_ or into o itself, neither of which changes
            // while writing.
            Write(o.at(*k), depth + 1, out);
        }
        Indent(depth, out);
        out += '}';
    }
}

}  // namespace sfm
