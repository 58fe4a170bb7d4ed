/*
 * Wraps picojson parsing with a nesting pre-scan and an exception catch, and offers type-checked
 * lookups. The lookups return pointers into the parsed value, which stay valid only while that
 * value lives unchanged.
 */
#include "project/JsonReader.h"

#include <exception>

namespace {

// picojson parses recursively; a file of a million '[' would overflow the stack.
constexpr int kMaxDepth = 256;

bool NestingWithinLimit(const std::string& text)
{
    // Only brackets outside strings count. A backslash skips the next character so \" does not end
    // a string. For example, 257 nested '[' fail; unbalanced closers only lower the count and are
    // left to the parser.
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

}  // namespace

bool ParseJson(const std::string& text, picojson::value& out)
{
    // The scan runs first so that deep input never reaches the recursive parser.
    if (!NestingWithinLimit(text))
        return false;
    try {
        picojson::value v;
        std::string err = picojson::parse(v, text);
        if (!err.empty())
            return false;
        // out changes only on success.
        out = std::move(v);
        return true;
    } catch (const std::exception&) {  // picojson throws on numbers beyond the double range
        return false;
    }
}

const picojson::value* JsonMember(const picojson::value& object, const char* key)
{
    if (!object.is<picojson::object>())
        return nullptr;
    const auto& members = object.get<picojson::object>();
    auto it = members.find(key);
    return it == members.end() ? nullptr : &it->second;
}

const std::string* JsonString(const picojson::value& object, const char* key)
{
    const picojson::value* v = JsonMember(object, key);
    return v && v->is<std::string>() ? &v->get<std::string>() : nullptr;
}

const picojson::array* JsonArray(const picojson::value& object, const char* key)
{
    const picojson::value* v = JsonMember(object, key);
    return v && v->is<picojson::array>() ? &v->get<picojson::array>() : nullptr;
}

const picojson::object* JsonObject(const picojson::value& object, const char* key)
{
    const picojson::value* v = JsonMember(object, key);
    return v && v->is<picojson::object>() ? &v->get<picojson::object>() : nullptr;
}

bool JsonNumbers(const picojson::value& array, double* out, int count)
{
    if (!array.is<picojson::array>())
        return false;
    const auto& a = array.get<picojson::array>();
    // Extra elements are ignored: [1,2,3,4] with count 3 gives the first three.
    if (a.size() < static_cast<std::size_t>(count))
        return false;
    for (int i = 0; i < count; ++i) {
        if (!a[i].is<double>())
            return false;
        // On a non-number, the elements before it have already been written to out.
        out[i] = a[i].get<double>();
    }
    return true;
}

bool JsonInt32(const picojson::value& number, int& out)
{
    if (!number.is<double>())
        return false;
    double d = number.get<double>();
    // NaN fails both comparisons and is refused. The bounds let -2147483648.9 through, and it
    // truncates to INT_MIN; 3.9 gives 3 and -2.5 gives -2.
    if (!(d > -2147483649.0 && d < 2147483648.0))
        return false;
    out = static_cast<int>(d);
    return true;
}
