/*
 * Tests the JSON helpers: how numbers are printed (whole numbers within the 32-bit int range
 * mostly bare, the rest in %f form, non-finite ones as null), how strings are escaped, compact
 * output with object members sorted by key bytes, parsing that reports failure by returning false,
 * and typed member lookups that treat a member of the wrong type as absent.
 */
#include "project/JsonReader.h"
#include "project/JsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Cases that mark the limits: -0.0 prints as "0"; 2147483647 prints bare while 2147483648 gets
// decimals, and -2147483648 prints bare while -2147483649 does not, so the bare form stops at the
// int32 range. A float widened to double shows the float's error in the six decimals, and ±4e-7
// rounds to zero but keeps its sign.
TEST(JsonNumberRule, Table)
{
    struct Case {
        double x;
        const char* text;
    } const cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {42, "42"},
        {-17, "-17"},
        {-1, "-1.000000"},  // adding 1e-15 moves -1 .. -16 toward zero before the truncation
        {-16, "-16.000000"},
        {0.5, "0.500000"},
        {2147483647, "2147483647"},
        {2147483648.0, "2147483648.000000"},
        {-2147483648.0, "-2147483648"},
        {-2147483649.0, "-2147483649.000000"},
        {static_cast<double>(12345.678f), "12345.677734"},
        {-9e32, "-900000000000000066309858349023232.000000"},
        {4e-7, "0.000000"},
        {-4e-7, "-0.000000"},
    };
    // Streaming c.x makes a failing case name its input.
    for (const auto& c : cases)
        EXPECT_EQ(FormatJsonNumber(c.x), c.text) << c.x;
    // Long, but still plain %f.
    std::string big = FormatJsonNumber(1e300);
    // Only the leading digits and the decimals are checked, so the test does not depend on every
    // digit %f prints for 1e300.
    EXPECT_EQ(big.substr(0, 2), "10");
    EXPECT_EQ(big.substr(big.size() - 7), ".000000");
}

TEST(JsonNumberRule, NonFiniteBecomesNull)
{
    EXPECT_EQ(FormatJsonNumber(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(FormatJsonNumber(std::numeric_limits<double>::infinity()), "null");
    // Non-finite values inside an array also serialize as null, through JsonNumber and
    // SerializeJson alike.
    EXPECT_EQ(SerializeJson(picojson::value(picojson::array{JsonNumber(NAN), JsonNumber(-INFINITY), JsonNumber(1)})),
              "[null,null,1]");
}

TEST(JsonWriter, EscapesEveryByteAsSpecified)
{
    std::string raw = "a\"b\\c/d\b\f\n\r\t\x01\x1f\x7f \xe8\xb7\x9d";
    EXPECT_EQ(FormatJsonString(raw), "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\\u0001\\u001f\\u007f \xe8\xb7\x9d\"");
    // Shift-JIS bytes pass raw, including a trail byte equal to '\' (0x5C) which is escaped.
    EXPECT_EQ(FormatJsonString("\x95\x5c"), "\"\x95\\\\\"");
}

// The expected order "B", "Z", "a", "b", "z", then the key beginning with byte 0xE3 puts uppercase
// before lowercase and multibyte keys last, and the nested object is sorted too; the output has no
// whitespace.
TEST(JsonWriter, CompactWithMembersInByteOrder)
{
    picojson::object inner;
    inner["b"] = picojson::value(true);
    inner["B"] = picojson::value(false);
    inner["\xe3\x81\x82"] = picojson::value();
    inner["a"] = picojson::value(picojson::array{});
    picojson::object root;
    root["z"] = picojson::value(picojson::object{});
    root["Z"] = picojson::value(std::move(inner));
    EXPECT_EQ(SerializeJson(picojson::value(root)), "{\"Z\":{\"B\":false,\"a\":[],\"b\":true,\"\xe3\x81\x82\":null},\"z\":{}}");
}

TEST(JsonReader, RejectsWhatIsNotJsonWithoutThrowing)
{
    picojson::value v;
    // Empty and truncated input both fail.
    EXPECT_FALSE(ParseJson("", v));
    EXPECT_FALSE(ParseJson("{\"a\":", v));
    EXPECT_FALSE(ParseJson("\xef\xbb\xbf{}", v));           // byte-order mark
    EXPECT_FALSE(ParseJson("[1e999]", v));                   // beyond double: picojson throws
    // Deep nesting is refused instead of parsed, brackets inside a string do not count toward the
    // depth, and a trailing newline is accepted.
    EXPECT_FALSE(ParseJson(std::string(100000, '['), v));   // would overflow the stack
    EXPECT_TRUE(ParseJson("{\"s\":\"[[[[\"}", v));           // brackets inside strings do not count
    EXPECT_TRUE(ParseJson("[1,2]\n", v));
}

TEST(JsonReader, WrongTypesReadAsAbsent)
{
    picojson::value v;
    // Each member holds a type other than the one the lookup below asks for.
    ASSERT_TRUE(ParseJson(R"({"s":1,"a":"x","o":[],"n":[1,"2",3],"k":3.9,"big":3e10})", v));
    EXPECT_EQ(JsonString(v, "s"), nullptr);
    EXPECT_EQ(JsonArray(v, "a"), nullptr);
    EXPECT_EQ(JsonObject(v, "o"), nullptr);
    EXPECT_EQ(JsonMember(v, "missing"), nullptr);
    // A member lookup on a non-object returns null instead of failing.
    EXPECT_EQ(JsonMember(*JsonMember(v, "s"), "x"), nullptr);  // member of a non-object
    double n[3];
    // Both calls fail: the array holds a string element, and asking for 4 values instead of 3 does
    // not change that.
    EXPECT_FALSE(JsonNumbers(*JsonMember(v, "n"), n, 3));
    EXPECT_FALSE(JsonNumbers(*JsonMember(v, "n"), n, 4));
    int k = 0;
    // 3.9 is read with its fraction dropped, while 3e10 lies outside the int32 range and is
    // refused.
    EXPECT_TRUE(JsonInt32(*JsonMember(v, "k"), k));
    EXPECT_EQ(k, 3);
    EXPECT_FALSE(JsonInt32(*JsonMember(v, "big"), k));
}
