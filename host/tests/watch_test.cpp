// Folder watching: placing paths, batches as changes per root, sweeps, the network test, and
// the watchers over real inotify watches.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include "fake_app.h"
#include "index_fixture.h"
#include "watch/watch.h"

namespace {

namespace fs = std::filesystem;
namespace index = drovanta_projects::index;
using testing_support::eventually;
using testing_support::indexed;
using testing_support::layout_of;
using testing_support::mkdirs;
using testing_support::names;
using testing_support::ScratchDir;
using testing_support::touch;
using watch::Change;
using watch::Msg;

// Records "files-changed" payloads under a lock of its own, for threads that emit meanwhile.
class EventApp : public testing_support::FakeApp {
public:
    void emit(std::string_view event, const cmd::Json& payload) override {
        std::lock_guard g(lock_);
        events_.emplace_back(std::string(event), payload);
    }
    // Returns a copy, so callers can loop over it without the lock while other threads go on
    // emitting.
    std::vector<cmd::Json> changed() {
        std::lock_guard g(lock_);
        std::vector<cmd::Json> out;
        for (const auto& [e, p] : events_)
            if (e == "files-changed") out.push_back(p);
        return out;
    }
    // Whether some "files-changed" payload holds {rootId, rel}.
    bool saw(const std::string& root, const cmd::Json& rel) {
        // Each payload is an array of changes. A null rel stands for the whole root and an empty
        // one for the root folder itself. The lock is taken inside changed(); taking it here as
        // well would deadlock, since std::mutex is not recursive.
        for (const auto& p : changed())
            for (const auto& c : p)
                if (c["rootId"] == root && c["rel"] == rel) return true;
        return false;
    }
    // Called between two steps, so that a later saw() cannot be satisfied by an event of the
    // earlier step.
    void clear() {
        std::lock_guard g(lock_);
        events_.clear();
    }

private:
    std::mutex lock_;
    std::vector<std::pair<std::string, cmd::Json>> events_;
};

Msg path_msg(const fs::path& p) { return {Msg::Kind::path, p.string()}; }

TEST(WatchLocate, PlacesPathsAndDropsJunk) {
    std::vector<places::Place> ps{{"/p", "/data/p", {"root:p"}}, {"/q", "/data/q", {"root:q"}}};
    auto l = watch::locate("/data/q/a/b.txt", ps);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->first->id, "/q");
    EXPECT_EQ(l->second, "a/b.txt");
    // The place's own folder has the empty relative path.
    EXPECT_EQ(watch::locate("/data/p", ps)->second, "");
    EXPECT_FALSE(watch::locate("/data/p/.x.json.drovanta-part", ps));
    EXPECT_FALSE(watch::locate("/data/p/Thumbs.db", ps));
    // A shared prefix is not enough: /data/pq starts with /data/p but does not lie in it.
    EXPECT_FALSE(watch::locate("/data/pq/x", ps));
    // Dots are not resolved. A path with ".." belongs to no place, even if it would end up in one.
    EXPECT_FALSE(watch::locate("/data/p/../q/x", ps));
}

class WatchBatches : public ::testing::Test {
protected:
    void SetUp() override {
        touch(dir / "top.txt");
        // Forty folders, because the limit tests need at least 33 different ones under one root.
        for (int i = 0; i < 40; ++i) mkdirs(dir / "proj" / ("f" + std::to_string(i)));
        mkdirs(dir / "proj" / "sub");
        // The three roots are nested, so one path can change several of them, each with its own
        // relative path.
        layout = layout_of({{"root:place", dir.path().string()},
                            {"root:proj", (dir / "proj").string()},
                            {"root:deep", (dir / "proj" / "sub").string()}});
        idx = indexed(layout);
        place = layout->places.front().id;
    }
    std::vector<Change> run(const std::vector<Msg>& batch) { return watch::process(batch, *layout, *idx).changes; }
    // The number grows when the place is rebuilt and stays when single folders are re-read, which
    // is how the tests tell the two apart.
    std::uint64_t generation() { return idx->list("root:place", "", index::SortKey::name, false, 0, 0)->generation; }

    ScratchDir dir;
    places::Shared layout;
    std::shared_ptr<index::FileIndex> idx;
    std::string place;
};

TEST_F(WatchBatches, NotificationsBecomeChangedFoldersPerRoot) {
    const std::string null = "<null>";
    auto as_text = [&](const std::vector<Change>& cs) {
        std::vector<std::string> out;
        for (const auto& c : cs) out.push_back(c.root_id + "=" + c.rel.value_or(null));
        return out;
    };
    // A path stands for its parent folder, named once for each root that contains it. The two
    // files in proj/f1 give one "proj/f1" for root:place and one "f1" for root:proj. If the path
    // is a root's own folder, or lies above it, the whole root changes: for proj, root:place gets
    // its top folder, while root:proj and root:deep get null. Partial files give nothing.
    struct Case {
        std::vector<fs::path> paths;
        std::vector<std::string> changes;
    } cases[] = {
        {{dir / "top.txt"}, {"root:place="}},
        {{dir.path()}, {"root:deep=<null>", "root:place=<null>", "root:proj=<null>"}},
        {{dir / "proj"}, {"root:deep=<null>", "root:place=", "root:proj=<null>"}},
        {{dir / "proj" / "f1" / "x.txt", dir / "proj" / "f1" / "y.txt"}, {"root:place=proj/f1", "root:proj=f1"}},
        {{dir / "proj" / "sub" / "n.txt"}, {"root:deep=", "root:place=proj/sub", "root:proj=sub"}},
        {{dir / "proj" / ".a.drovanta-part"}, {}},
    };
    for (const auto& c : cases) {
        std::vector<Msg> batch;
        for (const auto& p : c.paths) batch.push_back(path_msg(p));
        EXPECT_EQ(as_text(run(batch)), c.changes) << c.paths.front();
        // A batch may start builds in the background; they end before the next case begins.
        idx->wait_builds();
    }
}

TEST_F(WatchBatches, ManyFoldersOfOneRootBecomeOneChangeOfTheWholeRoot) {
    std::vector<Msg> batch;
    for (int i = 0; i < 32; ++i) batch.push_back(path_msg(dir / "proj" / ("f" + std::to_string(i)) / "x"));
    auto changes = run(batch);
    std::vector<std::string> proj;
    for (const auto& c : changes)
        if (c.root_id == "root:proj") proj.push_back(*c.rel);
    // 32 folders of one root are still named one by one, in sorted order.
    ASSERT_EQ(proj.size(), 32u);
    EXPECT_TRUE(std::is_sorted(proj.begin(), proj.end()));
    // The 33rd folder tips the count. Both root:proj and root:place contain all 33, so each is
    // reduced to a single change without a path.
    batch.push_back(path_msg(dir / "proj" / "f39" / "x"));
    changes = run(batch);
    EXPECT_NE(std::find(changes.begin(), changes.end(), Change{"root:proj", std::nullopt}), changes.end());
    EXPECT_NE(std::find(changes.begin(), changes.end(), Change{"root:place", std::nullopt}), changes.end());
}

TEST_F(WatchBatches, ARescanReplacesTheFolderRecordsOfItsPlace) {
    std::vector<Msg> batch{path_msg(dir / "proj" / "f1" / "x"), {Msg::Kind::rescan, place}, path_msg(dir / "top.txt")};
    auto r = watch::process(batch, *layout, *idx);
    // Neither proj/f1, sent before the rescan, nor the top folder, sent after it, appears beside
    // the whole roots. The order is part of the comparison: the roots come as the layout was
    // given, not sorted by id as in the path batches above.
    EXPECT_EQ(r.changes, (std::vector<Change>{{"root:place", std::nullopt}, {"root:proj", std::nullopt},
                                              {"root:deep", std::nullopt}}));
    idx->wait_builds();
}

TEST_F(WatchBatches, FloodsAskForASweepAndTooManyFoldersForARebuild) {
    std::vector<Msg> batch;
    // All 1000 paths lie in the same folder: a flood is counted in messages, not in folders.
    for (int i = 0; i < 1000; ++i) batch.push_back(path_msg(dir / "proj" / "f1" / ("x" + std::to_string(i))));
    auto r = watch::process(batch, *layout, *idx);
    EXPECT_EQ(r.flood, std::vector<std::string>{place});
    // With a rescan of the place in the same batch, no sweep is asked for on top.
    batch.push_back({Msg::Kind::rescan, place});
    EXPECT_TRUE(watch::process(batch, *layout, *idx).flood.empty());
    idx->wait_builds();

    // 5000 folders are re-read one by one; one more rebuilds the place instead.
    auto g0 = generation();
    std::vector<Msg> folders;
    // None of these folders exists on the disk. Each path names a different one, so 5000 messages
    // make 5000 folders to re-read.
    for (int i = 0; i < 5000; ++i) folders.push_back(path_msg(dir / ("gone" + std::to_string(i)) / "x"));
    watch::process(folders, *layout, *idx);
    idx->wait_builds();
    EXPECT_EQ(generation(), g0);
    folders.push_back(path_msg(dir / "gone-last" / "x"));
    watch::process(folders, *layout, *idx);
    idx->wait_builds();
    EXPECT_EQ(generation(), g0 + 1);
}

TEST(WatchChanges, SweptFoldersMapToTheRootsTheyLieIn) {
    auto layout = std::make_shared<places::Layout>();
    layout->places.push_back({"/p", "/data/p", {"root:p", "root:ab"}});
    // A role holds the place, the root's path within it and its full path. Here root:ab starts at
    // a/b inside the place that root:p covers from the top.
    layout->roles["root:p"] = {"/p", "", "/data/p"};
    layout->roles["root:ab"] = {"/p", "a/b", "/data/p/a/b"};
    // The list is unsorted and holds a/b/c twice; each root gets its folders once and sorted. For
    // root:ab, a/b becomes "" and a/b/c becomes "c". Its parent a is not reported, and a/bc only
    // shares letters with a/b.
    auto changes = watch::changes_for_dirs(*layout, "/p", {"a/b/c", "a/b", "a/bc", "a", "a/b/c"});
    EXPECT_EQ(changes, (std::vector<Change>{{"root:p", "a"}, {"root:p", "a/b"}, {"root:p", "a/b/c"},
                                            {"root:p", "a/bc"}, {"root:ab", ""}, {"root:ab", "c"}}));
    std::vector<std::string> many;
    // 33 folders exceed the limit of 32 in both roots, as in a batch of notifications.
    for (int i = 0; i < 33; ++i) many.push_back("a/b/" + std::to_string(i));
    changes = watch::changes_for_dirs(*layout, "/p", many);
    EXPECT_EQ(changes, (std::vector<Change>{{"root:p", std::nullopt}, {"root:ab", std::nullopt}}));
    EXPECT_TRUE(watch::changes_for_dirs(*layout, "/nowhere", many).empty());
}

TEST(WatchNetwork, ReadsTheFileSystemTypeOfTheLongestMountPoint) {
    // Lines in the form of /proc/self/mountinfo: the mount point is the fifth field and the type
    // follows the lone dash. A carriage return at the end, an escaped space (\040) and a line
    // without the dash must all be coped with.
    const std::string table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "30 22 0:40 / /mnt/nas rw - nfs4 nas:/export rw\r\n"
        "31 30 0:41 / /mnt/nas/local rw - ext4 /dev/sdb1 rw\n"
        "32 22 0:42 / /home/u/ssh rw - fuse.sshfs host: rw\n"
        "33 22 0:43 / /media/fuse rw - fuse x rw\n"
        "34 22 0:44 / /media/blk rw - fuseblk /dev/sdc rw\n"
        "35 22 0:45 / /media/My\\040Share rw - cifs //srv/s rw\n"
        "broken line without separator\n";
    // The longest matching mount point decides: /mnt/nas/local/x is local although it lies below
    // an NFS mount. /mnt/nasx is not below /mnt/nas and falls back to the ext4 root. Plain fuse
    // and fuseblk count as local, fuse.sshfs as network.
    const std::pair<const char*, bool> cases[] = {
        {"/mnt/nas/projects", true}, {"/mnt/nas/local/x", false}, {"/home/u/ssh", true},  {"/media/fuse/a", false},
        {"/media/blk/a", false},     {"/media/My Share/a", true}, {"/home/u/docs", false}, {"/mnt/nasx", false},
    };
    for (const auto& [path, network] : cases) EXPECT_EQ(watch::is_network_in(table, path), network) << path;
    EXPECT_FALSE(watch::is_network_in("", "/x"));
}

TEST(WatchSweep, ReportsFoldersWhoseTimeMovedEitherWay) {
    ScratchDir dir;
    mkdirs(dir / "a");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "a").c_str(), &st), 0);
    // Taken from the folder itself and not from the clock, so the equal case is exact.
    auto now = fsops::millis(st.st_mtim);
    EXPECT_FALSE(watch::sweep_check(dir.path().string(), "a", now));
    EXPECT_EQ(watch::sweep_check(dir.path().string(), "a", now + 5000), now);
    // A stored time later than the one on the disk counts as well, so the comparison is for any
    // difference, not for newer. The answer is the disk's time in both cases.
    EXPECT_EQ(watch::sweep_check(dir.path().string(), "a", now - 5000), now);
    // A folder that is gone gives no time and is not reported here.
    EXPECT_FALSE(watch::sweep_check(dir.path().string(), "missing", 1));
}

// ---------------------------------------------------------------------------------------------
// The service over real watches

class WatchLive : public ::testing::Test {
protected:
    void SetUp() override {
        touch(dir / "place" / "docs" / "a.txt");
        layout = layout_of({{"root:p", (dir / "place").string()}});
        idx = indexed(layout);
        place = layout->places.front().id;
    }
    // Builds still reading the folder must end before the scratch folder is destroyed with the
    // fixture.
    void TearDown() override { idx->wait_builds(); }
    std::shared_ptr<watch::Watchers> started(watch::Watchers::Timing timing = {}) {
        auto w = std::make_shared<watch::Watchers>(timing);
        // The callback holds the index that idx points to at this moment. A test that wants
        // another index must assign idx before calling started().
        auto source = idx;
        // A false result means the start succeeded.
        EXPECT_FALSE(w->start([source] { return source; }));
        w->set(layout);
        return w;
    }
    // Asks the index and not the disk, so true means that the change has arrived in the tree.
    bool listed(const std::string& rel, const std::string& name) {
        auto n = names(idx->list("root:p", rel, index::SortKey::name, false, 0, 100));
        return std::find(n.begin(), n.end(), name) != n.end();
    }

    EventApp app;
    ScratchDir dir;
    places::Shared layout;
    std::shared_ptr<index::FileIndex> idx;
    std::string place;
};

TEST_F(WatchLive, ChangesOnTheDiskReachTheIndexAndTheInterface) {
    auto w = started();
    ASSERT_TRUE(w->watching(place));
    touch(dir / "place" / "docs" / "new.txt");
    ASSERT_TRUE(eventually([&] { return app.saw("root:p", "docs"); }));
    // Checked without waiting: by the time the event goes out, the index must already hold the new
    // file, since the interface may list the folder at once.
    EXPECT_TRUE(listed("docs", "new.txt"));

    app.clear();
    fs::rename(dir / "place" / "docs" / "new.txt", dir / "place" / "docs" / "renamed.txt");
    ASSERT_TRUE(eventually([&] { return listed("docs", "renamed.txt") && !listed("docs", "new.txt"); }));
    ASSERT_TRUE(eventually([&] { return app.saw("root:p", "docs"); }));

    // Folders made later are watched too.
    mkdirs(dir / "place" / "docs" / "later");
    // The new folder has to be in the index before a file is made in it, so that the next event
    // can be put down to that file alone.
    ASSERT_TRUE(eventually([&] { return listed("docs", "later"); }));
    app.clear();
    touch(dir / "place" / "docs" / "later" / "deep.txt");
    ASSERT_TRUE(eventually([&] { return app.saw("root:p", "docs/later"); }));
    EXPECT_TRUE(listed("docs/later", "deep.txt"));

    fs::remove(dir / "place" / "docs" / "renamed.txt");
    ASSERT_TRUE(eventually([&] { return !listed("docs", "renamed.txt"); }));

    // Reading a file sends nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The pause before this lets the events of the removal arrive first; otherwise they would be
    // blamed on the read below.
    app.clear();
    testing_support::slurp(dir / "place" / "docs" / "a.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_TRUE(app.changed().empty());
}

TEST_F(WatchLive, AFileWrittenWithoutPauseDoesNotHoldBackOtherChanges) {
    auto w = started();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        int fd = ::open((dir / "place" / "busy.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // One byte every 100 ms keeps notifications coming, so a batch that waited for silence
        // alone would stay open until the writer stops.
        while (!stop) {
            (void)!::write(fd, "x", 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::close(fd);
    });
    // Gives the writer time to open a batch before the other change joins it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    touch(dir / "place" / "docs" / "meanwhile.txt");
    // The batch closes at the latest 2 s after it opened, although the quiet window never comes.
    bool seen = eventually([&] { return app.saw("root:p", "docs"); }, 3500);
    // The result is only stored until the writer is joined. A fatal check before that would leave
    // the function with a joinable thread, and its destructor would end the program.
    stop = true;
    writer.join();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(listed("docs", "meanwhile.txt"));
}

TEST_F(WatchLive, NothingIsWatchedBeforeTheStart) {
    watch::Watchers w;
    w.focus();  // nothing to send to: no effect
    w.set(layout);
    EXPECT_FALSE(w.watching(place));
    EXPECT_TRUE(w.revalidate().empty());
    // The place is known from set() alone, so it has a health record before any watch exists, with
    // nothing marked as failed.
    auto h = w.health(place);
    ASSERT_TRUE(h);
    EXPECT_FALSE(h->network);
    EXPECT_FALSE(h->failed);
    EXPECT_FALSE(w.watching("/unknown"));
}

TEST_F(WatchLive, AMissingPlaceFolderIsWatchedFromAboveUntilItAppears) {
    auto missing = layout_of({{"root:p", (dir / "place").string()}, {"root:later", (dir / "later" / "x").string()}});
    // The index learns of both places before the watchers do, so events for the second one find it
    // there.
    idx->set_layout(missing);
    idx->wait_builds();
    auto w = std::make_shared<watch::Watchers>();
    auto source = idx;
    ASSERT_FALSE(w->start([source] { return source; }));
    w->set(missing);
    std::string later;
    // Ids are given by the layout, so the second place is found by the end of its path.
    for (const auto& p : missing->places)
        if (p.path.ends_with("/x")) later = p.id;
    ASSERT_FALSE(later.empty());
    EXPECT_FALSE(w->watching(later));
    // Makes two levels at once, so the wait from above has to get past "later" to reach "x".
    mkdirs(dir / "later" / "x");
    ASSERT_TRUE(eventually([&] { return app.saw("root:later", nullptr); }));
    // Not waited for: the place's own watch must stand when the change of the whole root is
    // announced.
    EXPECT_TRUE(w->watching(later));
}

// A place folder deleted and made again, or moved away and back, is watched again: changes
// in it reach the index and the interface, and the raw notifications are kept for diagnostics.
TEST_F(WatchLive, AWatchLostWithItsFolderIsMadeAgain) {
    auto w = started();
    ASSERT_TRUE(w->watching(place));
    const fs::path folder = dir / "place";
    struct Case {
        const char* how;
        std::function<void()> lose;
    } cases[] = {
        {"deleted and made again", [&] { fs::remove_all(folder); std::this_thread::sleep_for(std::chrono::milliseconds(500)); mkdirs(folder); }},
        {"moved away and back", [&] { fs::rename(folder, dir / "away"); std::this_thread::sleep_for(std::chrono::milliseconds(500)); fs::rename(dir / "away", folder); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        c.lose();
        // Right after the loss watching() may still answer for the old watch. The change of the
        // whole root is therefore required too.
        ASSERT_TRUE(eventually([&] { return w->watching(place) && app.saw("root:p", nullptr); }, 5000));
        idx->wait_builds();
        app.clear();
        // The folder moved away and back still holds after-0.txt from the first case, so only a
        // new name proves that a new change came through.
        const std::string name = "after-" + std::to_string(n++) + ".txt";
        touch(folder / name);
        ASSERT_TRUE(eventually([&] { return app.saw("root:p", ""); }, 5000));
        EXPECT_TRUE(eventually([&] { return listed("", name); }));
    }
    auto raw = w->recent_events();
    // The deletion leaves IN_DELETE_SELF in the record and the move IN_MOVE_SELF, both sent for
    // the watched folder itself.
    EXPECT_TRUE(std::any_of(raw.begin(), raw.end(), [](const watch::RawEvent& e) { return e.mask & IN_DELETE_SELF; }));
    EXPECT_TRUE(std::any_of(raw.begin(), raw.end(), [](const watch::RawEvent& e) { return e.mask & IN_MOVE_SELF; }));
}

TEST(WatchRing, KeepsTheMostRecentEventsOldestFirst) {
    watch::EventRing ring;
    // The mask serves as a running number. Three events more than fit push out 0, 1 and 2, so the
    // oldest left is 3 and the newest kSize + 2.
    for (std::size_t i = 0; i < watch::EventRing::kSize + 3; ++i) ring.add({{}, "p", static_cast<std::uint32_t>(i), {}});
    auto got = ring.recent();
    ASSERT_EQ(got.size(), watch::EventRing::kSize);
    EXPECT_EQ(got.front().mask, 3u);
    EXPECT_EQ(got.back().mask, watch::EventRing::kSize + 2);
}

TEST_F(WatchLive, ASweepThatFindsOldUnreportedChangesStopsTrustingTheWatch) {
    // A change no watch saw (made before the start), its folder's time a minute old.
    touch(dir / "place" / "docs" / "unseen.txt");
    struct timespec t[2];
    t[0].tv_sec = t[1].tv_sec = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) - 60;
    t[0].tv_nsec = t[1].tv_nsec = 0;
    // Must follow the touch, since creating the file moves the folder's time to now.
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "place" / "docs").c_str(), t, 0), 0);
    auto w = started();
    ASSERT_TRUE(w->watching(place));
    // The index was built in SetUp, before the file was made, and starting the watch does not
    // catch up on it.
    EXPECT_FALSE(listed("docs", "unseen.txt"));

    w->sweep(place);
    // The sweep has done its work when it returns: the event and the index are checked without
    // waiting. An old change that no notification announced shows the watch to be unreliable, so
    // the place no longer counts as watched and its health says failed.
    EXPECT_TRUE(app.saw("root:p", "docs"));
    EXPECT_TRUE(listed("docs", "unseen.txt"));
    EXPECT_FALSE(w->watching(place));
    EXPECT_TRUE(w->health(place)->failed);
    EXPECT_TRUE(w->health(place)->swept_at);
    // The stored times are in line with the disk now.
    app.clear();
    w->sweep(place);
    EXPECT_TRUE(app.changed().empty());
}

TEST_F(WatchLive, ASweepOfAnUnchangedPlaceKeepsTrustingTheWatch) {
    auto w = started();
    touch(dir / "place" / "docs" / "b.txt");
    ASSERT_TRUE(eventually([&] { return listed("docs", "b.txt"); }));
    // Leaves time for events still on their way, which would otherwise arrive after the clear and
    // look like findings of the sweep.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    app.clear();
    w->sweep(place);
    EXPECT_TRUE(app.changed().empty());
    EXPECT_TRUE(w->watching(place));
    // Focus queues a sweep of every place not swept in the last 120 s: this one was just swept.
    auto swept = w->health(place)->swept_at;
    w->queue_sweeps({}, true);
    EXPECT_EQ(w->health(place)->swept_at, swept);
}

}  // namespace

// Two folders, each holding a file, trade places in a loop under a watched place: the tree
// follows the disk a moment later, so a folder may stand in it before its listing does. A scan
// answered from the tree names a file of one of them, or is left to the disk; it is never an
// empty list.
TEST_F(WatchLive, AScanOfAFolderBeingSwappedIsNeverAnsweredWithAnEmptyList) {
    touch(dir / "place" / "A" / "eins.txt");
    touch(dir / "place" / "B" / "zwei.txt");
    // The index from SetUp does not know A and B. The new one has to be in place before started()
    // takes its copy.
    idx = indexed(layout);
    auto w = started();
    ASSERT_TRUE(w->watching(place));
    auto watched = [&](std::string_view p) { return w->watching(std::string(p)); };
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        const std::string a = (dir / "place" / "A").string(), b = (dir / "place" / "B").string();
        for (int i = 0; i < 20000 && !stop; ++i) {
            // RENAME_EXCHANGE swaps the two names in one step, so neither folder is ever missing
            // and each holds one file at every moment. An empty answer can therefore never be the
            // truth. A failed call is not counted.
            if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
            if (i % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    int empty = 0, from_tree = 0, calls = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until && calls < 5000000) {
        ++calls;
        for (const char* rel : {"A", "B"}) {
            auto answer = idx->scan("root:p", rel, std::nullopt, watched);
            // No answer means the scan is left to the disk, which is allowed at any time.
            if (!answer) continue;
            ++from_tree;
            if (answer->empty()) ++empty;
        }
    }
    stop = true;
    swapper.join();
    // Without enough swaps the zero below would prove nothing, for instance where the file system
    // cannot exchange names.
    EXPECT_GT(swaps.load(), 100);
    EXPECT_EQ(empty, 0) << from_tree << " answers from the tree of " << 2 * calls;
}
