// The index model: the name key, the sibling order, slots of one tree, scores and the bounded
// hit collection.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "index_fixture.h"

namespace {

namespace index = drovanta_projects::index;

TEST(IndexFold, FoldsLettersToTheirSearchKey) {
    // Accented Latin vowels lose their marks and ß becomes two letters, but Æ, Ý, Þ and Ð are only
    // put in lower case. İ becomes i plus a combining dot, and an invalid byte becomes U+FFFD, so
    // a key can be longer than its name. The literal "a\xFF" "b" is split because a hex escape
    // would otherwise take in the b.
    const std::pair<const char*, const char*> cases[] = {
        {"Ärger", "arger"},     {"Straße", "strasse"},   {"ÃO", "ao"},         {"ão", "ao"},
        {"Ø", "o"},             {"Æ", "æ"},              {"Plan 2.PDF", "plan 2.pdf"},
        {"ÇÑÜÉ", "cnue"},       {"ÝÞÐ", "ýþð"},          {"ΣΑΒ", "σαβ"},       {"İ", "i\xCC\x87"},
        {"Дом", "дом"},         {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(index::fold(in), out) << in;
}

// compare_names needs each raw name together with its own folded key: the key gives the natural
// order, the raw name settles what the keys leave equal.
int cmp(std::string_view a, std::string_view b) { return index::compare_names(index::fold(a), a, index::fold(b), b); }

TEST(IndexByName, OrdersNaturallyThenByTheRawName) {
    // Digit runs compare as numbers, so 2 precedes 10 even after an equal run, as in x1y2 and
    // x1y10. Equal numbers fall to the raw text: "007" precedes "7" because '0' is below '7'. "a"
    // precedes "B" although the byte order is the reverse.
    const std::pair<const char*, const char*> before[] = {
        {"a2", "a10"},       {"a01", "a1"},         {"ab", "abc"},       {"Foto", "foto"},
        {"Plan 2", "plan 10"}, {"file9", "file10"}, {"file010", "file10"}, {"007", "7"},
        {"", "a"},           {"Plan", "plan"},      {"x1y2", "x1y10"},   {"a", "B"},
    };
    // Checked both ways round, since sorting needs a comparison that changes sign when its
    // arguments are swapped.
    for (const auto& [a, b] : before) {
        EXPECT_LT(cmp(a, b), 0) << a << " < " << b;
        EXPECT_GT(cmp(b, a), 0) << b << " > " << a;
    }
    EXPECT_EQ(cmp("same", "same"), 0);
}

// Does not fold by itself: the caller must pass the key that belongs to the name, or lookups by
// key would miss the entry.
index::Fresh fresh(std::string_view name, const std::string& folded, std::uint32_t parent, bool dir = false) {
    index::Fresh f;
    f.name = name;
    f.folded = folded;
    f.parent = parent;
    f.is_dir = dir;
    return f;
}

// Returns the slot of the new entry, by which the tests refer to it from then on. Slot 0 is the
// top folder of the tree.
std::uint32_t add(index::Tree& t, std::string_view name, std::uint32_t parent, bool dir = false) {
    std::string folded = index::fold(name);
    return t.add(fresh(name, folded, parent, dir));
}

TEST(IndexTree, LooksNamesUpAmongManySiblingsByTheirKey) {
    auto t = index::Tree::scoped("/p", nullptr);
    auto f = add(t, "f", 0, true);
    std::uint32_t d500 = 0;
    for (int i = 0; i < 1000; ++i) {
        auto s = add(t, "Datei " + std::to_string(i) + ".txt", f);
        if (i == 500) d500 = s;
    }
    auto arger = add(t, "Ärger.txt", f);
    auto sigma = add(t, "ΑΣ", f);
    // Puts the children in order once, after the last one was added and before the first lookup.
    t.sort_children(f);
    // The numbers run from 0 to 999, so 1000 is the first one missing. Greek capital sigma becomes
    // ς at the end of a word and σ elsewhere, which is why "ας" has to find "ΑΣ".
    struct Case {
        const char* path;
        std::optional<std::uint32_t> want;
    } cases[] = {
        {"f/Datei 500.txt", d500},
        {"f/DATEI 500.TXT", d500},
        {"f/Datei 0500.txt", std::nullopt},  // the same key, another name
        {"f/Datei 1000.txt", std::nullopt},
        {"f/ärger.txt", arger},
        {"f/arger.txt", std::nullopt},  // equal folded, not in lower case
        {"f/ας", sigma},                // lower case by the place in the word
    };
    for (const auto& c : cases) EXPECT_EQ(t.find_from(0, c.path), c.want) << c.path;
}

TEST(IndexTree, FindsPathsExactlyFirstThenIgnoringCase) {
    auto t = index::Tree::scoped("/p", nullptr);
    auto a = add(t, "a", 0, true);
    auto b = add(t, "b", a, true);
    auto upper = add(t, "Report", b);
    auto lower = add(t, "report", b);
    // A path without any names means the starting slot itself; repeated, leading and trailing
    // slashes count for nothing.
    EXPECT_EQ(t.find_from(0, ""), 0u);
    EXPECT_EQ(t.find_from(0, "///"), 0u);
    EXPECT_EQ(t.find_from(0, "/a//b/"), b);
    // Both spellings exist side by side, so each must be found by its exact name before case is
    // ignored.
    EXPECT_EQ(t.find_from(0, "a/b/report"), lower);
    EXPECT_EQ(t.find_from(0, "a/b/Report"), upper);
    EXPECT_EQ(t.find_from(0, "A/B/REPORT"), upper);  // the first in the children list
    EXPECT_EQ(t.find_from(a, "b"), b);
    EXPECT_FALSE(t.find_from(0, "a/c"));
    EXPECT_EQ(t.rel_from(lower, 0), "a/b/report");
    // The second argument is the folder that the path is relative to; it is left out of the result
    // itself, so a slot relative to itself gives an empty path.
    EXPECT_EQ(t.rel_from(lower, a), "b/report");
    EXPECT_EQ(t.rel_from(b, b), "");
    EXPECT_EQ(t.rel_from(0, 0), "");
}

TEST(IndexTree, RemovingAFolderFreesItsSubtreeAndTheLastFreedSlotIsReusedFirst) {
    auto t = index::Tree::scoped("/p", nullptr);
    auto keep = add(t, "keep", 0);
    auto dir = add(t, "dir", 0, true);
    auto inner = add(t, "inner", dir, true);
    auto leaf = add(t, "leaf", inner);
    EXPECT_EQ(t.live_files(), 2u);
    t.remove(dir);
    // A freed slot can still be asked about: it reads as dead, with empty names and no children.
    for (auto s : {dir, inner, leaf}) {
        EXPECT_FALSE(t.node(s).live());
        EXPECT_EQ(t.name(s), "");
        EXPECT_EQ(t.folded(s), "");
        EXPECT_TRUE(t.children(s).empty());
    }
    EXPECT_EQ(std::vector<std::uint32_t>(t.children(0).begin(), t.children(0).end()), std::vector<std::uint32_t>{keep});
    EXPECT_EQ(t.live_files(), 1u);
    // The top folder is still there but is not counted, so the number of folders drops to 0.
    EXPECT_EQ(t.live_dirs(), 0u);
    // The stack visits the folder first, then its children: the leaf is freed last.
    EXPECT_EQ(add(t, "new", 0), leaf);
    // A slot number is valid only while its entry lives: the one that meant "leaf" now means
    // "new", so numbers must not be kept across a removal.
    EXPECT_EQ(t.name(leaf), "new");
    EXPECT_EQ(t.find_from(0, "new"), leaf);
}

// Names are kept as edits of their folded key where that is shorter: every kind of name must
// come back byte for byte, in paths too, and after the arenas were compacted.
TEST(IndexTree, GivesEveryNameBackExactlyAsStored) {
    // Covers names whose lower case has another byte length (İ, the Kelvin sign), bytes that are
    // not valid UTF-8, the empty name, and a run of 270 characters, more than one byte can count.
    const std::string cases[] = {
        "plain.txt", "Angebot_Vertrag_2020_17.pdf", "ALL CAPS NAME.PDF", "Mängel Straße_2019.docx",
        "Übersicht ÄÖÜ äöü ß.xlsx", "İstanbul", "ΣΑΣ ας σ", "Дом Сад.txt", "a\xFF" "b\xC3", "\xC3\x84",
        "emoji 😀 Ü", "Ǆ ǅ ǆ", "ÆØÅ æøå", "K\xE2\x84\xAA Kelvin", std::string(200, 'Q') + std::string(70, 'q'),
        "mixed" + std::string(100, 'A') + "ß" + std::string(3, 'z'), "A", "", "Tab\tand\x01" "control",
    };
    auto t = index::Tree::scoped("/p", nullptr);
    // The folder has capitals and an umlaut too, so building a path has to restore the parent's
    // name as well as the child's.
    auto dir = add(t, "Ordner Ä", 0, true);
    std::vector<std::uint32_t> slots;
    for (const auto& name : cases) slots.push_back(add(t, name, dir));
    auto check = [&](const char* when) {
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_EQ(std::string(t.name(slots[i])), cases[i]) << when << ": " << cases[i];
            EXPECT_EQ(t.rel_from(slots[i], 0), "Ordner Ä/" + cases[i]) << when << ": " << cases[i];
            EXPECT_EQ(t.folded(slots[i]), index::fold(cases[i])) << when << ": " << cases[i];
        }
    };
    check("as added");
    // Enough removed text to make the tree compact its arenas.
    auto junk = add(t, "Junk", 0, true);
    // Added after the names under test and removed as one subtree, which leaves much dead text
    // behind in the arenas.
    for (int i = 0; i < 40000; ++i) add(t, "Entwurf_Fassade_Protokoll_" + std::to_string(i) + ".PDF", junk);
    const std::size_t full = t.memory_bytes();
    t.remove(junk);
    t.maybe_compact();
    // Requires a drop of more than 1 MiB. Written as a sum, because a difference of unsigned sizes
    // would wrap to a huge value if memory had grown.
    EXPECT_LT(t.memory_bytes() + (1u << 20), full);  // the arenas were made anew
    // The same slot numbers are used again: compacting may move the text but must not renumber the
    // entries.
    check("after compacting");
}

TEST(IndexTree, OwnerIsTheNearestProperAncestorThatStartsASearch) {
    auto t = index::Tree::scoped("/p", nullptr);
    auto a = add(t, "a", 0, true);
    auto b = add(t, "b", a, true);
    auto f = add(t, "f", b);
    // Copies the list into a vector that the returned function owns, since the array behind an
    // initializer_list does not outlive the call.
    auto starts = [&](std::initializer_list<std::uint32_t> s) {
        std::vector<std::uint32_t> v(s);
        return [v](std::uint32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); };
    };
    // Going up from f, b is no start but a is, so the search ends there and does not reach 0.
    EXPECT_EQ(t.owner(f, starts({0, a})), a);
    EXPECT_EQ(t.owner(f, starts({0})), 0u);
    EXPECT_EQ(t.owner(b, starts({b})), std::nullopt);  // never its own owner
    EXPECT_EQ(t.owner(0, starts({0})), std::nullopt);
}

TEST(IndexTree, DecidesExclusionStatesFromTheRules) {
    // One included path inside a folder that is excluded by itself, and one excluded folder; the
    // cases below depend on both.
    auto rules = std::make_shared<const scope::Scope>(std::vector<std::string>{"node_modules/keep"},
                                                      std::vector<std::string>{"private"}, false);
    auto t = index::Tree::scoped("/p", rules);
    auto entry = [](const char* name, bool dir, std::uint32_t attrs = 0) {
        fsops::Listed l;
        l.name = l.disk_name = name;
        l.is_dir = dir;
        l.attributes = attrs;
        return l;
    };
    // State and descent are separate answers: node_modules is excluded yet walked, because the
    // included "keep" lies below it, while "cloud" is not excluded yet not walked, because of its
    // attributes. .git is excluded although no rule given here names it.
    struct Case {
        const char* name;
        bool dir;
        std::uint32_t attrs;
        std::uint8_t state;
        bool descend;
    } cases[] = {
        {"docs", true, 0, 0, true},        {"node_modules", true, 0, 3, true}, {".git", true, 0, 1, false},
        {"private", true, 0, 1, false},    {"cloud", true, 0x40000, 0, false}, {"file.txt", false, 0, 0, false},
    };
    for (const auto& c : cases) {
        auto d = t.decide(entry(c.name, c.dir, c.attrs), 0);
        EXPECT_EQ(d.state, c.state) << c.name;
        EXPECT_EQ(d.descend, c.descend) << c.name;
    }
    // Below an excluded but read folder, siblings of the included path stay excluded.
    auto nm = t.add_listed(entry("node_modules", true), t.decide(entry("node_modules", true), 0), 0);
    // The folder has to be in the tree first, as decide takes the slot of the parent and judges
    // the entry by where it lies.
    EXPECT_EQ(t.decide(entry("keep", true), nm).state, 0);
    EXPECT_EQ(t.decide(entry("other", true), nm).state, 1);
}

TEST(IndexScore, ScoresSubstringMatchesAboveFuzzyOnes) {
    auto terms = [](std::string_view q) {
        std::vector<std::string> out;
        std::string f = index::fold(q);
        std::size_t i = 0;
        while (i < f.size()) {
            auto j = f.find(' ', i);
            if (j == std::string::npos) j = f.size();
            if (j > i) out.push_back(f.substr(i, j - i));
            i = j + 1;
        }
        return out;
    };
    // Longer names score less: 300 - 11 = 289 for a match inside bauplan.pdf, and 500 - 13 = 487
    // at the word start in 2024_plan.pdf. Query words may match in another order than typed. "pln"
    // in plan.pdf scores 1 for p, 2 for the adjacent l and 1 for n, which is 4, or 0 with the
    // fuzzy pass off.
    struct Case {
        const char* query;
        const char* name;
        bool fuzzy;
        std::uint32_t score;
    } cases[] = {
        {"Plan", "Plan", true, 1096},          {"plan", "plan.pdf", true, 692},
        {"plan", "bauplan.pdf", true, 289},    {"plan", "2024_plan.pdf", true, 487},
        {"plan 2024", "2024_plan.pdf", true, 1087}, {"pln", "plan.pdf", true, 4},
        {"pln", "plan.pdf", false, 0},         {"abc", "xaxbxc", true, 3},
        {"abc", "zabcq", true, 295},           {"ab cd", "abcd", true, 896},
        {"plan", "pla", true, 0},
    };
    for (const auto& c : cases) {
        auto t = terms(c.query);
        EXPECT_EQ(index::score(index::fold(c.name), t, c.fuzzy), c.score) << c.query << " / " << c.name;
    }
    // Runs of adjacent characters score 2, 3, 4 …; the fuzzy sum is capped at 150.
    std::vector<std::string> long_term{std::string(60, 'a') + "b"};
    // 60 matched characters earn nothing when the last one is missing: a term counts whole or not
    // at all.
    EXPECT_EQ(index::score(std::string(60, 'a'), long_term, true), 0u);
    std::vector<std::string> spread{"bcdq"};
    // b, c and d are adjacent and score 1, 2 and 3; z breaks the run, so q starts again at 1, for
    // a sum of 7.
    EXPECT_EQ(index::score("abcdzq", spread, true), 1 + 2 + 3 + 1u);
    std::string wide(200, 'k');
    std::vector<std::string> many{std::string(100, 'k') + "x"};
    EXPECT_EQ(index::score(wide, many, true), 0u);
    EXPECT_EQ(index::score("k" + std::string(40, 'k') + "m", std::vector<std::string>{"q"}, true), 0u);
    // The 29 adjacent letters alone add up to 1 + 2 + … + 29 = 435, and the m after the gap adds
    // 1. The cap turns 436 into 150, below any strong score.
    EXPECT_EQ(index::score("x" + std::string(29, 'k') + "zm", std::vector<std::string>{std::string(29, 'k') + "m"}, true), 150u);
}

TEST(IndexTopK, KeepsTheBestAndDropsNewHitsThatOnlyTieTheWorst) {
    std::vector<index::Ranked> heap;
    // Each hit is score, place, slot, and the last argument is how many to keep. The first two
    // calls only fill the heap; after that a hit must beat the lowest score to get in.
    index::top_k(heap, {10, 0, 1}, 2);
    index::top_k(heap, {20, 0, 2}, 2);
    index::top_k(heap, {10, 0, 0}, 2);  // ties the worst kept: dropped although its slot is lower
    index::top_k(heap, {15, 1, 3}, 2);  // better than the worst: replaces it
    // The collection is kept as a heap, which is not in rank order, so it has to be sorted before
    // it is read.
    std::sort(heap.begin(), heap.end());
    ASSERT_EQ(heap.size(), 2u);
    EXPECT_EQ(heap[0].slot, 2u);
    EXPECT_EQ(heap[1].slot, 3u);
    // The order: score, then place, then slot.
    std::vector<index::Ranked> v{{5, 1, 1}, {5, 0, 9}, {7, 3, 3}, {5, 0, 2}};
    // A better hit compares as smaller, so a plain ascending sort puts the best first: score 7,
    // then the three fives by place, and within place 0 slot 2 before slot 9.
    std::sort(v.begin(), v.end());
    EXPECT_EQ(v[0].score, 7u);
    EXPECT_EQ(v[1].slot, 2u);
    EXPECT_EQ(v[2].slot, 9u);
    EXPECT_EQ(v[3].place, 1u);
}

}  // namespace
