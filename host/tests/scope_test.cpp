/*
 * Checks which folders a search leaves out and which files count as executables. The built-in
 * rules are compared with the shared JSON file first; then Scope objects built from include and
 * exclude lists decide on single folders. A decision depends on the path, the name, the attribute
 * bits and whether the parent was already out, so callers have to pass the parent's result down as
 * they descend.
 */
#include "scope.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fs_fixture.h"

namespace {

using scope::Decision;
using scope::Scope;

TEST(ScopeRules, BuiltInRulesMatchTheSharedFile) {
    // The interface's drive search reads search-exclude.json; the host carries the same text.
    auto file = std::filesystem::path(DROVANTA_HOST_SOURCE_DIR) / "src" / "search-exclude.json";
    EXPECT_EQ(fstest::read(file), std::string(scope::kRulesText));
    // The byte count and the list sizes below are pinned, so a change to the rules has to be made
    // in the file, the host's copy and here.
    EXPECT_EQ(scope::kRulesText.size(), 904u);
    auto j = nlohmann::json::parse(scope::kRulesText);
    EXPECT_TRUE(j.at("comment").get<std::string>().starts_with(
        "Ordner, die Index, Inhaltssuche und Texterkennung nicht von selbst lesen (gezeigt werden sie "
        "trotzdem, gelesen beim Öffnen)."));
    const auto& r = scope::rules();
    EXPECT_EQ(r.folders.size(), 21u);
    EXPECT_EQ(r.executables.size(), 21u);
    EXPECT_EQ(r.folders.front(), "$recycle.bin");
    EXPECT_EQ(r.executables.back(), "obj");
    EXPECT_TRUE(r.dot_folders);
    EXPECT_TRUE(r.hidden_folders);
}

TEST(ScopeRules, FolderDecisions) {
    struct Case {
        std::vector<std::string> include, exclude;
        std::string path, name;
        bool parent_out;
        Decision expected;
    };
    // The first flag says the folder is left out, the second that the walk still goes into it. Out
    // but entered is for folders on the way to an included one: Archiv is excluded, yet
    // Archiv/2024 must be reached.
    const Decision in{false, true}, out_closed{true, false}, out_entered{true, true};
    const Case cases[] = {
        {{}, {}, "Projekt/.git", ".git", false, out_closed},
        {{}, {}, "Node_Modules", "Node_Modules", false, out_closed},
        {{}, {}, "Program Files (x86)", "Program Files (x86)", false, out_closed},
        {{}, {}, "tmp/Projekte", "Projekte", true, out_closed},
        {{}, {}, "Projekte", "Projekte", false, in},
        {{"Projekt/.cache/Plan"}, {}, "Projekt/.cache", ".cache", false, out_entered},
        {{"Projekt/.cache/Plan"}, {}, "Projekt/.cache/Plan", "Plan", true, in},
        {{"Projekt/.cache/Plan"}, {}, "Projekt/.cache/Andere", "Andere", true, out_closed},
        {{}, {"Archiv"}, "Archiv", "Archiv", false, out_closed},
        {{"Archiv/2024"}, {"Archiv"}, "Archiv", "Archiv", false, out_entered},
        {{"Archiv/2024"}, {"Archiv"}, "Archiv/2024", "2024", true, in},
        {{"Archiv"}, {"Archiv"}, "Archiv", "Archiv", false, in},
        {{}, {"/Archiv/"}, "Archiv", "Archiv", false, out_closed},
        // The empty key (the place folder) is entered when anything is included.
        {{"a"}, {""}, "", "", false, out_entered},
    };
    for (const auto& c : cases) {
        Scope s(c.include, c.exclude, false);
        EXPECT_EQ(s.dir(c.path, c.name, 0, c.parent_out), c.expected) << c.path;
    }
    // Hidden or system attribute bits count like a dot name.
    EXPECT_EQ(Scope({}, {}, false).dir("Sys", "Sys", 0x4, false), out_closed);
}

TEST(ScopeRules, EntriesAreNormalisedSortedAndUnique) {
    // Slashes at the ends are cut and the double a merges. Where a is both included and excluded,
    // the include wins.
    Scope s({"/b/", "a", "a"}, {"a/", "c"}, false);
    std::vector<std::pair<std::string, bool>> expected{{"a", true}, {"b", true}, {"c", false}};
    EXPECT_EQ(s.entries(), expected);
    Scope folded({"Foto/RAW"}, {}, true);
    EXPECT_EQ(folded.entries().front().first, "foto/raw");
    EXPECT_EQ(folded.dir("FOTO/raw", "raw", 0, true), (Decision{false, true}));
}

TEST(ScopeRules, Executables) {
    // What follows the last dot decides, whatever its case: .bat counts with nothing before the
    // dot, archive.tar.gz is judged by gz, and readme. has nothing to judge.
    const std::pair<const char*, bool> cases[] = {
        {"setup.EXE", true}, {".bat", true}, {"lib.so", true}, {"archive.tar.gz", false},
        {"Makefile", false}, {"readme.", false}, {"notes.txt", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(scope::executable(name), expected) << name;
}

}  // namespace
