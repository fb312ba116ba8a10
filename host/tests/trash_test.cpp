/*
 * Checks the program's own index of deleted items and the desktop trash that holds the files. The
 * index tests write or load a JSON file through Trash and compare both the records in memory and
 * the exact text on disk. The desktop tests put files into the trash through os_trash or by hand,
 * then find, restore or purge them by original path, time in milliseconds and, where given, the
 * identity taken before deletion. They share one trash folder, so items must not be left there
 * under paths another test looks up. The last test reads the index through its command.
 */
#include "fsops/trash.h"

#include <ctime>

#include <gtest/gtest.h>

#include "fs_fixture.h"
#include "fsops/commands.h"
#include "fsops/paths.h"
#include "i18n.h"

namespace {

using fstest::Scratch;
namespace fs = std::filesystem;

TEST(TrashIndex, LoadSaveAndTake) {
    Scratch s;
    const fs::path file = s.path() / "trash-index.json";
    // The file does not exist yet; that counts as an empty index and not as an error.
    auto t = fsops::Trash::load(file);
    EXPECT_TRUE(t->members().empty());

    t->insert("t1", {"/r/a.txt", {}, 5, std::nullopt});
    t->insert("t2", {"/r/dir", {"m1", "m2"}, 6, fsops::ItemId{7, 8, 9}});
    // No save is called: insert itself has written the file. The comparison is exact to the byte,
    // so it also fixes the order of the fields, the three identity numbers joined by colons, and
    // that "item" is left out when there is no identity.
    EXPECT_EQ(fstest::read(file),
              R"({"t1":{"path":"/r/a.txt","members":[],"at":5},"t2":{"path":"/r/dir","members":["m1","m2"],"at":6,"item":"7:8:9"}})");
    // Inserting under a known key replaces the whole record, path and time included, and does not
    // merge the members.
    t->insert("t1", {"/r/b.txt", {"x"}, 9, std::nullopt});
    EXPECT_EQ(t->members()["t1"], std::vector<std::string>{"x"});

    // A second object reads the same file, so what follows proves the round trip through the disk.
    auto again = fsops::Trash::load(file);
    ASSERT_TRUE(again->get("t2"));
    EXPECT_EQ(again->get("t2")->item, (fsops::ItemId{7, 8, 9}));
    EXPECT_EQ(again->get("t1")->path, "/r/b.txt");

    // Taking an unknown key must not rewrite the file; the unchanged modification time shows it.
    auto before = fs::last_write_time(file);
    EXPECT_FALSE(again->take("nope"));
    EXPECT_EQ(fs::last_write_time(file), before);
    // A successful take is written out at once, which the fresh load on the next line confirms.
    EXPECT_TRUE(again->take("t1"));
    EXPECT_EQ(fsops::Trash::load(file)->members().count("t1"), 0u);
}

// A record that cannot be read is skipped and the others are kept; a text that is no JSON
// object keeps nothing.
TEST(TrashIndex, BadRecordsAreSkipped) {
    // kept and skipped count records, but a text that is not one whole JSON object counts as a
    // single skipped one. A missing or negative time, or one member that is not a string, costs
    // the whole record. Unknown fields and blanks after the object do no harm.
    struct Case {
        const char* text;
        std::size_t kept, skipped;
    } cases[] = {
        {R"({"a":{"path":"/x","members":[]},"b":{"path":"/y","members":[],"at":2}})", 1, 1},  // "at" missing
        {R"({"a":{"path":"/x","members":[],"at":-1},"b":{"path":"/y","members":[],"at":2}})", 1, 1},
        {R"({"a":{"path":"/x","members":[1],"at":1},"b":7})", 0, 2},
        {R"({"a":{"path":"/x","members":[],"at":1}} x)", 0, 1},  // something after the object
        {R"([])", 0, 1},
        {"{\"a\":{\"path\":\"/x\",\"members\":[],\"at\":1,\"other\":true}}\n ", 1, 0},
    };
    for (const auto& c : cases) {
        auto parsed = fsops::Trash::parse(c.text);
        EXPECT_EQ(parsed.map.size(), c.kept) << c.text;
        EXPECT_EQ(parsed.skipped, c.skipped) << c.text;
    }
}

// The damaged file is set aside under a time-stamped name and the readable records are written
// back, so that they survive this start and the next.
TEST(TrashIndex, ADamagedFileIsSetAsideAndTheReadableRecordsKept) {
    Scratch s;
    const fs::path file = s.path() / "trash-index.json";
    // The record "bad" lacks both "members" and "at", while the text as a whole is valid JSON.
    const std::string damaged = R"({"good":{"path":"/r/a","members":["m"],"at":5},"bad":{"path":"/r/b"}})";
    fstest::write(file, damaged);
    auto t = fsops::Trash::load(file);
    EXPECT_EQ(t->members(), (std::map<std::string, std::vector<std::string>>{{"good", {"m"}}}));
    // Loading alone has already rewritten the file with just the readable record.
    EXPECT_EQ(fstest::read(file), R"({"good":{"path":"/r/a","members":["m"],"at":5}})");
    std::vector<fs::path> aside;
    // Only the fixed prefix is compared, because the rest of the name depends on the time of the
    // run.
    for (const auto& e : fs::directory_iterator(s.path()))
        if (e.path().filename().native().starts_with("trash-index.json.verworfen-")) aside.push_back(e.path());
    // An assertion that ends the test, since the next line reads the first element.
    ASSERT_EQ(aside.size(), 1u);
    // The copy set aside keeps the original bytes, including the record that could not be read.
    EXPECT_EQ(fstest::read(aside[0]), damaged);

    // A second damaged file in the same second does not replace the first one set aside.
    fstest::write(file, damaged);
    EXPECT_EQ(fsops::Trash::load(file)->members().size(), 1u);
    std::size_t count = 0;
    // The comparison adds one for each match and zero otherwise.
    for (const auto& e : fs::directory_iterator(s.path()))
        count += e.path().filename().native().starts_with("trash-index.json.verworfen-");
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(fsops::Trash::load(file)->members().size(), 1u);  // and a clean file stays as it is
}

// The desktop trash in a per-user data folder of the test's own.
class DesktopTrash : public ::testing::Test {
protected:
    void SetUp() override {
        i18n::set_locale("en");
        auto home = fstest::trash_data_home();
        // GIO settles on its data folder once per process. If that has already happened, deletions
        // would land in a different trash from the one these tests look into, so they are skipped.
        if (!home) GTEST_SKIP() << "GIO settled on another data folder before this test";
        trash_ = *home / "Trash";
        // Each test gets a folder named after itself, so the original paths of one test never
        // match items another has left in the shared trash.
        dir_ = fstest::process_base() / ("t-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // Also runs when SetUp skipped the test; dir_ is then empty and nothing is removed. The error
    // code keeps a failed removal from throwing.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // An item in the trash written by hand, as another program would leave it.
    void plant(const std::string& trash_name, const fs::path& original, std::time_t deleted) {
        // An item consists of two files, the content under "files" and a description under "info"
        // with the same name plus ".trashinfo". The original path is written as it is, so it must
        // not contain characters that need percent-encoding.
        fs::create_directories(trash_ / "files");
        fs::create_directories(trash_ / "info");
        fstest::write(trash_ / "files" / trash_name, "planted " + trash_name);
        char date[32];
        std::tm tm{};
        ::localtime_r(&deleted, &tm);
        // The trash format stores local time in whole seconds without a zone, hence localtime_r
        // and no fraction.
        std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
        fstest::write(trash_ / "info" / (trash_name + ".trashinfo"),
                      "[Trash Info]\nPath=" + original.native() + "\nDeletionDate=" + date + "\n");
    }

    fs::path trash_, dir_;
};

TEST_F(DesktopTrash, TrashFindRestoreAndPurge) {
    fstest::write(dir_ / "Bericht.txt", "one");
    // The identity has to be read while the file is still at its place; after the deletion this
    // path leads nowhere.
    auto id = fsops::os_trash::id_of(dir_ / "Bericht.txt");
    // delete_path gives back an error or nothing, so a false result means success.
    ASSERT_FALSE(fsops::os_trash::delete_path((dir_ / "Bericht.txt").native()));
    EXPECT_FALSE(fs::exists(dir_ / "Bericht.txt"));
    // The trash records whole seconds while the lookup takes milliseconds. The clock is read after
    // the deletion and may already show the next second, which is fine because find looks for the
    // nearest time.
    const auto at = static_cast<std::uint64_t>(std::time(nullptr)) * 1000;

    auto found = fsops::os_trash::find((dir_ / "Bericht.txt").native(), at, id);
    ASSERT_TRUE(found.ok()) << found.error().text;
    EXPECT_TRUE(fsops::inside(found->file.native(), trash_.native()));
    EXPECT_EQ(fstest::read(found->file), "one");

    // Something new in the old place is never overwritten by a restore.
    fstest::write(dir_ / "Bericht.txt", "newer");
    // A refused restore must also leave the item in the trash, since the restore further down
    // takes the same one.
    auto blocked = fsops::os_trash::restore((dir_ / "Bericht.txt").native(), at, id);
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().text, (dir_ / "Bericht.txt").native() + " already exists.");
    EXPECT_EQ(fstest::read(dir_ / "Bericht.txt"), "newer");
    fs::remove(dir_ / "Bericht.txt");

    ASSERT_TRUE(fsops::os_trash::restore((dir_ / "Bericht.txt").native(), at, id).ok());
    EXPECT_EQ(fstest::read(dir_ / "Bericht.txt"), "one");
    EXPECT_FALSE(fs::exists(found->info));

    // The same file goes into the trash a second time, and the identity and time from the first
    // round must still find it: moving it out and back has not changed the identity.
    ASSERT_FALSE(fsops::os_trash::delete_path((dir_ / "Bericht.txt").native()));
    auto again = fsops::os_trash::find((dir_ / "Bericht.txt").native(), at, id);
    ASSERT_TRUE(again.ok());
    ASSERT_TRUE(fsops::os_trash::purge((dir_ / "Bericht.txt").native(), at, id).ok());
    // The paths were noted before the purge, because afterwards find can no longer supply them.
    // Both content and description have to be gone.
    EXPECT_FALSE(fstest::exists_no_follow(again->file));
    EXPECT_FALSE(fs::exists(again->info));
    auto gone = fsops::os_trash::find((dir_ / "Bericht.txt").native(), at, id);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().text, "No longer in the system trash.");
    EXPECT_TRUE(gone.error().not_found());
}

TEST_F(DesktopTrash, FindTakesTheNearestDeletionTime) {
    // Three items share one original path, deleted at 0, 10 and 20 seconds after t0. A fourth has
    // the same file name but comes from another folder.
    const std::time_t t0 = std::time(nullptr) - 3600;
    plant("Plan.pdf", dir_ / "Plan.pdf", t0);
    plant("Plan.2.pdf", dir_ / "Plan.pdf", t0 + 10);
    plant("Plan.3.pdf", dir_ / "Plan.pdf", t0 + 20);
    plant("Other.pdf", dir_ / "Other" / "Plan.pdf", t0 + 9);
    const std::string path = (dir_ / "Plan.pdf").native();
    auto near = [&](std::time_t t) {
        // The 999 milliseconds put the request just short of the next second, and the nearest item
        // must still be the right one: for t0 + 1 the item at 0 is about 2 seconds away and the
        // one at 10 about 8.
        auto f = fsops::os_trash::find(path, static_cast<std::uint64_t>(t) * 1000 + 999);
        return f ? f->file.filename().native() : f.error().text;
    };
    // "Other.pdf" was deleted at exactly this second, yet the item one second later wins because
    // the whole original path has to match, not just the file name.
    EXPECT_EQ(near(t0 + 9), "Plan.2.pdf");
    EXPECT_EQ(near(t0 + 1), "Plan.pdf");
    // Equally near to two items: the one listed first wins; the listing order is the folder's.
    std::string tie = near(t0 + 15);
    EXPECT_TRUE(tie == "Plan.2.pdf" || tie == "Plan.3.pdf") << tie;
    // A path ending in ".." has no last component to look for, and that is reported as its own
    // error.
    EXPECT_EQ(fsops::os_trash::find((dir_ / "x").native() + "/..", 0).error().text, "No file name.");
    // TearDown clears only dir_, so what was planted in the shared trash is removed here.
    for (auto n : {"Plan.pdf", "Plan.2.pdf", "Plan.3.pdf", "Other.pdf"}) {
        fs::remove(trash_ / "files" / n);
        fs::remove(trash_ / "info" / (std::string(n) + ".trashinfo"));
    }
}

TEST_F(DesktopTrash, OnlyTheProgramsOwnItemIsRestoredOrPurged) {
    // The program trashes a file; the user empties it from the trash and later trashes another
    // file of the same name from the same folder. The entry must not take that one.
    fstest::write(dir_ / "Angebot.docx", "ours");
    auto ours = fsops::os_trash::id_of(dir_ / "Angebot.docx");
    ASSERT_FALSE(fsops::os_trash::delete_path((dir_ / "Angebot.docx").native()));
    const auto at = static_cast<std::uint64_t>(std::time(nullptr)) * 1000;
    auto f = fsops::os_trash::find((dir_ / "Angebot.docx").native(), at, ours);
    ASSERT_TRUE(f.ok());
    // Deletes content and description, as emptying the item from the trash would.
    fs::remove(f->file);
    fs::remove(f->info);
    fstest::write(dir_ / "Angebot.docx", "theirs");
    ASSERT_FALSE(fsops::os_trash::delete_path((dir_ / "Angebot.docx").native()));

    // The new item agrees in path and nearly in time, so the identity alone tells the two apart.
    EXPECT_EQ(fsops::os_trash::restore((dir_ / "Angebot.docx").native(), at, ours).error().text,
              "No longer in the system trash.");
    EXPECT_FALSE(fsops::os_trash::purge((dir_ / "Angebot.docx").native(), at, ours).ok());
    // Without an identity the lookup goes by path and time alone and finds the newer file, which
    // proves that the refused restore and purge have not touched it. The purge at the end takes it
    // out of the shared trash.
    auto theirs = fsops::os_trash::find((dir_ / "Angebot.docx").native(), at);
    ASSERT_TRUE(theirs.ok());
    EXPECT_EQ(fstest::read(theirs->file), "theirs");
    ASSERT_TRUE(fsops::os_trash::purge((dir_ / "Angebot.docx").native(), at).ok());
}

TEST(TrashCommand, TrashIndexAnswersMembers) {
    Scratch s;
    auto t = fsops::Trash::load(s.path() / "none.json");
    // The command gets the index from the service registry. The test keeps the same object, so the
    // inserts below show up in the second call without another registration.
    services::add<fsops::Trash>(t);
    EXPECT_EQ(fstest::json_of(fstest::call(fsops::commands(), "files_trash_index", cmd::Json::object())),
              cmd::Json::object());
    // The answer maps each key to its members and leaves out path and time. An entry without
    // members still appears, with an empty list.
    t->insert("a", {"/x", {}, 1, std::nullopt});
    t->insert("b", {"/y", {"c", "d"}, 2, std::nullopt});
    EXPECT_EQ(fstest::json_of(fstest::call(fsops::commands(), "files_trash_index", cmd::Json::object())),
              cmd::Json::parse(R"({"a":[],"b":["c","d"]})"));
}

}  // namespace
