// Building, rebuilding and refreshing trees from the disk; added files; folder stamps.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <set>

#include <sys/stat.h>
#include <utime.h>

#include "index_fixture.h"
#include "watch/watch.h"

namespace {

namespace fs = std::filesystem;
namespace index = drovanta_projects::index;
using testing_support::indexed;
using testing_support::layout_of;
using testing_support::mkdirs;
using testing_support::names;
using testing_support::ScratchDir;
using testing_support::touch;

// Every place-relative path of a tree's live nodes, "/" appended to folders.
std::set<std::string> paths_of(const index::Tree& t) {
    std::set<std::string> out;
    for (std::uint32_t s = 1; s < t.slots(); ++s)
        if (t.node(s).live()) out.insert(t.rel_from(s, 0) + (t.node(s).is_dir() ? "/" : ""));
    return out;
}

TEST(IndexBuild, ReadsTheWholeTreeInParallelWithTheSameResultAsOneWalk) {
    ScratchDir dir;
    std::set<std::string> expected;
    // Wide and deep enough for the seeding to stop early and the workers to share the jobs.
    for (int a = 0; a < 12; ++a)
        for (int b = 0; b < 5; ++b) {
            std::string rel = "d" + std::to_string(a) + "/e" + std::to_string(b);
            expected.insert("d" + std::to_string(a) + "/");
            expected.insert(rel + "/");
            expected.insert(rel + "/deep/");
            for (int f = 0; f < 3; ++f) {
                touch(dir / rel / "deep" / ("f" + std::to_string(f) + ".txt"), "x");
                expected.insert(rel + "/deep/f" + std::to_string(f) + ".txt");
            }
        }
    touch(dir / "top.txt");
    expected.insert("top.txt");
    std::atomic<std::uint64_t> progress{0};
    auto built = index::build_counted(dir.path(), {}, nullptr, progress);
    ASSERT_TRUE(built);
    EXPECT_EQ(paths_of(*built), expected);
    EXPECT_EQ(progress.load(), 12u * 5 * 3 + 1);
    // Every folder's children are in name order.
    for (std::uint32_t s = 0; s < built->slots(); ++s) {
        auto kids = built->children(s);
        for (std::size_t i = 1; i < kids.size(); ++i) EXPECT_LT(index::by_name(*built, kids[i - 1], kids[i]), 0);
    }
    // The walk workers count the bytes of the names they find as adding them one by one does:
    // the search starts with a term's rarest byte by these counts.
    for (unsigned byte = 0; byte < 256; ++byte) {
        std::uint64_t holding = 0;
        for (std::uint32_t s = 1; s < built->slots(); ++s)
            holding += built->folded(s).find(static_cast<char>(byte)) != std::string_view::npos;
        EXPECT_EQ(built->names_with(static_cast<unsigned char>(byte)), holding) << byte;
    }
    // The place folder carries its own time, so that a sweep finds it unchanged.
    struct stat st {};
    ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);
    EXPECT_EQ(built->node(0).mtime, fsops::millis(st.st_mtim));
}

// Workers that run out of jobs take over folders still waiting in another walk: one large
// job among small ones is read by all of them, with every entry under its own parent.
TEST(IndexBuild, ALargeJobIsSharedWithWorkersThatRanOutOfJobs) {
    ScratchDir dir;
    std::set<std::string> expected;
    for (int a = 0; a < 20; ++a) {
        const std::string small = "Klein " + std::to_string(a);
        touch(dir / small / "a.txt");
        expected.insert(small + "/");
        expected.insert(small + "/a.txt");
    }
    for (int a = 0; a < 40; ++a)
        for (int b = 0; b < 12; ++b) {
            const std::string mid = "Groß/Teil " + std::to_string(a), leaf = mid + "/Stück " + std::to_string(b);
            touch(dir / leaf / "Plan.pdf");
            touch(dir / leaf / ("Nr " + std::to_string(b) + ".txt"));
            expected.insert(mid + "/");
            expected.insert(leaf + "/");
            expected.insert(leaf + "/Plan.pdf");
            expected.insert(leaf + "/Nr " + std::to_string(b) + ".txt");
        }
    expected.insert("Groß/");
    for (int round = 0; round < 3; ++round) {
        std::atomic<std::uint64_t> progress{0};
        auto built = index::build_counted(dir.path(), {}, nullptr, progress);
        ASSERT_TRUE(built);
        EXPECT_EQ(paths_of(*built), expected);
        EXPECT_EQ(progress.load(), 20u + 40 * 12 * 2);
        for (std::uint32_t s = 0; s < built->slots(); ++s) {
            auto kids = built->children(s);
            for (std::size_t i = 1; i < kids.size(); ++i) EXPECT_LT(index::by_name(*built, kids[i - 1], kids[i]), 0);
            for (std::uint32_t k : kids) EXPECT_EQ(built->node(k).parent, s);
        }
    }
}

// A walk keeps the folders on its way down open to open their sub-folders in them: a chain
// deeper than it keeps open, with a second folder beside every step, is read whole, and the
// names it stores (as edits of their folded keys, made on the workers) come back as on disk.
TEST(IndexBuild, ReadsFoldersDeeperThanItKeepsOpen) {
    ScratchDir dir;
    std::set<std::string> expected;
    std::string rel;
    for (int level = 0; level < 90; ++level) {
        const std::string here = rel.empty() ? "" : rel + "/";
        touch(dir / here / ("Ärger Nr " + std::to_string(level) + ".PDF"));
        touch(dir / here / "Seite" / "Blatt.txt");
        expected.insert(here + "Ärger Nr " + std::to_string(level) + ".PDF");
        expected.insert(here + "Seite/");
        expected.insert(here + "Seite/Blatt.txt");
        rel = here + "K";
        expected.insert(rel + "/");
    }
    mkdirs(dir / rel);
    fs::create_directory_symlink(dir.path(), dir / "K" / "K" / "K" / "K" / "Zurück");
    std::atomic<std::uint64_t> progress{0};
    auto built = index::build_counted(dir.path(), {}, nullptr, progress);
    ASSERT_TRUE(built);
    const std::set<std::string> found = paths_of(*built);
    std::vector<std::string> missing, extra;
    std::set_difference(expected.begin(), expected.end(), found.begin(), found.end(), std::back_inserter(missing));
    std::set_difference(found.begin(), found.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    EXPECT_EQ(missing, std::vector<std::string>{});
    EXPECT_EQ(extra, std::vector<std::string>{});
    EXPECT_EQ(progress.load(), 90u * 2);
}

TEST(IndexBuild, ExcludedFoldersAndPlaceholdersAreListedButNotRead) {
    ScratchDir dir;
    touch(dir / "node_modules" / "pkg" / "index.js");
    touch(dir / ".git" / "HEAD");
    touch(dir / "cloud" / "far.txt");
    touch(dir / "docs" / "a.txt");
    auto reader = [](const fs::path& p, const struct stat&) -> std::uint32_t {
        return p.filename() == "cloud" ? 0x40000u : 0u;
    };
    std::atomic<std::uint64_t> progress{0};
    auto built = index::build_counted(dir.path(), reader, nullptr, progress);
    ASSERT_TRUE(built);
    EXPECT_EQ(paths_of(*built), (std::set<std::string>{".git/", "cloud/", "docs/", "docs/a.txt", "node_modules/"}));
    EXPECT_EQ(built->node(*built->find_from(0, ".git")).state, 1);
    EXPECT_EQ(built->node(*built->find_from(0, "cloud")).state, 0);
}

TEST(IndexBuild, APlaceFolderThatCannotBeListedFailsTheBuild) {
    ScratchDir dir;
    std::atomic<std::uint64_t> progress{0};
    EXPECT_FALSE(index::build_counted((dir / "missing").string(), {}, nullptr, progress));
}

TEST(IndexBuild, WorkerCountsFollowTheProcessors) {
    const std::pair<unsigned, unsigned> cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 3}, {8, 4}, {16, 4}, {0, 2}};
    for (auto [n, w] : cases) EXPECT_EQ(index::build_workers(n), w) << n;
}

struct Recorder {
    std::mutex lock;
    std::vector<std::string> changes;
    std::vector<std::pair<std::string, std::vector<std::string>>> added;
    void attach(index::FileIndex& idx) {
        idx.on_change([this](const std::string& r) {
            std::lock_guard g(lock);
            changes.push_back(r);
        });
        idx.on_added([this](const std::string& r, const std::vector<std::string>& rels) {
            std::lock_guard g(lock);
            added.emplace_back(r, rels);
        });
    }
};

TEST(IndexRebuild, GenerationRisesAlsoWhenTheBuildFails) {
    ScratchDir dir;
    fs::path place = dir / "place";
    touch(place / "a.txt");
    auto layout = layout_of({{"root:p", place.string()}});
    auto idx = indexed(layout);
    auto before = idx->list("root:p", "", index::SortKey::name, false, 0, 10);
    ASSERT_TRUE(before);
    EXPECT_EQ(names(before), std::vector<std::string>{"a.txt"});

    fs::remove_all(place);
    const std::string place_id = layout->places.front().id;
    idx->refresh_place(place_id, std::nullopt);
    idx->wait_builds();
    auto after = idx->list("root:p", "", index::SortKey::name, false, 0, 10);
    // The failed build leaves a ready, empty tree whose generation moved on, so the cached
    // listing of the old tree is not served for it.
    ASSERT_TRUE(after);
    EXPECT_EQ(after->total, 0u);
    EXPECT_GT(after->generation, before->generation);
    auto status = idx->status();
    ASSERT_EQ(status.size(), 1u);
    EXPECT_TRUE(status[0].ready);
    EXPECT_FALSE(status[0].building);
}

TEST(IndexRebuild, ReportsFilesThatAppearedPerRootWithTheLongestPrefix) {
    ScratchDir dir;
    touch(dir / "old.txt");
    touch(dir / "inner" / "old.txt");
    auto layout = layout_of({{"root:outer", dir.path().string()}, {"root:inner", (dir / "inner").string()}});
    auto idx = index::FileIndex::create(std::nullopt);
    Recorder rec;
    rec.attach(*idx);
    idx->set_layout(layout);
    idx->wait_builds();
    EXPECT_TRUE(rec.added.empty());  // the first build has nothing to compare with

    touch(dir / "new.pdf");
    touch(dir / "inner" / "deep" / "new.docx");
    touch(dir / "tool.exe");
    touch(dir / "node_modules" / "x.js");
    fs::rename(dir / "old.txt", dir / "OLD.TXT");  // a change of case only is not new
    idx->refresh_place(layout->places.front().id, std::nullopt);
    idx->wait_builds();
    std::map<std::string, std::vector<std::string>> got(rec.added.begin(), rec.added.end());
    EXPECT_EQ(got, (std::map<std::string, std::vector<std::string>>{{"root:outer", {"new.pdf"}},
                                                                      {"root:inner", {"deep/new.docx"}}}));
    // A build announces its start through one root and its end through every root.
    EXPECT_NE(std::find(rec.changes.begin(), rec.changes.end(), "root:inner"), rec.changes.end());
    EXPECT_NE(std::find(rec.changes.begin(), rec.changes.end(), "root:outer"), rec.changes.end());
}

// Builds a tree from "path" entries (a trailing "/" makes a folder, "!" before it an excluded
// folder that is read), parents before their children, in slot order; children kept in order.
index::Tree tree_of(const std::vector<std::string>& entries) {
    index::Tree t = index::Tree::scoped("/place", nullptr);
    for (std::string e : entries) {
        const bool dir = e.ends_with('/');
        if (dir) e.pop_back();
        const bool excluded = e.ends_with('!');
        std::erase(e, '!');
        const auto cut = e.rfind('/');
        const std::string name = cut == std::string::npos ? e : e.substr(cut + 1);
        const std::uint32_t parent = cut == std::string::npos ? 0 : *t.find_from(0, e.substr(0, cut));
        const std::string folded = index::fold(name);
        index::Fresh f;
        f.name = name;
        f.folded = folded;
        f.parent = parent;
        f.is_dir = dir;
        f.state = excluded ? 3 : 0;
        t.add(f);
        t.sort_children(parent);
    }
    return t;
}

TEST(IndexAddedFiles, FilesAreNewByTheirFoldedPathAmongCountingFiles) {
    const index::Tree before = tree_of({"Docs/", "docs/", "Docs/Plan.pdf", "docs/Alt.txt", "Aus!/", "Aus!/x.txt",
                                        "War/", "War/Ordner/", "a007.txt", "Tool.exe"});
    const index::Tree now = tree_of({"DOCS/", "Aus/", "War/", "Neu/", "Neu/Tief/", "Neu/Tief/n.txt", "DOCS/plan.PDF",
                                     "DOCS/alt.txt", "Aus/x.txt", "War/Ordner", "a7.txt", "Tool.exe", "tool2.exe",
                                     "Zu!/", "Zu!/y.txt"});
    // Known: a change of case in folder or file, and a file of a second folder of the same key.
    // New: a file whose earlier self was not counted (in an excluded folder), a file that was a
    // folder, a number written otherwise, a new folder's file; never executables or files of
    // excluded folders. In slot order, cut at the limit.
    EXPECT_EQ(index::added_files(before, now, 10),
              (std::vector<std::string>{"Neu/Tief/n.txt", "Aus/x.txt", "War/Ordner", "a7.txt"}));
    EXPECT_EQ(index::added_files(before, now, 2), (std::vector<std::string>{"Neu/Tief/n.txt", "Aus/x.txt"}));
    EXPECT_TRUE(index::added_files(now, now, 10).empty());
}

// The added files as the plain rule gives them: every counting file of `now` whose folded
// place-relative path no counting file of `before` has, in slot order, at most `limit`.
std::vector<std::string> added_by_folded_paths(const index::Tree& before, const index::Tree& now, std::size_t limit) {
    auto counting = [](const index::Tree& t, std::uint32_t s) {
        const index::Node& n = t.node(s);
        return n.live() && !n.is_dir() && !(t.node(n.parent).state & 1) && !scope::executable(t.name(s));
    };
    std::set<std::string> known;
    for (std::uint32_t s = 1; s < before.slots(); ++s)
        if (counting(before, s)) known.insert(index::fold(before.rel_from(s, 0)));
    std::vector<std::string> out;
    for (std::uint32_t s = 1; s < now.slots() && out.size() < limit; ++s)
        if (counting(now, s) && !known.contains(index::fold(now.rel_from(s, 0)))) out.push_back(now.rel_from(s, 0));
    return out;
}

// Wide trees are matched by several workers, each taking whole subtrees: the answer is still
// the plain rule's, in slot order, across shares and below the levels matched first.
TEST(IndexAddedFiles, WideTreesGiveThePlainRulesAnswer) {
    std::vector<std::string> old_entries, new_entries;
    for (int i = 0; i < 40; ++i) {
        const std::string p = "P" + std::to_string(i), q = p + "/Q", r = q + "/R";
        // Every third subtree changes the case of its folders on the way down.
        const std::string np = i % 3 ? p : "p" + std::to_string(i), nq = np + "/q", nr = nq + (i % 3 ? "/R" : "/r");
        for (const auto& e : {p + "/", q + "/", r + "/", r + "/Docs/", r + "/Docs/Plan.pdf", r + "/Aus!/", r + "/Aus!/x.txt",
                              r + "/War/", r + "/War/Ordner/", r + "/a007.txt", r + "/Tool.exe"})
            old_entries.push_back(e);
        for (const auto& e : {np + "/", nq + "/", nr + "/", nr + "/DOCS/", nr + "/Aus/", nr + "/War/", nr + "/DOCS/plan.PDF",
                              nr + "/DOCS/neu " + std::to_string(i) + ".txt", nr + "/Aus/x.txt", nr + "/War/Ordner",
                              nr + "/a7.txt", nr + "/Tool.EXE", nr + "/Setup.Exe", nr + "/Zu!/", nr + "/Zu!/y.txt"})
            new_entries.push_back(e);
    }
    new_entries.push_back("Oben.txt");
    const index::Tree before = tree_of(old_entries), now = tree_of(new_entries);
    const auto expected = added_by_folded_paths(before, now, 5000);
    ASSERT_EQ(expected.size(), 40u * 4 + 1);
    EXPECT_EQ(index::added_files(before, now, 5000), expected);
    EXPECT_EQ(index::added_files(before, now, 7), added_by_folded_paths(before, now, 7));
    EXPECT_TRUE(index::added_files(now, now, 5000).empty());
}

TEST(IndexRefresh, FollowsChangesFolderByFolder) {
    ScratchDir dir;
    touch(dir / "a" / "keep.txt", "1");
    touch(dir / "a" / "old.txt");
    touch(dir / "gone" / "x" / "y.txt");
    touch(dir / "swap");
    auto layout = layout_of({{"root:p", dir.path().string()}, {"root:x", (dir / "gone" / "x").string()}});
    ScratchDir cache;
    auto idx = index::FileIndex::create(cache / "file-index.bin");
    Recorder rec;
    rec.attach(*idx);
    idx->set_layout(layout);
    idx->wait_builds();
    const std::string place = layout->places.front().id;
    auto gen = [&] { return idx->list("root:p", "", index::SortKey::name, false, 0, 0)->generation; };

    // Nothing changed: no generation, no dirty flag, nobody told.
    (void)idx->save_if_dirty();
    rec.changes.clear();
    std::uint64_t g0 = gen();
    idx->refresh_place(place, std::vector<std::string>{"a"});
    EXPECT_EQ(gen(), g0);
    EXPECT_FALSE(idx->dirty());
    EXPECT_TRUE(rec.changes.empty());

    // A rename re-lists the folder once and keeps the name order.
    fs::rename(dir / "a" / "old.txt", dir / "a" / "b10.txt");
    touch(dir / "a" / "b9.txt");
    touch(dir / "a" / "new" / "inside.txt");  // a new folder is read with its contents
    touch(dir / "a" / "new" / "deep" / "er" / "f.txt");
    touch(dir / "a" / "new" / ".hidden" / "h.txt");  // listed, but as an excluded folder not read
    idx->touch_paths({(dir / "a" / "b10.txt").string(), (dir / "a" / "b9.txt").string()});
    EXPECT_EQ(gen(), g0 + 1);
    EXPECT_EQ(names(idx->list("root:p", "a", index::SortKey::name, false, 0, 10)),
              (std::vector<std::string>{"new", "b9.txt", "b10.txt", "keep.txt"}));
    EXPECT_TRUE(idx->stat("root:p", "a/new/inside.txt"));
    EXPECT_TRUE(idx->stat("root:p", "a/new/deep/er/f.txt"));
    EXPECT_TRUE(idx->stat("root:p", "a/new/.hidden"));
    EXPECT_FALSE(idx->stat("root:p", "a/new/.hidden/h.txt"));
    EXPECT_EQ(names(idx->list("root:p", "a/new", index::SortKey::name, false, 0, 10)),
              (std::vector<std::string>{".hidden", "deep", "inside.txt"}));
    EXPECT_EQ(rec.changes, std::vector<std::string>{"root:p"});

    // A deleted folder refreshes its nearest existing ancestor; the root inside it is told.
    rec.changes.clear();
    fs::remove_all(dir / "gone");
    idx->refresh_place(place, std::vector<std::string>{"gone/x"});
    EXPECT_FALSE(idx->stat("root:p", "gone"));
    EXPECT_EQ(rec.changes, (std::vector<std::string>{"root:p", "root:x"}));

    // A file replaced by a folder of the same name.
    fs::remove(dir / "swap");
    touch(dir / "swap" / "in.txt");
    idx->refresh_place(place, std::vector<std::string>{""});
    auto swap = idx->stat("root:p", "swap");
    ASSERT_TRUE(swap);
    EXPECT_TRUE(swap->folder);
    EXPECT_TRUE(idx->stat("root:p", "swap/in.txt"));
    // The place folder itself is no folder to refresh for touch_paths.
    g0 = gen();
    idx->touch_paths({dir.path().string(), "/elsewhere/file"});
    EXPECT_EQ(gen(), g0);
}

TEST(IndexRefresh, APlaceholderThatBecomesAFolderIsReadOnTheNextRefresh) {
    ScratchDir dir;
    touch(dir / "cloud" / "far.txt");
    auto online = std::make_shared<std::atomic<bool>>(true);
    auto reader = [online](const fs::path& p, const struct stat&) -> std::uint32_t {
        return p.filename() == "cloud" && online->load() ? 0x40000u : 0u;
    };
    auto layout = layout_of({{"root:p", dir.path().string()}});
    auto idx = indexed(layout, std::nullopt, reader);
    EXPECT_FALSE(idx->stat("root:p", "cloud/far.txt"));
    online->store(false);
    idx->refresh_place(layout->places.front().id, std::vector<std::string>{""});
    EXPECT_TRUE(idx->stat("root:p", "cloud/far.txt"));
}

TEST(IndexStamps, RefreshedFoldersKeepStampsThatMatchTheDisk) {
    ScratchDir dir;
    touch(dir / "a" / "b" / "f.txt");
    touch(dir / ".hidden" / "h.txt");
    auto layout = layout_of({{"root:p", dir.path().string()}});
    auto idx = indexed(layout);
    const std::string place = layout->places.front().id;
    auto unchanged = [&] {
        auto stamps = idx->dir_stamps(place);
        if (!stamps) return false;
        for (const auto& [rel, mtime] : stamps->dirs)
            if (watch::sweep_check(stamps->base, rel, mtime)) return false;
        return true;
    };
    auto stamps = idx->dir_stamps(place);
    ASSERT_TRUE(stamps);
    std::vector<std::string> rels;
    for (const auto& [rel, m] : stamps->dirs) rels.push_back(rel);
    EXPECT_EQ(rels, (std::vector<std::string>{"", "a", "a/b"}));  // never the unread excluded folder
    EXPECT_TRUE(unchanged());

    // Changes inside a folder move its time; the refresh that follows them stores the new time,
    // so that a later sweep does not take them for changes the watch missed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    touch(dir / "a" / "b" / "g.txt");
    touch(dir / "top.txt");
    idx->refresh_place(place, std::vector<std::string>{"a/b", ""});
    EXPECT_TRUE(unchanged());

    idx->set_dir_mtimes(place, {{"a", 12345}, {"a/b/f.txt", 1}, {"nope", 2}});
    stamps = idx->dir_stamps(place);
    EXPECT_EQ(stamps->dirs[1], (std::pair<std::string, std::uint64_t>{"a", 12345}));
}

}  // namespace
