/*
 * Checks the string helpers declared in lib/text.h against literal inputs: percent decoding,
 * environment lookup, UTF-8 checking, line splitting, trimming and hex digits. No test depends on
 * another; tables are walked by loops that print the failing input. The environment test changes
 * process state and removes its variable at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lib/text.h"

namespace {

TEST(Text, PercentDecodeKeepsOrRefusesBadEscapes) {
    struct Case {
        std::string in;
        // An empty optional means the whole input is refused. For "%zz%41", keep leaves "%zz" as
        // it stands and still decodes %41 to A, while fail yields nothing.
        std::optional<std::string> keep, fail;
    };
    const Case cases[] = {
        {"%2Fhome%2fa%20b", "/home/a b", "/home/a b"},
        {"caf%C3%A9+x", "caf\xC3\xA9+x", "caf\xC3\xA9+x"},
        {"", "", ""},
        {"50%", "50%", std::nullopt},
        {"%4", "%4", std::nullopt},
        {"%zz%41", "%zzA", std::nullopt},
        {"%00", std::string("\0", 1), std::string("\0", 1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::percent_decode(c.in, text::BadEscape::keep), c.keep) << c.in;
        EXPECT_EQ(text::percent_decode(c.in, text::BadEscape::fail), c.fail) << c.in;
    }
}

TEST(Text, EnvTreatsEmptyAsUnset) {
    ::setenv("DROVANTA_TEXT_TEST", "", 1);
    EXPECT_FALSE(text::env("DROVANTA_TEXT_TEST"));
    ::setenv("DROVANTA_TEXT_TEST", " x", 1);
    EXPECT_EQ(text::env("DROVANTA_TEXT_TEST"), " x");
    ::unsetenv("DROVANTA_TEXT_TEST");
    EXPECT_FALSE(text::env("DROVANTA_TEXT_TEST"));
}

TEST(Text, Utf8FaultNamesTheFirstBadSequence) {
    struct Case {
        std::string in;
        bool ok;
        std::size_t index;
        // Empty when the input ends inside a sequence that more bytes could complete, as after
        // "ab\xE2\x82"; otherwise the count of bad bytes. In "\xE2\x82x" the x breaks a three-byte
        // sequence after two bytes, hence 2.
        std::optional<std::size_t> length;
    };
    const Case cases[] = {
        {"plain ascii that runs past eight bytes", true, 0, {}},
        {"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80", true, 0, {}},
        {"abcdefghij\xFF", false, 10, 1},
        {"\xC0\xAF", false, 0, 1},          // overlong
        {"\xED\xA0\x80", false, 0, 1},      // surrogate
        {"\xF4\x90\x80\x80", false, 0, 1},  // above U+10FFFF
        {"ab\xE2\x82", false, 2, std::nullopt},
        {"\xE2\x82x", false, 0, 2},
    };
    for (const auto& c : cases) {
        auto fault = text::utf8_fault(c.in);
        EXPECT_EQ(!fault, c.ok) << c.in;
        if (fault) {
            EXPECT_EQ(fault->index, c.index) << c.in;
            EXPECT_EQ(fault->length, c.length) << c.in;
        }
    }
    EXPECT_EQ(text::utf8_fault("ab\xE2\x82")->text(), "incomplete utf-8 byte sequence from index 2");
    EXPECT_EQ(text::utf8_fault("\xE2\x82x")->text(), "invalid utf-8 sequence of 2 bytes from index 0");
}

TEST(Text, LinesDropTheCarriageReturnBeforeALineFeedOnly) {
    auto lines = [](std::string_view s) {
        std::vector<std::string> out;
        text::for_each_line(s, [&](std::string_view l) { out.emplace_back(l); });
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(lines(""), V{});
    EXPECT_EQ(lines("a\r\nb\n"), (V{"a", "b"}));
    EXPECT_EQ(lines("a\n\nb\r"), (V{"a", "", "b\r"}));
    // A line feed ends a line and opens no further one, so "\n" is one empty line and "a\r\nb\n"
    // is two lines, not three.
    EXPECT_EQ(lines("\n"), V{""});

    V seen;
    text::for_each_line("a\nb\nc", [&](std::string_view l) {
        seen.emplace_back(l);
        // Returning false stops the walk after the current line: b is still seen, c is not. The
        // callback above returns nothing and receives every line.
        return l != "b";
    });
    EXPECT_EQ(seen, (V{"a", "b"}));
}

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(text::trim(" \t\u00A0x y\u3000\r\n"), "x y");
    EXPECT_EQ(text::trim_start("  x "), "x ");
    EXPECT_EQ(text::trim_end("  x \xE2\x80\xA8"), "  x");
    EXPECT_EQ(text::trim("\xFF x \xFF"), "\xFF x \xFF");  // not UTF-8: stays
    EXPECT_EQ(text::trim(" \u200B "), "\u200B");         // zero width space is no white space
    EXPECT_EQ(text::trim("   "), "");
}

TEST(Text, LowerHexOfExactLength) {
    EXPECT_TRUE(text::is_lower_hex("0123456789abcdef", 16));
    EXPECT_FALSE(text::is_lower_hex("0123456789ABCDEF", 16));
    EXPECT_FALSE(text::is_lower_hex("0123456789abcde", 16));
    EXPECT_FALSE(text::is_lower_hex("0123456789abcdeg", 16));
    EXPECT_EQ(text::hex_value('F'), 15);
    EXPECT_EQ(text::hex_value('g'), -1);
}

}  // namespace
