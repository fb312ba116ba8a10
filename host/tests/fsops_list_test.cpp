/*
 * Checks folder listing, recursive scanning and timestamp conversion against real files in a
 * scratch folder. The fixture builds one small tree, and the tests add junk files, links or a
 * locked folder to it before they call the listing functions. Scan results pass through a sorting
 * helper, so expectations do not depend on directory order. The tests tell three outcomes apart:
 * an error, a success without a value, and a list that may be empty.
 */
#include "lib/json.h"
#include "fsops/list.h"

#include <algorithm>

#include <fcntl.h>

#include <gtest/gtest.h>

#include "fs_fixture.h"
#include "i18n.h"

namespace {

using fstest::Scratch;
namespace fs = std::filesystem;

// Directory iteration has no fixed order, so the paths are sorted bytewise here; expected lists
// must be written in that same order.
std::vector<std::string> rels(const std::vector<fsops::ScanEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.rel);
    std::sort(out.begin(), out.end());
    return out;
}

// GoogleTest builds a new fixture for each test, so whatever a test adds to the tree is gone
// before the next one.
class FolderListing : public ::testing::Test {
protected:
    void SetUp() override {
        // The scan test compares an error text in English, so the locale must be set first.
        i18n::set_locale("en");
        fstest::write(s.path() / "Projekte" / "Alt" / "a.txt", "aa");
        fstest::write(s.path() / "Projekte" / "Neu" / "tief" / "b.txt", "b");
        fstest::write(s.path() / "Notiz.txt", "n");
    }
    Scratch s;
};

TEST(JunkNames, Junk) {
    const std::pair<const char*, bool> cases[] = {
        {"Thumbs.db", true},       {"THUMBS.DB", true},  {".DS_Store", true},   {"Desktop.ini", true},
        {"~$Bericht.docx", true},  {".~lock.Plan.ods#", true}, {".Plan.txt.drovanta-part", true},
        {".drovanta-part", true},  {".hidden", false},   {"~Bericht", false},   {"thumbs.db.bak", false},
    };
    // Case does not matter for "THUMBS.DB", but the whole name does: "thumbs.db.bak" stays. A lone
    // "~" is not enough either; "~$" is.
    for (const auto& [name, junk] : cases) EXPECT_EQ(fsops::is_junk(name), junk) << name;
}

TEST_F(FolderListing, ListDirLeavesOutJunkAndLinks) {
    for (const char* junk : {"Thumbs.db", "~$Bericht.docx", ".~lock.Plan.ods#", ".Plan.txt.drovanta-part"})
        fstest::write(s.path() / "box" / junk, "x");
    fstest::write(s.path() / "box" / ".hidden", "h");
    fs::create_symlink(s.path() / "Notiz.txt", s.path() / "box" / "filelink");
    fs::create_directory_symlink(s.path() / "Projekte", s.path() / "box" / "dirlink");
    // The folder now holds four junk files, two links and ".hidden"; only the last may remain,
    // since a leading dot alone is not junk.
    auto listed = fsops::list_dir(s.path() / "box");
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].name, ".hidden");
    EXPECT_EQ((*listed)[0].size, 1u);
    // 1.6e12 milliseconds lies in 2020, so a value given in seconds, about a thousand times
    // smaller, would fail.
    EXPECT_GT((*listed)[0].mtime_ms, 1'600'000'000'000u);

    EXPECT_FALSE(fsops::list_dir(s.path() / "missing").ok());
}

// A folder kept by its path and later swapped for a link (here: to a decoy outside) is not
// listed through the link, wherever on the path the link stands.
TEST_F(FolderListing, ListDirFollowsNoLinkOnTheWay) {
    fstest::write(s.path() / "decoy" / "inner" / "decoy-only.txt", "DECOY");
    fs::create_directory_symlink(s.path() / "decoy", s.path() / "Projekte" / "swapped");
    // The third path would name the real "Projekte/Alt" if ".." were removed textually; ELOOP
    // shows that the link is met first.
    const fs::path cases[] = {
        s.path() / "Projekte" / "swapped",
        s.path() / "Projekte" / "swapped" / "inner",
        s.path() / "Projekte" / "swapped" / ".." / "Alt",
    };
    for (const auto& path : cases) {
        auto listed = fsops::list_dir(path);
        ASSERT_FALSE(listed.ok()) << path;
        EXPECT_EQ(listed.error().code, ELOOP) << path;
        std::vector<fsops::ScanEntry> out;
        EXPECT_FALSE(fsops::walk(path, "", 5, 0, out).ok()) << path;
        EXPECT_TRUE(out.empty()) << path;
    }
    // The same folder reached without a link can be listed, so the refusals above come from the
    // link.
    EXPECT_TRUE(fsops::list_dir(s.path() / "decoy" / "inner").ok());
}

TEST_F(FolderListing, ScanRelAndDepth) {
    struct Case {
        std::optional<std::string> rel;
        std::optional<std::uint32_t> depth;
        std::vector<std::string> expected;
    };
    // Outer slashes are dropped, and "///" means the top folder. Depths 0 and 1 both give the
    // direct children; 2 adds one level, and no depth means the whole tree. A file or a missing
    // name as start gives an empty list.
    const Case cases[] = {
        {"/Projekte/Alt/", std::nullopt, {"Projekte/Alt/a.txt"}},
        {"Projekte/./Alt", std::nullopt, {"Projekte/./Alt/a.txt"}},  // accepted; rel kept as given
        {"///", 1, {"Notiz.txt", "Projekte"}},
        {std::nullopt, 0, {"Notiz.txt", "Projekte"}},
        {std::nullopt, 2, {"Notiz.txt", "Projekte", "Projekte/Alt", "Projekte/Neu"}},
        {std::nullopt, std::nullopt,
         {"Notiz.txt", "Projekte", "Projekte/Alt", "Projekte/Alt/a.txt", "Projekte/Neu", "Projekte/Neu/tief",
          "Projekte/Neu/tief/b.txt"}},
        {"Notiz.txt", std::nullopt, {}},
        {"Fehlt", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        auto r = fsops::scan(s.path(), c.rel, c.depth);
        ASSERT_TRUE(r.ok()) << c.rel.value_or("<none>");
        ASSERT_TRUE(r->has_value());
        EXPECT_EQ(rels(**r), c.expected) << c.rel.value_or("<none>") << " depth " << c.depth.value_or(99);
    }
    auto bad = fsops::scan(s.path(), "a/../b", std::nullopt);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().text, "Invalid path.");
    // A top that is not a folder is a success without a value, unlike the empty list for a missing
    // subfolder.
    auto none = fsops::scan(s.path() / "Notiz.txt", std::nullopt, std::nullopt);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
}

TEST_F(FolderListing, ScanEntriesAndUnreadableFolders) {
    fs::create_directory_symlink(s.path() / "Projekte", s.path() / "link");
    fs::create_directories(s.path() / "Zu");
    fstest::write(s.path() / "Zu" / "innen.txt", "i");
    ::chmod((s.path() / "Zu").c_str(), 0);
    // The mode is restored before the first assertion, because a failing ASSERT leaves the
    // function at once.
    auto r = fsops::scan(s.path(), std::nullopt, std::nullopt);
    ::chmod((s.path() / "Zu").c_str(), 0700);
    ASSERT_TRUE(r.ok());
    auto names = rels(**r);
    EXPECT_EQ(std::count(names.begin(), names.end(), "link"), 0);
    // The locked folder itself is still listed, and its unreadable content does not fail the scan.
    EXPECT_EQ(std::count(names.begin(), names.end(), "Zu"), 1);
    if (::geteuid() != 0)  // root reads the folder regardless of its mode
        EXPECT_EQ(std::count(names.begin(), names.end(), "Zu/innen.txt"), 0);
    for (const auto& e : **r) {
        cmd::Json j = e;
        EXPECT_FALSE(j.contains("cloud"));
        EXPECT_FALSE(j.contains("hidden"));
        if (e.rel == "Projekte/Alt/a.txt") EXPECT_EQ(j["size"], 2);
    }
    cmd::Json file = fsops::ScanEntry{"x", false, 3, 4, 5};
    EXPECT_EQ(file, cmd::Json::parse(R"({"rel":"x","kind":"file","size":3,"mtimeMs":4,"birthtimeMs":5})"));
}

TEST(Stamps, MillisAndStampOf) {
    // 1 s and 999,999,999 ns make 1999.999999 ms, cut to 1999 and not rounded. Times before 1970
    // and missing times give 0, and a product too large for 64 bits stops at the maximum.
    EXPECT_EQ(fsops::millis(timespec{1, 999'999'999}), 1999u);
    EXPECT_EQ(fsops::millis(timespec{-5, 0}), 0u);
    EXPECT_EQ(fsops::millis(std::nullopt), 0u);
    EXPECT_EQ(fsops::millis(timespec{INT64_MAX, 0}), UINT64_MAX);
    Scratch s;
    fstest::write(s.path() / "f", "12345");
    auto st = fsops::stamp_of(s.path() / "f");
    ASSERT_TRUE(st.ok());
    EXPECT_EQ(st->size, 5u);
    auto dir = fsops::stamp_of(s.path());
    ASSERT_TRUE(dir.ok());
    // A folder reports size 0, whatever size the file system gives it.
    EXPECT_EQ(dir->size, 0u);
    cmd::Json j = fsops::Stamp{7, 8};
    // This compares the dumped text, so the order of the keys counts too.
    EXPECT_EQ(j.dump(), R"({"size":7,"mtimeMs":8})");
}

}  // namespace
