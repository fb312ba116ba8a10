// Listing, items, root status, name search and the index-backed scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/json.h"
#include "index/pool.h"
#include "index_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace index = drovanta_projects::index;
using testing_support::indexed;
using testing_support::layout_of;
using testing_support::mkdirs;
using testing_support::names;
using testing_support::ScratchDir;
using testing_support::touch;

// Sets access and modification time to the same whole second, with no nanoseconds, so two files
// given one value tie exactly. A failing ASSERT_EQ in a helper returns from the helper only; the
// calling test goes on and is marked as failed.
void set_mtime(const fs::path& p, time_t seconds) {
    struct timespec t[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
}

class IndexListing : public ::testing::Test {
protected:
    void SetUp() override {
        // Eight files and three folders make the 11 entries that the paging test counts. The digit
        // runs (a1, a01, a2, a10) and the mixed-case extension tell natural, case-blind ordering
        // apart from plain byte order.
        for (const char* n : {"a1", "a01", "a10", "a2", "b", "a.doc", "c.DOC", "d.pdf"}) touch(dir / "f" / n);
        for (const char* n : {"zeta", "Alpha", "beta"}) mkdirs(dir / "f" / n);
        // Size and time disagree here: "big" is the largest but the oldest, and the two empty
        // files tie on both, so a sort by the wrong key or an unstable tie shows up.
        touch(dir / "s" / "small", "1");
        touch(dir / "s" / "big", "1234");
        touch(dir / "s" / "same1");
        touch(dir / "s" / "same2");
        set_mtime(dir / "s" / "small", 2000);
        set_mtime(dir / "s" / "big", 1000);
        set_mtime(dir / "s" / "same1", 1500);
        set_mtime(dir / "s" / "same2", 1500);
        // Built last, after the files exist and their times are set, since the first build reads
        // the tree as it stands then.
        idx = indexed(layout_of({{"root:p", dir.path().string()}}));
    }
    // The limit of 100 is above the size of any folder here. A listing that fails comes back as an
    // empty vector, just like an empty folder, so misses are tested on idx->list directly.
    std::vector<std::string> list(const std::string& rel, index::SortKey key, bool desc = false) {
        return names(idx->list("root:p", rel, key, desc, 0, 100));
    }
    ScratchDir dir;
    std::shared_ptr<index::FileIndex> idx;
};

TEST_F(IndexListing, OrdersFoldersFirstInEachOrder) {
    using K = index::SortKey;
    // "a.doc" precedes "a01" because '.' sorts before the digits. a01 and a1 hold the same number,
    // so the raw names decide; a2 precedes a10 because 2 is less than 10.
    EXPECT_EQ(list("f", K::name),
              (std::vector<std::string>{"Alpha", "beta", "zeta", "a.doc", "a01", "a1", "a2", "a10", "b", "c.DOC", "d.pdf"}));
    // Descending order turns each group around but keeps folders ahead of files.
    EXPECT_EQ(list("f", K::name, true),
              (std::vector<std::string>{"zeta", "beta", "Alpha", "d.pdf", "c.DOC", "b", "a10", "a2", "a1", "a01", "a.doc"}));
    // Files without an extension come first, then by extension without regard to case: compared by
    // bytes, "DOC" would put c.DOC ahead of a.doc.
    EXPECT_EQ(list("f", K::type), (std::vector<std::string>{"Alpha", "beta", "zeta", "a01", "a1", "a2", "a10", "b",
                                                            "a.doc", "c.DOC", "d.pdf"}));
    EXPECT_EQ(list("s", K::modified), (std::vector<std::string>{"big", "same1", "same2", "small"}));
    // The tie at 1500 turns around as well: descending gives same2 before same1, so the name
    // tie-break follows the direction.
    EXPECT_EQ(list("s", K::modified, true), (std::vector<std::string>{"small", "same2", "same1", "big"}));
    EXPECT_EQ(list("s", K::size), (std::vector<std::string>{"same1", "same2", "small", "big"}));
    EXPECT_EQ(list("/f//", K::name), list("f", K::name));
}

TEST_F(IndexListing, PagesWindowsAndMisses) {
    // Offset 3 skips exactly the three folders, so the window starts at the first file. The total
    // counts the whole folder, not the window.
    auto page = idx->list("root:p", "f", index::SortKey::name, false, 3, 2);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->total, 11u);
    EXPECT_EQ(page->offset, 3u);
    EXPECT_EQ(names(page), (std::vector<std::string>{"a.doc", "a01"}));
    EXPECT_EQ(page->items[0].rel, "f/a.doc");
    EXPECT_EQ(page->items[0].root_id, "root:p");
    // An offset past the end is no failure: it is reported back unchanged, with the real total and
    // no items.
    auto beyond = idx->list("root:p", "f", index::SortKey::name, false, 50, 10);
    EXPECT_EQ(beyond->total, 11u);
    EXPECT_EQ(beyond->offset, 50u);
    EXPECT_TRUE(beyond->items.empty());
    // A limit of 0 is a way to ask for the total alone.
    auto total_only = idx->list("root:p", "f", index::SortKey::name, false, 0, 0);
    EXPECT_EQ(total_only->total, 11u);
    EXPECT_TRUE(total_only->items.empty());
    // 11 entries less the 5 skipped leave 6. Adding offset and limit in 64 bits would wrap to 4,
    // an end before the start, so the window must be cut without that sum.
    auto huge = idx->list("root:p", "f", index::SortKey::name, false, 5, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(huge->items.size(), 6u);
    // An unknown root, a file and a missing path give no page at all, which callers can tell from
    // the empty page of a folder without entries.
    EXPECT_FALSE(idx->list("root:nope", "", index::SortKey::name, false, 0, 10));
    EXPECT_FALSE(idx->list("root:p", "f/a1", index::SortKey::name, false, 0, 10));
    EXPECT_FALSE(idx->list("root:p", "missing", index::SortKey::name, false, 0, 10));
    // Paths carry the stored spelling even when asked in another case.
    auto alpha = idx->list("root:p", "F/ALPHA", index::SortKey::name, false, 0, 10);
    ASSERT_TRUE(alpha);
    auto item = idx->stat("root:p", "F/A.DOC");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->rel, "f/a.doc");
    EXPECT_FALSE(item->folder);
    // Only a folder carries a count; for a file it is absent rather than 0.
    EXPECT_FALSE(item->count);
    cmd::Json j = *idx->stat("root:p", "f");
    EXPECT_EQ(j["kind"], "folder");
    EXPECT_EQ(j["count"], 11);
    // For a plain folder these two keys are left out of the JSON altogether, not written as false.
    EXPECT_FALSE(j.contains("cloud"));
    EXPECT_FALSE(j.contains("hidden"));
}

TEST_F(IndexListing, CachedOrdersAreNotUsedAfterTheTreeChanged) {
    // This first call matters: it gives the index a chance to keep the size order of "s", which
    // the change below must then make stale.
    EXPECT_EQ(list("s", index::SortKey::size).size(), 4u);
    touch(dir / "s" / "later");
    // The file is on disk before the index is told of its path. It is empty like same1 and same2,
    // so the name decides and "later" comes first.
    idx->touch_paths({(dir / "s" / "later").string()});
    EXPECT_EQ(list("s", index::SortKey::size).front(), "later");
    // 48 distinct listings: the cache is emptied on the way and answers stay right.
    for (const char* folder : {"", "f", "s", "f/Alpha", "f/beta", "f/zeta"})
        for (auto key : {index::SortKey::name, index::SortKey::modified, index::SortKey::size, index::SortKey::type})
            for (bool desc : {false, true}) ASSERT_TRUE(idx->list("root:p", folder, key, desc, 0, 10));
    EXPECT_EQ(list("s", index::SortKey::size).size(), 5u);
}

TEST(IndexItems, StatsAnswerOnePerPathAndNullsForAnUnknownRoot) {
    ScratchDir dir;
    touch(dir / "a.txt");
    auto idx = indexed(layout_of({{"root:p", dir.path().string()}}));
    // The empty path means the root folder itself, so it gets an answer. Results keep the order of
    // the paths asked for, with an empty slot for the missing b.txt.
    auto many = idx->stats("root:p", {"a.txt", "b.txt", ""});
    ASSERT_EQ(many.size(), 3u);
    EXPECT_TRUE(many[0]);
    EXPECT_FALSE(many[1]);
    EXPECT_TRUE(many[2]);
    // The result still has one entry per path, so a caller may pair paths and answers by position
    // without checking the root first.
    auto unknown = idx->stats("root:x", {"a", "b", "c"});
    EXPECT_EQ(unknown.size(), 3u);
    EXPECT_TRUE(std::none_of(unknown.begin(), unknown.end(), [](const auto& i) { return i.has_value(); }));
}

TEST(IndexStatus, CountsBelowEachRootAndSortsByRootId) {
    ScratchDir dir;
    touch(dir / "one.txt");
    // "proj" is a root of its own inside root:z, so its two files are counted under both roots: 3
    // files for root:z and 2 for root:a.
    touch(dir / "proj" / "two.txt");
    touch(dir / "proj" / "sub" / "three.txt");
    auto layout = layout_of({{"root:z", dir.path().string()},
                             {"root:a", (dir / "proj").string()},
                             {"root:later", (dir / "notyet").string()}});
    auto idx = indexed(layout);
    auto status = idx->status();
    // The root whose folder does not exist is still reported, as ready with zero files. The roots
    // were given as z, a, later, so the order here comes from sorting by id.
    ASSERT_EQ(status.size(), 3u);
    EXPECT_EQ(status[0].root_id, "root:a");
    EXPECT_EQ(status[0].files, 2u);
    EXPECT_EQ(status[0].folders, 1u);
    EXPECT_EQ(status[0].path, (dir / "proj").string());
    EXPECT_EQ(status[1].root_id, "root:later");
    EXPECT_EQ(status[1].files, 0u);
    EXPECT_EQ(status[2].root_id, "root:z");
    EXPECT_EQ(status[2].files, 3u);
    // The folders are proj and proj/sub; a root does not count its own folder.
    EXPECT_EQ(status[2].folders, 2u);
    for (const auto& s : status) {
        EXPECT_TRUE(s.ready);
        EXPECT_FALSE(s.building);
    }
}

class IndexNameSearch : public ::testing::Test {
protected:
    void SetUp() override {
        // plxaxn and pxlxaxn hold p, l, a, n in order but never side by side, so "plan" reaches
        // them by the fuzzy pass only.
        for (const char* n : {"plan.pdf", "bauplan.pdf", "2024_plan.pdf", "Straße.pdf", "arger.txt", "plxaxn.doc",
                              "pxlxaxn.doc"})
            touch(dir / "docs" / n);
        mkdirs(dir / "docs" / "planung");
        touch(dir / "inner" / "plan-inner.txt");
        touch(dir / "other" / "plans.pdf");
        // root:docs covers the whole scratch folder, not its "docs" subfolder, hence expected
        // values such as "root:docs:docs/plan.pdf". root:inner lies inside it, so one file is
        // reachable through two roots.
        layout = layout_of({{"root:docs", dir.path().string()}, {"root:inner", (dir / "inner").string()}});
        idx = indexed(layout);
    }
    std::vector<std::string> rels(const index::Hits& h) {
        std::vector<std::string> out;
        for (const auto& i : h.items) out.push_back(i.root_id + ":" + i.rel);
        return out;
    }
    // The default limit is above the number of entries in the tree, so a test that leaves it out
    // sees strong and weak hits together.
    index::Hits find(std::string_view q, std::size_t limit = 100, index::SearchScope scope = {}) {
        return idx->search(q, scope, limit);
    }
    ScratchDir dir;
    places::Shared layout;
    std::shared_ptr<index::FileIndex> idx;
};

TEST_F(IndexNameSearch, FoldedQueriesFindAccentedAndUnaccentedNames) {
    EXPECT_EQ(rels(find("strasse")), std::vector<std::string>{"root:docs:docs/Straße.pdf"});
    EXPECT_EQ(rels(find("Ärger")), std::vector<std::string>{"root:docs:docs/arger.txt"});
    // The space splits the query into two words, and one of them is not enough: plan.pdf holds
    // "pdf" but not "strasse" and stays out.
    EXPECT_EQ(rels(find("STRASSE PDF")), std::vector<std::string>{"root:docs:docs/Straße.pdf"});
}

TEST_F(IndexNameSearch, RanksWholeNamesPrefixesWordStartsAndInnerMatches) {
    auto hits = find("plan");
    // Strong hits first: prefix matches (shorter names first), the word start, then inside words.
    auto r = rels(hits);
    // Must stop the test when short: the next check builds a range up to r.begin() + 6.
    ASSERT_GE(r.size(), 6u);
    // Among the prefix matches the name length decides, whatever the kind of entry: planung has 7
    // characters, plan.pdf 8, plans.pdf 9 and plan-inner.txt 14.
    EXPECT_EQ(std::vector<std::string>(r.begin(), r.begin() + 6),
              (std::vector<std::string>{"root:docs:docs/planung", "root:docs:docs/plan.pdf", "root:docs:other/plans.pdf",
                                        "root:inner:plan-inner.txt", "root:docs:docs/2024_plan.pdf",
                                        "root:docs:docs/bauplan.pdf"}));
    // Fuzzy hits follow when there is room; the file inside the nested root is answered once.
    EXPECT_EQ(hits.total, r.size());
    EXPECT_EQ(std::count(r.begin(), r.end(), "root:inner:plan-inner.txt"), 1);
    // In plxaxn the p and l are adjacent, which scores 1 + 2 + 1 + 1 = 5; in pxlxaxn no two
    // matched letters touch, which gives 4.
    EXPECT_EQ(r[6], "root:docs:docs/plxaxn.doc");
    EXPECT_EQ(r[7], "root:docs:docs/pxlxaxn.doc");
}

TEST_F(IndexNameSearch, WeakHitsOnlyFillTheRoomThatStrongHitsLeave) {
    // Six strong hits fill a limit of 1, so the two fuzzy names are neither returned nor counted:
    // the total is 6, not 8.
    auto one = find("plan", 1);
    EXPECT_EQ(one.total, 6u);  // the strong matches only
    EXPECT_EQ(rels(one), std::vector<std::string>{"root:docs:docs/planung"});
    auto weak = find("plxn", 1);  // no substring match anywhere: the best fuzzy one, all counted
    EXPECT_EQ(weak.total, 2u);
    EXPECT_EQ(rels(weak), std::vector<std::string>{"root:docs:docs/plxaxn.doc"});
    // With room for both fuzzy hits, the total and the number of items agree again.
    auto fuzzy_only = find("plxn", 10);
    EXPECT_EQ(rels(fuzzy_only).front(), "root:docs:docs/plxaxn.doc");
    EXPECT_EQ(fuzzy_only.total, fuzzy_only.items.size());
    // Two characters: substring matches only.
    EXPECT_EQ(find("pn", 10).total, 0u);
    // A query of blanks holds no words. It gives no hits and reports no time spent.
    EXPECT_EQ(find("   ").total, 0u);
    EXPECT_EQ(find("   ").micros, 0u);
    // Unlike a listing, a search with limit 0 does not give the total: it answers 0.
    EXPECT_EQ(find("plan", 0).total, 0u);
}

TEST_F(IndexNameSearch, ScopesRestrictRootsFoldersAndKinds) {
    index::SearchScope only_inner;
    // The unknown id in the list is passed over and does not spoil the search of the known one.
    only_inner.roots = {"root:inner", "root:unknown"};
    EXPECT_EQ(rels(find("plan", 100, only_inner)), std::vector<std::string>{"root:inner:plan-inner.txt"});

    index::SearchScope below;
    below.root_id = "root:docs";
    below.rel = "docs/planung";
    EXPECT_EQ(find("planung", 100, below).total, 0u);  // never the folder where it starts
    below.rel = "docs";
    auto in_docs = rels(find("plan.pdf", 100, below));
    // The dot does not split words, so "plan.pdf" is one term, and it equals the whole name of the
    // first hit.
    EXPECT_EQ(in_docs.front(), "root:docs:docs/plan.pdf");
    EXPECT_TRUE(std::none_of(in_docs.begin(), in_docs.end(),
                             [](const std::string& r) { return r.find("other/") != std::string::npos; }));
    below.rel = "docs/plan.pdf";  // a file: no hits
    EXPECT_EQ(find("plan", 100, below).total, 0u);

    index::SearchScope folders;
    folders.kind = "folder";
    EXPECT_EQ(rels(find("plan", 100, folders)), std::vector<std::string>{"root:docs:docs/planung"});
    // A kind other than the two known words filters nothing, so the total equals that of an
    // unscoped search.
    folders.kind = "anything";
    EXPECT_EQ(find("plan", 100, folders).total, find("plan").total);
    index::SearchScope files;
    files.kind = "file";
    auto only_files = rels(find("plan", 100, files));
    EXPECT_EQ(std::count(only_files.begin(), only_files.end(), "root:docs:docs/planung"), 0);
    // planung is the only folder among the hits, so the search for files gives exactly one fewer.
    EXPECT_EQ(only_files.size() + 1, rels(find("plan")).size());
}

TEST(IndexSearch, EqualScoresInTwoPlacesComeInPlaceOrder) {
    ScratchDir a, b;
    touch(a / "x" / "report.txt");
    touch(b / "y" / "report.txt");
    // The roots are given with b first, so neither the order in the layout nor the creation order
    // settles the tie.
    auto idx = indexed(layout_of({{"root:b", b.path().string()}, {"root:a", a.path().string()}}));
    auto hits = idx->search("report", {}, 10);
    ASSERT_EQ(hits.items.size(), 2u);
    // Both names are equal, hence the scores too, and the place with the lower path comes first.
    // The scratch paths are only known at run time, so the expected root is worked out here.
    bool a_first = a.path().string() < b.path().string();
    EXPECT_EQ(hits.items[0].root_id, a_first ? "root:a" : "root:b");
}

// Scores each of the 40 × 1010 = 40,400 names directly as a reference, then compares the index's
// total and its best 50 with it.
TEST(IndexSearch, LargeTreesSearchedInPiecesAgreeWithScoringEveryName) {
    ScratchDir dir;
    std::vector<std::string> all;
    for (int d = 0; d < 40; ++d)
        for (int f = 0; f < 1010; ++f) {
            // For d = 5 and f = 100 this gives "n3_plan5_100.txt": 100 % 97 is 3, and 100 is not
            // divisible by 3. Every third name has "_pln" instead, so "pln" is a substring of some
            // names and only a fuzzy match in others.
            std::string name = "n" + std::to_string(f % 97) + (f % 3 ? "_plan" : "_pln") + std::to_string(d) + "_" +
                               std::to_string(f) + ".txt";
            touch(dir / ("d" + std::to_string(d)) / name);
            all.push_back(name);
        }
    auto idx = indexed(layout_of({{"root:p", dir.path().string()}}));
    // Broad, fuzzy, selective and missing words: the prefilter must never hide a match.
    for (const char* q : {"plan", "pln", "n5 plan", "pl2", "n96_pln39", "39_1009", "qqq", "plan zzz"}) {
        std::vector<std::string> terms;
        std::string f = index::fold(q);
        // Splits at spaces and skips empty pieces: "n5 plan" gives "n5" from 0 to 2, then "plan"
        // from 3 to the end.
        for (std::size_t i = 0; i < f.size();) {
            auto j = f.find(' ', i);
            if (j == std::string::npos) j = f.size();
            if (j > i) terms.push_back(f.substr(i, j - i));
            i = j + 1;
        }
        // The same threshold as the search's own: three characters besides spaces, so "pl2" just
        // qualifies. With another value here the reference would count different weak hits.
        bool fuzzy = std::count_if(f.begin(), f.end(), [](char c) { return c != ' '; }) >= 3;
        std::vector<std::uint32_t> strong, weak;
        for (const auto& n : all) {
            auto s = index::score(index::fold(n), terms, fuzzy);
            // 200 separates the two classes: a fuzzy sum stops at 150, while a substring match in
            // these short names scores higher than 200. Zero is no match.
            if (s >= 200)
                strong.push_back(s);
            else if (s > 0)
                weak.push_back(s);
        }
        std::sort(strong.rbegin(), strong.rend());
        std::sort(weak.rbegin(), weak.rend());
        std::vector<std::uint32_t> expected = strong;
        std::size_t limit = 50;
        std::uint64_t total = strong.size();
        // Weak scores join both the list and the total only when strong ones leave room. For
        // "pln", 337 names in each of 40 folders match strongly, so the total is 13,480 and no
        // weak hit counts.
        if (strong.size() < limit) {
            expected.insert(expected.end(), weak.begin(), weak.end());
            total += weak.size();
        }
        if (expected.size() > limit) expected.resize(limit);
        auto hits = idx->search(q, {}, limit);
        std::vector<std::uint32_t> got;
        // Compares scores rather than names: many names tie, and the reference does not know the
        // place and slot that break ties in the index.
        for (const auto& it : hits.items) got.push_back(index::score(index::fold(it.name), terms, fuzzy));
        EXPECT_EQ(hits.total, total) << q;
        EXPECT_EQ(got, expected) << q;
    }
    // Names read by a refresh are searched too.
    touch(dir / "d7" / "Quittung Zürich.pdf");
    // Reads only the folder d7 again. The single root gives a layout whose first place is the one
    // that holds the tree.
    idx->refresh_place(idx->layout()->places.front().id, std::vector<std::string>{"d7"});
    auto late = idx->search("quittung zurich", {}, 10);
    ASSERT_EQ(late.items.size(), 1u);
    EXPECT_EQ(late.items.front().rel, "d7/Quittung Zürich.pdf");
}

// On a large tree nearly every name holds the bytes of a short query in order: the fuzzy pass
// still counts them all and answers the best, wherever it lies.
TEST(IndexSearch, FuzzyMatchesAreCountedAndRankedOverTheWholeTree) {
    ScratchDir dir;
    constexpr int kNames = 70000;
    // Each name, such as "x12_y_z.txt", holds x, y and z apart, so it scores 1 + 1 + 1 = 3. The
    // one extra name, with x and y adjacent, scores 4 and must rise above 70,000 ties.
    for (int f = 0; f < kNames; ++f) touch(dir / ("d" + std::to_string(f % 10)) / ("x" + std::to_string(f) + "_y_z.txt"));
    touch(dir / "d3" / "xy_z.txt");  // "xy" adjacent: the best fuzzy score
    auto idx = indexed(layout_of({{"root:p", dir.path().string()}}));
    auto hits = idx->search("xyz", {}, 10);
    EXPECT_EQ(hits.total, kNames + 1u);
    ASSERT_EQ(hits.items.size(), 10u);
    EXPECT_EQ(hits.items.front().rel, "d3/xy_z.txt");
}

// The rebuild that reads a tree large enough for the prefilter runs at the lowest priority; the
// searches after it must not: their workers run at the priority of the thread that made the index.
TEST(IndexSearch, WorkersKeepThePriorityOfTheIndexNotOfItsRebuild) {
    ScratchDir dir;
    for (int f = 0; f < 17000; ++f) touch(dir / ("d" + std::to_string(f % 20)) / ("plan_" + std::to_string(f) + ".txt"));
    auto idx = indexed(layout_of({{"root:p", dir.path().string()}}));
    // A search runs before the threads are examined, so that its workers are there to be found.
    EXPECT_EQ(idx->search("plan_1", {}, 10).items.size(), 10u);
    // On Linux the nice value belongs to a thread, so the thread id is passed to read this
    // thread's own value.
    const int own = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    int workers = 0;
    // Linux keeps one folder per thread here, named after its thread id, which is what getpriority
    // takes below.
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // The kernel keeps at most 15 characters of a thread name, and this one has exactly 15. A
        // longer name would be cut and would not match here.
        if (name != "drovanta-search") continue;
        ++workers;
        EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(std::stoi(task.path().filename().string()))), own);
    }
    // With a single search thread there need be no worker, so finding none is accepted then.
    if (index::search_threads() > 1) EXPECT_GT(workers, 0);
}

TEST(IndexScan, AnswersFromTheTreeOnlyWhenItCanBeTrusted) {
    ScratchDir dir;
    touch(dir / "a" / "b" / "c.txt");
    touch(dir / "a" / "top.txt");
    touch(dir / "node_modules" / "m" / "x.js");
    auto layout = layout_of({{"root:p", dir.path().string()}});
    auto idx = indexed(layout);
    auto yes = [](std::string_view) { return true; };
    auto no = [](std::string_view) { return false; };
    // Reads through the optional without checking it, so it may only be given a scan that
    // succeeded.
    auto rels = [](const std::optional<std::vector<fsops::ScanEntry>>& s) {
        std::vector<std::string> out;
        for (const auto& e : *s) out.push_back(e.rel);
        return out;
    };
    auto whole = idx->scan("root:p", "", std::nullopt, yes);
    ASSERT_TRUE(whole);
    // A folder comes right before what lies below it. The excluded node_modules is listed itself,
    // but nothing beneath it.
    EXPECT_EQ(rels(whole), (std::vector<std::string>{"a", "a/b", "a/b/c.txt", "a/top.txt", "node_modules"}));
    EXPECT_EQ(rels(idx->scan("root:p", "/a/", 1, yes)), (std::vector<std::string>{"a/b", "a/top.txt"}));
    // A depth of 0 acts like 1: the direct children, not an empty answer.
    EXPECT_EQ(rels(idx->scan("root:p", "a", 0, yes)), rels(idx->scan("root:p", "a", 1, yes)));
    // When the callback says no, the whole scan gives no answer rather than a partial list. An
    // empty list would read as an empty folder.
    EXPECT_FALSE(idx->scan("root:p", "", std::nullopt, no));
    EXPECT_FALSE(idx->scan("root:p", "a/top.txt", std::nullopt, yes));
    EXPECT_FALSE(idx->scan("root:x", "", std::nullopt, yes));

    // An excluded folder opened for browsing is read one level and listed, but its files stay
    // out of the full-text list.
    EXPECT_TRUE(idx->open_dir("root:p", "node_modules"));
    // True means that this call read the folder. A second call has nothing to read, nor does "a",
    // which the build had already read.
    EXPECT_FALSE(idx->open_dir("root:p", "node_modules"));
    EXPECT_FALSE(idx->open_dir("root:p", "a"));
    EXPECT_EQ(names(idx->list("root:p", "node_modules", index::SortKey::name, false, 0, 10)), std::vector<std::string>{"m"});
    EXPECT_TRUE(idx->open_dir("root:p", "node_modules/m"));
    EXPECT_TRUE(idx->stat("root:p", "node_modules/m/x.js"));
    // The filter accepts everything, so it is the exclusion that keeps x.js out, although the
    // index knows that file by now.
    auto files = idx->local_files([](std::string_view, std::uint64_t) { return true; });
    std::vector<std::string> listed;
    for (const auto& f : files) listed.push_back(f.rel);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"a/b/c.txt", "a/top.txt"}));
}

TEST(IndexOwner, TheLongestPrefixOwnsADocument) {
    ScratchDir dir;
    mkdirs(dir / "a" / "b");
    auto layout = layout_of({{"root:outer", dir.path().string()},
                             {"root:a", (dir / "a").string()},
                             {"root:b", (dir / "a" / "b").string()}});
    auto idx = index::FileIndex::create(std::nullopt);
    idx->set_layout(layout);
    idx->wait_builds();
    const std::string place = layout->places.front().id;
    // All three roots contain this path; the deepest one wins, and the returned path is relative
    // to it.
    EXPECT_EQ(idx->owner_of(place, "a/b/c", {}), (std::pair<std::string, std::string>{"root:b", "c"}));
    // The folder where root:b starts is not owned by root:b but by the next root outwards, as its
    // child "b".
    EXPECT_EQ(idx->owner_of(place, "a/b", {}), (std::pair<std::string, std::string>{"root:a", "b"}));
    // A non-empty list limits which roots may own the path, so the deeper roots are passed over.
    EXPECT_EQ(idx->owner_of(place, "a/b/c", {"root:outer"}), (std::pair<std::string, std::string>{"root:outer", "a/b/c"}));
    // The top folder of the place has nothing above it that could own it, so there is no owner, as
    // for an unknown place.
    EXPECT_FALSE(idx->owner_of(place, "", {}));
    EXPECT_FALSE(idx->owner_of("/nowhere", "a", {}));
}

}  // namespace
