// The full-text tokenizer: words with their offsets, folded forms and tokens, the pinned German
// stems, the index's token stream, query words, OCR number repair and hit spots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tokenize/tokenize.h"

namespace {

using tokenize::Needle;
using tokenize::Word;

// The comparable part of a word. The offsets are bytes into the original text, end exclusive, so
// "HÄUSER" spans 0 to 7 because its umlaut takes two bytes.
struct Cut {
    std::string folded;
    std::string token;
    std::size_t start, end;
};

std::vector<Cut> cut(std::string_view text) {
    std::vector<Cut> out;
    for (const auto& w : tokenize::words(text)) out.push_back({w.folded, w.token, w.start, w.end});
    return out;
}

// This and PrintTo stand in the namespace of Cut so that argument-dependent lookup finds them when
// GoogleTest compares and prints whole vectors of cuts.
bool operator==(const Cut& a, const Cut& b) {
    return a.folded == b.folded && a.token == b.token && a.start == b.start && a.end == b.end;
}
void PrintTo(const Cut& c, std::ostream* os) { *os << c.folded << "/" << c.token << "@" << c.start << "-" << c.end; }

TEST(Tokenize, WordsTable) {
    // A comma or point joins a word only between digits, and the folded form writes both as a
    // point: "3,5" becomes "3.5", but the point in "Ende 3." is left out. Folding also turns "ß"
    // into "ss", so the folded form can differ in length from the text and only the offsets lead
    // back to it.
    const struct {
        std::string text;
        std::vector<Cut> words;
    } cases[] = {
        {"E-Mail", {{"e", "e", 0, 1}, {"mail", "mail", 2, 6}}},
        {"3,5", {{"3.5", "3.5", 0, 3}}},
        {"1.000,50", {{"1.000.50", "1.000.50", 0, 8}}},
        {"a1.5", {{"a1.5", "a1.5", 0, 4}}},
        {"HÄUSER Häuser", {{"hauser", "haus", 0, 7}, {"hauser", "haus", 8, 15}}},
        {"Straße Café", {{"strasse", "strass", 0, 7}, {"cafe", "caf", 8, 13}}},
        {"A4-Blatt", {{"a4", "a4", 0, 2}, {"blatt", "blatt", 3, 8}}},
        {"ab abc", {{"ab", "ab", 0, 2}, {"abc", "abc", 3, 6}}},
        {"ä b", {{"a", "a", 0, 2}, {"b", "b", 3, 4}}},
        {"Ende 3.", {{"ende", "end", 0, 4}, {"3", "3", 5, 6}}},
        {"a.b", {{"a", "a", 0, 1}, {"b", "b", 2, 3}}},
        {",5 5,", {{"5", "5", 1, 2}, {"5", "5", 3, 4}}},
        {"don't", {{"don", "don", 0, 3}, {"t", "t", 4, 5}}},
        {"x_y/z", {{"x", "x", 0, 1}, {"y", "y", 2, 3}, {"z", "z", 4, 5}}},
        {"Ⅻ ²", {{"ⅻ", "ⅻ", 0, 3}, {"²", "²", 4, 6}}},  // Nl and No count as word characters
        {"", {}},
        {" -–!? ", {}},
        {"a\xff" "b", {{"a", "a", 0, 1}, {"b", "b", 2, 3}}},  // an ill-formed byte separates
    };
    for (const auto& c : cases) EXPECT_EQ(cut(c.text), c.words) << c.text;
}

// The stems are part of the index's layout: if this table changes, the index version must.
TEST(Tokenize, GermanStemsArePinned) {
    const std::pair<const char*, const char*> stems[] = {
        {"hauser", "haus"},         {"haus", "haus"},           {"hausaufgabe", "hausaufgab"},
        {"planung", "planung"},     {"kosten", "kost"},         {"strasse", "strass"},
        {"gebaude", "gebaud"},      {"rechnungen", "rechnung"}, {"vermessung", "vermess"},
        {"angebote", "angebot"},    {"laufen", "lauf"},         {"fassaden", "fassad"},
        {"grundstucke", "grundstuck"}, {"vertrage", "vertrag"}, {"bestandsplane", "bestandsplan"},
    };
    // Twice: the second round answers from the thread's table of known stems.
    for (int round = 0; round < 2; ++round)
    for (const auto& [word, stem] : stems) {
        EXPECT_EQ(tokenize::token_of(word), stem) << word << " in round " << round;
        // Each stem must be a leading part of its folded word, as "haus" is of "hauser". A stemmer
        // that rewrote letters inside the word could satisfy the table above and still fail here.
        EXPECT_EQ(std::string_view(word).substr(0, std::strlen(stem)), stem) << "the hit spots rely on it";
    }
}

TEST(Tokenize, StreamNumbersEmittedTokensAndDropsLongOnes) {
    tokenize::DvTokenizer tokenizer;
    // The lengths 65 and 64 lie on both sides of the limit. By bytes, "eins " fills 0 to 5, the
    // sevens 5 to 70, "Häuser" 71 to 78 and the eights 79 to 143. A dropped token leaves no gap in
    // the positions but still moves the offsets of what follows.
    const std::string text = "eins " + std::string(65, '7') + " Häuser " + std::string(64, '8');
    std::vector<std::tuple<std::string, std::size_t, std::size_t, std::size_t>> seen;
    tokenizer.token_stream(text).process([&](const tokenize::Token& t) {
        seen.emplace_back(t.text, t.position, t.offset_from, t.offset_to);
        EXPECT_EQ(t.position_length, 1u);
    });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_tuple(std::string("ein"), 0u, 0u, 4u));
    EXPECT_EQ(seen[1], std::make_tuple(std::string("haus"), 1u, 71u, 78u));  // the 65 digits took no position
    EXPECT_EQ(seen[2], std::make_tuple(std::string(64, '8'), 2u, 79u, 143u));

    // A 65-digit number first: the next word gets position 0; the record starts afresh.
    auto stream = tokenizer.token_stream(std::string(65, '1') + " Wort");
    // The token may be read only after advance has returned true. The same tokenizer has already
    // served a longer text, so position 0 also shows that no count carries over between streams.
    ASSERT_TRUE(stream.advance());
    EXPECT_EQ(stream.token().text, "wort");
    EXPECT_EQ(stream.token().position, 0u);
    EXPECT_FALSE(stream.advance());
    EXPECT_EQ(tokenizer.token_stream("").next(), nullptr);
}

TEST(Tokenize, NeedlesKeepOneWordPerFoldedForm) {
    const auto one = tokenize::needles("Haus HAUS");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].token, "haus");
    EXPECT_EQ(one[0].folded, "haus");
    // Words are merged by folded form and not by token: both words here have the token "haus", yet
    // "haus" and "hauser" stay two needles, in query order.
    const auto two = tokenize::needles("Haus Häuser");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].folded, "hauser");
    EXPECT_EQ(two[1].token, "haus");
    EXPECT_TRUE(tokenize::needles(" ,.;- ").empty());
}

TEST(Tokenize, JoinOcrNumbersTable) {
    // A separator is joined only if blanks or tabs stand before it and digits on both sides; then
    // the blanks after it go too. So "1 ,5" is repaired, while "1, 2" stays, as it may be a list.
    // A line break before the separator prevents joining. In "1 , 2 , 3" the 2 closes one join and
    // opens the next.
    const std::pair<const char*, const char*> cases[] = {
        {"Summe 1 ,5 kg", "Summe 1,5 kg"}, {"1, 2", "1, 2"},        {"3. 4", "3. 4"},
        {"1 ,5", "1,5"},                   {"12 . 500", "12.500"},  {"1 , 2 , 3", "1,2,3"},
        {"1 ,a", "1 ,a"},                  {"1 000", "1 000"},      {"1\t,\t5", "1,5"},
        {"1\n,5", "1\n,5"},                {"7 ,", "7 ,"},          {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(tokenize::join_ocr_numbers(in), out) << in;
    const auto joined = cut(tokenize::join_ocr_numbers("Summe 1 ,5 kg"));
    ASSERT_EQ(joined.size(), 3u);
    EXPECT_EQ(joined[1].folded, "1.5");
}

// ---------------------------------------------------------------------------------------------
// Spots
// ---------------------------------------------------------------------------------------------

using Parts = std::vector<std::string>;

TEST(TokenizeSpots, PartsAlternateContextAndHits) {
    const struct {
        std::string text, query;
        // Even indexes hold context and odd ones hits. A line that begins or ends with a hit
        // therefore keeps an empty string at that end, since dropping it would swap the two roles.
        std::vector<Parts> spots;
    } cases[] = {
        {"Haus und Haus", "Haus", {{"", "Haus", " und ", "Haus", ""}}},
        {"Haus am See", "Haus", {{"", "Haus", " am See"}}},
        {"  \tHäuser\t\tam  See  ", "haus", {{"", "Häuser", " am See "}}},
        {"Ein Hausboot", "ha", {{"Ein ", "Hausboot", ""}}},      // prefix of two characters
        {"a b ab", "a", {{"", "a", " b ab"}}},                    // one character: exact token only
        {"Zeile\r\nHaus\r\n", "haus", {{"", "Haus", " "}}},       // the carriage return shows as a blank
        {"Preis 3,5 Euro", "3.5", {{"Preis ", "3,5", " Euro"}}},
        // Capital sharp s folds to "ß", whose stem takes "ss": the token is no prefix there.
        {"Die STRA\u1E9EE", "Straße", {{"Die ", "STRA\u1E9EE", ""}}},
        {"keine Treffer", "Haus", {}},
    };
    for (const auto& c : cases) {
        auto [spots, lines] = tokenize::spots(c.text, tokenize::needles(c.query), std::nullopt, false, 6);
        std::vector<Parts> got;
        for (const auto& s : spots) got.push_back(s.parts);
        EXPECT_EQ(got, c.spots) << c.text;
        // Every text in the table has at most one line with hits and the limit is 6, so the count
        // of hit lines equals the number of spots.
        EXPECT_EQ(lines, c.spots.size()) << c.text;
    }
}

TEST(TokenizeSpots, WindowAroundTheFirstHitOfALine) {
    const auto needles = tokenize::needles("Haus");
    // A hit 200 bytes into a 400-byte line: 70 bytes before it, up to 140 after its start.
    const std::string line = std::string(200, 'x') + " Haus " + std::string(194, 'y');
    auto [spots, lines] = tokenize::spots(line, needles, 7u, true, 6);
    ASSERT_EQ(spots.size(), 1u);
    ASSERT_EQ(spots[0].parts.size(), 3u);
    EXPECT_EQ(spots[0].parts[0], "\xE2\x80\xA6" + std::string(69, 'x') + " ");
    EXPECT_EQ(spots[0].parts[1], "Haus");
    EXPECT_EQ(spots[0].parts[2], " " + std::string(135, 'y') + "\xE2\x80\xA6");
    EXPECT_EQ(spots[0].page, 7u);
    EXPECT_TRUE(spots[0].ocr);

    // Hits at byte 10 and 300 of one line: one spot, only the first marked, one hit line.
    const std::string far = std::string(10, 'a') + " Haus " + std::string(284, 'b') + " Haus";
    auto [far_spots, far_lines] = tokenize::spots(far, needles, std::nullopt, false, 6);
    ASSERT_EQ(far_spots.size(), 1u);
    // The first hit starts at byte 11, so its window ends at 151, far short of the second.
    EXPECT_EQ(far_spots[0].parts.size(), 3u);
    EXPECT_EQ(far_lines, 1u);

    // Multi-byte characters at the window's edges are never split.
    const std::string umlauts = [] {
        std::string s;
        for (int i = 0; i < 60; ++i) s += "ä";
        s += " Haus ";
        for (int i = 0; i < 100; ++i) s += "ö";
        return s;
    }();
    auto [u_spots, u_lines] = tokenize::spots(umlauts, needles, std::nullopt, false, 6);
    ASSERT_EQ(u_spots.size(), 1u);
    for (const auto& part : u_spots[0].parts) {
        for (std::size_t i = 0; i < part.size();) {
            const unsigned char c = part[i];
            // Each step jumps by the length the lead byte announces, so landing on a continuation
            // byte means a character was cut.
            ASSERT_NE(c & 0xC0, 0x80) << "split character in " << part;
            i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        }
    }
}

TEST(TokenizeSpots, LimitCountsEveryHitLine) {
    const auto needles = tokenize::needles("Plan");
    const std::string text = "Plan eins\nnichts\nzweiter Plan\nPlan drei";
    auto [two, lines] = tokenize::spots(text, needles, 2u, false, 2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(lines, 3u);
    EXPECT_EQ(two[0].line, 1u);
    EXPECT_EQ(two[1].line, 3u);
    auto [none, all] = tokenize::spots(text, needles, std::nullopt, false, 0);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(all, 3u);
    auto [empty, zero] = tokenize::spots(text, {}, std::nullopt, false, 6);
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(zero, 0u);
}

TEST(TokenizeSpots, SpotJsonLeavesOutNoPageAndNoOcr) {
    tokenize::Spot plain{std::nullopt, 3, {"", "Haus", ""}, false};
    // Comparing the whole dump also catches a page or ocr key written as null or false, which
    // looking up single keys would miss.
    EXPECT_EQ(cmd::Json(plain).dump(), R"({"line":3,"parts":["","Haus",""]})");
    tokenize::Spot full{4u, 1, {"a"}, true};
    const auto j = cmd::Json(full);
    EXPECT_EQ(j["page"], 4);
    EXPECT_EQ(j["ocr"], true);
}

TEST(TokenizeSpots, SquashMakesOneBlankOfEveryRun) {
    // Control characters count as blanks too, here \x01 and U+0085. Runs at the ends shrink to one
    // blank and are not trimmed. The literal is split before "c" because c would otherwise be read
    // as another digit of the \x85 escape.
    EXPECT_EQ(tokenize::squash(" a \t\r\n b\x01\xC2\x85" "c  "), " a b c ");
    EXPECT_EQ(tokenize::squash("\xE3\x80\x80x"), " x");  // ideographic space
    EXPECT_EQ(tokenize::squash(""), "");
}

}  // namespace
