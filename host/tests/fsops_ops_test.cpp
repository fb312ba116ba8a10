/*
 * Sends batches of file operations through fsops::apply_with against a real folder tree and
 * compares the results, the disk and the trash index with what the rules demand. The fixture
 * supplies three shared parts: the registered roots, a trash index loaded from disk, and a backend
 * that deletes an item where a desktop trash would keep it. SetUp() has to run before run() or
 * one(), and the table tests call it again in their loops because the operations really change the
 * tree. The last test goes through the files_apply command instead, for which the roots and the
 * index are placed in the service registry.
 */
#include "lib/json.h"
#include "fsops/ops.h"

#include <gtest/gtest.h>

#include "applog.h"
#include "fs_fixture.h"
#include "fsops/commands.h"
#include "fsops/paths.h"
#include "i18n.h"

namespace {

namespace fs = std::filesystem;
using fsops::Op;

// A storage tree with the company folder, a personal folder, a project inside the company
// folder and two folders that a sync client keeps (one holding a project):
//   S/Firma (root:company)  S/Ich (root:personal:p1)  S/Firma/Projekte/P1 (root:p1)
//   S/Firma/OD1 (sync) with S/Firma/OD1/P2 (root:p2)  S/Firma/OD2 (sync)
class FileOps : public ::testing::Test {
protected:
    // Runs before each test and again inside the loops of some, so it has to get back to the
    // starting state from whatever the previous case left behind. Only the tree, the index, the
    // roots and the backend are renewed; no_trash_ and trashed_ keep their values across a repeat.
    void SetUp() override {
        i18n::set_locale("en");
        base_ = fstest::process_base();
        fs::remove_all(base_ / "S");
        // Has to go before Trash::load below, or entries from an earlier case would be read back
        // in.
        fs::remove(base_ / "trash-index.json");
        for (auto d : {"S/Firma/Projekte/P1/Plan", "S/Ich", "S/Firma/OD1/P2", "S/Firma/OD1/plain", "S/Firma/OD2",
                       "S/Firma/leer"})
            fs::create_directories(base_ / d);
        fstest::write(base_ / "S/Firma/Projekte/P1/Plan/a.pdf", "pdf");
        // This folder is missing from the list above and comes into being with the file. Its only
        // content is a dot file, which the case on hidden files relies on.
        fstest::write(base_ / "S/Firma/versteckt/.hidden", "h");
        // The second argument, the set of browse-only ids, is empty, so all four are full storage
        // roots.
        roots_.set_with({{"root:company", p("S/Firma")},
                         {"root:personal:p1", p("S/Ich")},
                         {"root:p1", p("S/Firma/Projekte/P1")},
                         {"root:p2", p("S/Firma/OD1/P2")}},
                        {});
        trash_ = fsops::Trash::load(base_ / "trash-index.json");
        // An empty result means that the item was taken, a Refused value says why it was not. The
        // lambda captures this and reads no_trash_ at the moment of the call, so a test can set
        // the flag after SetUp() has built the backend.
        backend_ = [this](const fsops::Place& item, const std::string& path) -> std::optional<fsops::Refused> {
            trashed_.push_back(path);
            // The refusal comes before the removal, so the item is still on disk afterwards and a
            // test can check that.
            if (no_trash_) return fsops::Refused{fsops::Refused::Kind::no_trash, "no trash folder"};
            (void)fsops::remove_at(item.dir.get(), item.name);
            return std::nullopt;
        };
    }
    // Gives the absolute form in which the roots are registered: p("S/Ich") is base_ followed by
    // /S/Ich. A bare "S/Firma/x" would be relative and count as outside.
    std::string p(std::string_view rel) const { return (base_ / std::string(rel)).native(); }

    // Unconfirmed unless told otherwise, since several rules only show without confirmation. The
    // id becomes the key of the index entry, so deletions sharing a batch need different ids if
    // each is to leave its own entry.
    static Op trash(std::string path, bool confirmed = false, std::string id = "t") {
        Op op;
        op.kind = Op::Kind::trash;
        op.path = std::move(path);
        op.id = std::move(id);
        op.confirmed = confirmed;
        return op;
    }
    static Op two(Op::Kind kind, std::string from, std::string to) {
        Op op;
        op.kind = kind;
        op.from = std::move(from);
        op.to = std::move(to);
        return op;
    }
    // The target matters for a restore; a purge leaves it empty.
    static Op with_id(Op::Kind kind, std::string id, std::string to = {}) {
        Op op;
        op.kind = kind;
        op.id = std::move(id);
        op.to = std::move(to);
        return op;
    }

    // Hands over all operations as one batch. That makes a difference for rules that look at the
    // batch as a whole, such as the limit of 20 unconfirmed deletions. The tests rely on result i
    // belonging to operation i.
    std::vector<fsops::OpResult> run(const std::vector<Op>& ops) {
        return fsops::apply_with(ops, roots_, *trash_, backend_);
    }
    // Folds a result into one string, so that a table can hold success and refusal in the same
    // column. The error is only dereferenced for a failed result, which therefore has to carry a
    // text.
    std::string one(const Op& op) {
        auto r = run({op});
        return r[0].ok ? "ok" : *r[0].error;
    }

    fs::path base_;
    fsops::Roots roots_;
    // Shared ownership, because the command test hands the same index to the service registry.
    std::shared_ptr<fsops::Trash> trash_;
    fsops::TrashBackend backend_;
    std::vector<std::string> trashed_;
    bool no_trash_ = false;
};

// Each case compares the complete message, so it also pins which rule answers. Trashing
// S/Firma/Projekte with confirmation, for example, is still refused: the folder holds root:p1, and
// a confirmation only helps against the rule on folders with content.
TEST_F(FileOps, RefusalRules) {
    const std::string moved = "Storage folders aren't moved.", deleted = "Storage folders aren't deleted.";
    struct Case {
        const char* name;
        Op op;
        std::string expected;
    };
    // The paths are put together once, before the loop calls SetUp() again, so they only fit as
    // long as process_base() keeps giving the same folder.
    const Case cases[] = {
        {"trash company root", trash(p("S/Firma")), deleted},
        {"trash folder holding a root", trash(p("S/Firma/Projekte"), true), deleted},
        {"trash project root", trash(p("S/Firma/Projekte/P1"), true), deleted},
        {"trash sync folder", trash(p("S/Firma/OD2"), true), deleted},
        {"trash folder with a hidden file", trash(p("S/Firma/versteckt")),
         "Folders with content are only deleted after confirmation."},
        {"trash empty folder", trash(p("S/Firma/leer")), "ok"},
        {"trash confirmed folder", trash(p("S/Firma/versteckt"), true), "ok"},
        {"trash missing path", trash(p("S/Firma/weg.txt")), "ok"},
        {"trash relative path", trash("S/Firma/x"), "S/Firma/x is outside the storage location."},
        {"trash outside", trash(p("S")), p("S") + " is outside the storage location."},
        {"move company root", two(Op::Kind::move, p("S/Firma"), p("S/Ich/Firma")), moved},
        {"move personal root", two(Op::Kind::move, p("S/Ich"), p("S/Firma/Ich")), moved},
        {"move folder holding a root", two(Op::Kind::move, p("S/Firma/Projekte"), p("S/Firma/P")), moved},
        {"move sync folder", two(Op::Kind::move, p("S/Firma/OD2"), p("S/Firma/OD3")), moved},
        {"move project out of OneDrive", two(Op::Kind::move, p("S/Firma/OD1/P2"), p("S/Firma/P2")),
         "Storage and OneDrive folders aren't moved out of OneDrive."},
        {"move project within OneDrive", two(Op::Kind::move, p("S/Firma/OD1/P2"), p("S/Firma/OD1/P2b")), "ok"},
        {"move plain folder out of OneDrive", two(Op::Kind::move, p("S/Firma/OD1/plain"), p("S/Firma/plain")), "ok"},
        {"move project root", two(Op::Kind::move, p("S/Firma/Projekte/P1"), p("S/Firma/Projekte/P1x")), "ok"},
        {"move with ..", two(Op::Kind::move, p("S/Firma/leer"), p("S/Firma/x/../y")),
         p("S/Firma/x/../y") + " is outside the storage location."},
        {"copy onto existing", two(Op::Kind::copy, p("S/Firma/leer"), p("S/Firma/OD2")),
         p("S/Firma/OD2") + " already exists."},
        {"copy folder into itself", two(Op::Kind::copy, p("S/Firma/Projekte"), p("S/Firma/Projekte/P1/Kopie")),
         "A folder can't be copied into itself."},
        {"restore unknown id", with_id(Op::Kind::restore, "nope", p("S/Firma/x")), "Not in the trash."},
        {"purge unknown id", with_id(Op::Kind::purge, "nope"), "ok"},
    };
    for (const auto& c : cases) {
        // Cases use up what others need: "trash empty folder" deletes S/Firma/leer, which the copy
        // cases further down take as their source.
        SetUp();
        EXPECT_EQ(one(c.op), c.expected) << c.name;
    }
}

// One batch with three kinds of answer. The mkdir result serialises to the ok flag alone, the
// copied file carries its size (3 bytes for "pdf"), and the copied folder carries size 0 and not
// the sum of its files.
TEST_F(FileOps, ResultsCarryStampsOnlyForCopies) {
    Op mk;
    mk.kind = Op::Kind::mkdir;
    // Neither neu nor tief exists yet, so the operation has to create the missing parent as well.
    mk.path = p("S/Firma/neu/tief");
    auto r = run({mk, two(Op::Kind::copy, p("S/Firma/Projekte/P1/Plan/a.pdf"), p("S/Firma/b.pdf")),
                  two(Op::Kind::copy, p("S/Firma/Projekte/P1/Plan"), p("S/Firma/Plan2"))});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(cmd::Json(r[0]).dump(), R"({"ok":true})");
    // ASSERT and not EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(r[1].stamp);
    EXPECT_EQ(r[1].stamp->size, 3u);
    ASSERT_TRUE(r[2].stamp);
    EXPECT_EQ(r[2].stamp->size, 0u);
    EXPECT_TRUE(fs::is_directory(p("S/Firma/neu/tief")));
    EXPECT_EQ(fstest::read(p("S/Firma/Plan2/a.pdf")), "pdf");
}

// Only unconfirmed deletions count towards the limit. With n = 20 the batch holds 21 deletions
// including the confirmed one, and all succeed. With n = 21 every unconfirmed one is refused, not
// just the surplus, while the confirmed one still goes through.
TEST_F(FileOps, LargeBatchesNeedConfirmation) {
    for (int n : {20, 21}) {
        SetUp();
        std::vector<Op> ops;
        for (int i = 0; i < n; ++i) {
            fstest::write(p("S/Firma/f" + std::to_string(i)), "x");
            ops.push_back(trash(p("S/Firma/f" + std::to_string(i)), false, "id" + std::to_string(i)));
        }
        fstest::write(p("S/Firma/sure"), "x");
        ops.push_back(trash(p("S/Firma/sure"), true, "sure"));
        auto r = run(ops);
        for (int i = 0; i < n; ++i) {
            if (n == 20) {
                EXPECT_TRUE(r[i].ok) << i;
            } else {
                EXPECT_EQ(r[i].error.value_or(""), "More than 20 items are only deleted after confirmation.");
            }
        }
        EXPECT_TRUE(r.back().ok);
        // Each deletion that succeeded leaves one entry: 20 + 1 = 21 below the limit, and just the
        // confirmed one above it.
        EXPECT_EQ(trash_->members().size(), static_cast<std::size_t>(n == 20 ? 21 : 1));
    }
}

// The values "1" and " yes " switch deletion off, while "0" and blanks leave it on. The switch
// covers trashing and purging; the other three operations in the batch have to succeed with every
// value.
TEST_F(FileOps, DiskDeleteSwitch) {
    const std::string off = "Deleting on disk is switched off (DROVANTA_NO_DISK_DELETE).";
    for (const char* value : {"1", " yes ", "0", "  ", ""}) {
        SetUp();
        fstest::Env env("DROVANTA_NO_DISK_DELETE", value);
        const bool refused = std::string_view(value) == "1" || std::string_view(value) == " yes ";
        // An entry with a path, no members, the time 1 and no trashed item. It gives the purge an
        // id that the index knows, since purging an unknown id simply succeeds.
        trash_->insert("old", {p("S/Firma/alt.txt"), {}, 1, std::nullopt});
        fstest::write(p("S/Firma/f.txt"), "x");
        Op mk;
        mk.kind = Op::Kind::mkdir;
        mk.path = p("S/Firma/m");
        Op purge = with_id(Op::Kind::purge, "old");
        // The deletion is confirmed, so that the switch is the only rule left to refuse it. The
        // last two operations depend on their order: the move takes leer2, which the copy before
        // it creates.
        auto r = run({trash(p("S/Firma/f.txt"), true), purge, mk,
                      two(Op::Kind::copy, p("S/Firma/leer"), p("S/Firma/leer2")),
                      two(Op::Kind::move, p("S/Firma/leer2"), p("S/Firma/leer3"))});
        EXPECT_EQ(r[0].error.value_or("ok"), refused ? off : "ok") << value;
        if (refused) {
            EXPECT_EQ(r[1].error.value_or("ok"), off);
        }
        EXPECT_TRUE(r[2].ok && r[3].ok && r[4].ok) << value;
        EXPECT_EQ(fs::exists(p("S/Firma/f.txt")), refused) << value;
    }
}

// Confirmation alone is not enough on a drive without a trash: the deletion fails and the file
// stays. Only an operation that also has the permanent flag removes it, and its result then
// carries the extra purged mark.
TEST_F(FileOps, VolumesWithoutTrash) {
    no_trash_ = true;
    fstest::write(p("S/Firma/a.txt"), "x");
    auto plain = run({trash(p("S/Firma/a.txt"), true)});
    EXPECT_EQ(plain[0].error.value_or(""), "This drive has no recycle bin. Nothing was deleted.");
    EXPECT_TRUE(fs::exists(p("S/Firma/a.txt")));
    Op permanent = trash(p("S/Firma/a.txt"), true);
    permanent.permanent = true;
    auto r = run({permanent});
    EXPECT_EQ(cmd::Json(r[0]).dump(), R"({"ok":true,"purged":true})");
    EXPECT_FALSE(fs::exists(p("S/Firma/a.txt")));
    // What was deleted for good cannot be restored, so it must not leave an entry.
    EXPECT_TRUE(trash_->members().empty());
}

TEST_F(FileOps, TrashIndexFollowsTheOperations) {
    fstest::write(p("S/Firma/doc.txt"), "d");
    Op t = trash(p("S/Firma/doc.txt"), false, "doc");
    // The members travel with the operation into the index entry and are expected there unchanged.
    t.members = {"m1"};
    ASSERT_TRUE(run({t})[0].ok);
    auto e = trash_->get("doc");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->path, p("S/Firma/doc.txt"));
    EXPECT_EQ(e->members, std::vector<std::string>{"m1"});
    // The time is in milliseconds since the epoch. The bound lies in September 2020, so a time
    // stored in seconds by mistake, about a thousand times smaller, would fail here.
    EXPECT_GT(e->at, 1'600'000'000'000u);
    ASSERT_TRUE(e->item);

    // The stand-in backend deleted the item, so the desktop trash does not hold it: a restore
    // keeps the entry, a purge drops it because the item is gone for good either way.
    EXPECT_EQ(one(with_id(Op::Kind::restore, "doc", p("S/Firma/doc.txt"))), "No longer in the system trash.");
    EXPECT_TRUE(trash_->get("doc"));
    EXPECT_EQ(one(with_id(Op::Kind::purge, "doc")), "No longer in the system trash.");
    EXPECT_FALSE(trash_->get("doc"));
}

TEST_F(FileOps, RestoreChecksTheRememberedPlace) {
    // The remembered place left the roots since the item was trashed (roots registered anew).
    trash_->insert("old", {p("S/Ich/alt.txt"), {}, 1, std::nullopt});
    // Replaces the whole set of roots and does not add to it, so S/Ich is no longer covered
    // afterwards.
    roots_.set_with({{"root:company", p("S/Firma")}}, {});
    // The target of the restore lies inside the company root. The message names the path stored in
    // the entry, which shows that the remembered place is checked as well as the new one.
    EXPECT_EQ(one(with_id(Op::Kind::restore, "old", p("S/Firma/alt.txt"))),
              p("S/Ich/alt.txt") + " is outside the storage location.");
    // A refused restore keeps the entry, so the item is still known for a later attempt.
    EXPECT_TRUE(trash_->get("old"));
}

TEST_F(FileOps, LogSummary) {
    // Another test in the same process may already have opened the log, so the folder in use is
    // asked for and only set up if there is none.
    if (!applog::dir()) applog::init(base_ / "log");
    const fs::path log = *applog::dir() / "app.log";
    // The log can hold lines from earlier tests. Everything below looks only at what comes after
    // this offset.
    auto size_before = fs::exists(log) ? fs::file_size(log) : 0;
    Op mk;
    mk.kind = Op::Kind::mkdir;
    mk.path = p("S/Firma/only-mkdir");
    run({mk});
    EXPECT_EQ(fs::exists(log) ? fs::file_size(log) : 0, size_before);  // folders alone: no summary

    run({two(Op::Kind::move, p("S/Firma/leer"), p("S/Firma/leer-neu")), trash(p("S/Firma"), true)});
    std::string text = fstest::read(log).substr(size_before);
    // The move of leer gives "verschoben 1" and the refused deletion of S/Firma gives "abgelehnt
    // 1"; both lie in root:company. The summary is German even though the locale is English, while
    // the reason for the refusal follows the locale.
    EXPECT_NE(text.find("[ablage] Papierkorb 0 (davon 0 Ordner), endgültig gelöscht 0, verschoben 1, abgelehnt 1; "
                        "Bereich root:company"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[ablage] Löschen abgelehnt: Storage folders aren't deleted."), std::string::npos) << text;
}

TEST_F(FileOps, UnknownOperationFailsTheWholeCommand) {
    // The fixture owns roots_ as a plain member, so the shared pointer gets a deleter that does
    // nothing; the default one would delete an object that did not come from new.
    services::add<fsops::Roots>(std::shared_ptr<fsops::Roots>(&roots_, [](fsops::Roots*) {}));
    services::add<fsops::Trash>(trash_);
    // The valid mkdir stands ahead of the unknown operation on purpose. Its folder must not
    // appear, which shows that the whole list is read before the first operation runs.
    cmd::Json ops = cmd::Json::array({{{"op", "mkdir"}, {"path", p("S/Firma/soll-nicht")}},
                                      {{"op", "rename"}, {"from", "a"}, {"to", "b"}}});
    auto err = fstest::error_of(fstest::call(fsops::commands(), "files_apply", {{"ops", ops}}));
    EXPECT_EQ(err, "invalid args `ops` for command `files_apply`: unknown variant `rename`, expected one of "
                   "`mkdir`, `copy`, `move`, `trash`, `restore`, `purge`");
    EXPECT_FALSE(fs::exists(p("S/Firma/soll-nicht")));
    // The path /x lies outside every root, yet the missing field is what gets reported: reading
    // the arguments comes before checking the paths.
    auto missing = fstest::error_of(fstest::call(fsops::commands(), "files_apply",
                                                 {{"ops", cmd::Json::array({{{"op", "trash"}, {"path", "/x"}}})}}));
    EXPECT_EQ(missing, "invalid args `ops` for command `files_apply`: missing field `id`");
    auto empty = fstest::json_of(fstest::call(fsops::commands(), "files_apply", {{"ops", cmd::Json::array()}}));
    EXPECT_EQ(empty, cmd::Json::array());
}

}  // namespace
