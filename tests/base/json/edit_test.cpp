/*
 * Exercises setMember, which changes one member of a JSON object given as text and returns the
 * whole new text or an error. The first test compares full results, so a change in spacing or key
 * spelling elsewhere fails it; the second feeds it broken documents and values.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/json/edit.hpp"

namespace {

using hostpulse::json::setMember;

// Only top-level members match, and a matched key keeps its own spelling: setting port in {"Port":
// 1} leaves "Port". A new member copies the layout of the first one; an empty object has none to
// copy, so it is opened onto separate lines with two spaces.
TEST(JsonSetMember, ReplacesOrAddsOneMemberAndKeepsEveryOtherByte) {
    struct Case {
        const char* name;
        const char* text;
        const char* key;
        const char* value;
        const char* want;
    };
    const Case cases[] = {
        {"replaced in place", "{\n  \"port\": 8080,\n  \"a\": [1, 2]\n}\n", "port", "9000",
         "{\n  \"port\": 9000,\n  \"a\": [1, 2]\n}\n"},
        {"a nested object replaced whole", "{\"port\":1,\"x\":{\"port\":2}}", "x", "null", "{\"port\":1,\"x\":null}"},
        {"a nested key of the same name untouched", "{\"x\":{\"port\":2},\"port\":1}", "port", "3",
         "{\"x\":{\"port\":2},\"port\":3}"},
        {"matched without regard to case, as the reader does", "{\"Port\": 1}", "port", "2", "{\"Port\": 2}"},
        {"every duplicate set", "{\"port\": 1, \"port\": 2}", "port", "3", "{\"port\": 3, \"port\": 3}"},
        {"added after the last member, indented as the first", "{\n    \"port\": 8080\n}\n", "listen_address",
         "\"127.0.0.1\"", "{\n    \"port\": 8080,\n    \"listen_address\": \"127.0.0.1\"\n}\n"},
        {"added on one line to a one-line object", "{\"port\": 8080}", "k", "[\"a\"]",
         "{\"port\": 8080, \"k\": [\"a\"]}"},
        {"added to an empty object", "{ }", "port", "1", "{\n  \"port\": 1\n}"},
        {"a key with a quote escaped", "{}", "a\"b", "1", "{\n  \"a\\\"b\": 1\n}"},
        {"a value's surrounding blanks dropped", "{\"port\": 1}", "port", " 2\n", "{\"port\": 2}"},
        {"an escaped key matched by its text", "{\"p\\u006frt\": 1}", "port", "2", "{\"p\\u006frt\": 2}"},
    };
    for (const Case& c : cases) {
        auto got = setMember(c.text, c.key, c.value);
        // Stops the test before value() is called on a failed result.
        ASSERT_TRUE(got.isOk()) << c.name << ": " << got.message();
        EXPECT_EQ(got.value(), c.want) << c.name;
    }
}

// The value must be exactly one complete JSON value, so "1 2", an empty string and a lone brace
// all fail.
TEST(JsonSetMember, RefusesWhatIsNotAnObjectOrNotOneValue) {
    struct Case {
        const char* text;
        const char* value;
    };
    const Case cases[] = {
        {"[1]", "1"},  {"\"port\"", "1"}, {"{\"port\": }", "1"}, {"", "1"}, {"{\"port\": 1", "1"},
        {"{}", "1 2"}, {"{}", ""},        {"{}", "{"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(setMember(c.text, "port", c.value).isOk()) << c.text << " / " << c.value;
    }
}

} // namespace
