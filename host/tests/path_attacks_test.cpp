// Every command that takes a path must refuse paths that lead outside the storage roots, by
// text or by way of a link inside a root, and must change nothing outside the roots.
#include <gtest/gtest.h>

#include "desktop/paths.h"
#include "fs_fixture.h"
#include "fsops/commands.h"
#include "fsops/paths.h"
#include "fsops/roots.h"
#include "fsops/trash.h"
#include "i18n.h"
#include "lib/app_commands.h"

namespace {

namespace fs = std::filesystem;

// Lays out a storage root with links in it and, beside it, a decoy folder that stands for the rest
// of the disk. The tests send paths through the commands and then compare the decoy with its first
// snapshot.
class PathAttacks : public ::testing::Test {
protected:
    void SetUp() override {
        i18n::set_locale("en");
        base_ = fstest::process_base() / "attacks";
        // create_symlink throws when the name is taken, so leftovers must go first. remove_all
        // deletes links without following them, so the link back to base_ does no harm here.
        fs::remove_all(base_);
        root_ = (base_ / "root").native();
        decoy_ = (base_ / "decoy").native();
        fstest::write(decoy_ + "/secret.txt", "secret");
        fstest::write(decoy_ + "/dir/inner.txt", "inner");
        fstest::write(root_ + "/inside.txt", "inside");
        fs::create_directories(root_ + "/sub");
        fs::create_symlink(decoy_ + "/secret.txt", root_ + "/lfile");
        fs::create_directory_symlink(decoy_ + "/dir", root_ + "/ldir");
        fs::create_directory_symlink(base_, root_ + "/lup");           // an ancestor outside
        fs::create_directory_symlink(root_, root_ + "/sub/lself");    // an ancestor inside
        fs::create_symlink(decoy_ + "/new.txt", root_ + "/ldangling");  // not there yet

        // The fixture, the service registry and the check set below share this one object, so the
        // commands see the same roots.
        roots_ = std::make_shared<fsops::Roots>();
        // The same folder registered twice, under two ids.
        roots_->set_with({{"root:company", root_}, {"root:twice", root_ + "/"}}, {});
        services::add<fsops::Roots>(roots_);
        services::add<fsops::Trash>(fsops::Trash::load(base_ / "trash-index.json"));
        // The lambda holds a bare pointer to the fixture, which is why TearDown has to take it out
        // again.
        app_commands::set_roots_check([this](const std::string& p) { return roots_->check_real(p); });
        // Taken last, once the decoy is complete; later comparisons rely on this state.
        before_ = fstest::snapshot(decoy_);
    }
    // Without this the check would outlive the fixture and call into a destroyed object.
    void TearDown() override { app_commands::set_roots_check({}); }

    // Sends a single operation as a list of one, so its result is element 0 of the answer.
    cmd::Answer apply(cmd::Json op) {
        return fstest::call(fsops::commands(), "files_apply", {{"ops", cmd::Json::array({op})}});
    }
    // A refused operation is reported inside its own list entry, not as a failed command. "<ok>"
    // marks an entry without an error, so an attack that got through shows up in the comparison.
    static std::string op_error(const cmd::Answer& a) {
        auto j = fstest::json_of(a);
        if (!j.is_array() || j.empty()) return "<bad answer>";
        return j[0].value("error", std::string("<ok>"));
    }

    // Each command given `path` where it takes one; answers what each said.
    std::vector<std::pair<std::string, std::string>> all_commands(const std::string& path) {
        // A valid file for the other end of a copy or move, so that a refusal can come only from
        // the tested path.
        const std::string inside = root_ + "/inside.txt";
        std::vector<std::pair<std::string, std::string>> out;
        auto add = [&](const char* name, std::string said) { out.emplace_back(name, std::move(said)); };
        add("files_read", fstest::error_of(fstest::call(fsops::commands(), "files_read", {{"path", path}})));
        // files_write takes its path from a header, percent-encoded, while the body carries the
        // content. Each byte is encoded here, even plain letters, so "/a" becomes "%2F%61".
        std::string encoded;
        for (unsigned char c : path) encoded += fmt_hex(c);
        add("files_write", fstest::error_of(fstest::call(fsops::commands(), "files_write", nullptr,
                                                         {{"x-drovanta-path", encoded}}, cmd::Bytes{'x'})));
        add("files_mkdirp", fstest::error_of(fstest::call(fsops::commands(), "files_mkdirp", {{"path", path}})));
        add("files_scan", fstest::error_of(fstest::call(fsops::commands(), "files_scan", {{"root", path}})));
        add("reveal_path", fstest::error_of(fstest::call(desktop::commands(), "reveal_path", {{"path", path}})));
        // The tested path follows a good one: a single bad entry must refuse the whole list.
        add("files_drag_out",
            fstest::error_of(fstest::call(desktop::commands(), "files_drag_out", {{"paths", {inside, path}}})));
        add("open_path", fstest::error_of(fstest::call(app_commands::commands(), "open_path", {{"path", path}})));
        add("mkdir", op_error(apply({{"op", "mkdir"}, {"path", path}})));
        add("copy from", op_error(apply({{"op", "copy"}, {"from", path}, {"to", root_ + "/copy"}})));
        add("copy to", op_error(apply({{"op", "copy"}, {"from", inside}, {"to", path}})));
        add("move from", op_error(apply({{"op", "move"}, {"from", path}, {"to", root_ + "/moved"}})));
        add("move to", op_error(apply({{"op", "move"}, {"from", inside}, {"to", path}})));
        add("trash", op_error(apply({{"op", "trash"}, {"id", "x"}, {"path", path}, {"members", cmd::Json::array()},
                                     {"confirmed", true}})));
        // Nothing was trashed under "x", so the outside error also shows that the target is
        // refused even when there is no entry to restore.
        add("restore to", op_error(apply({{"op", "restore"}, {"id", "x"}, {"to", path}})));
        return out;
    }
    // Takes an unsigned char because a signed one above 127 would give a negative index. For 'a',
    // 0x61, the digits are 6 and 1, giving "%61".
    static std::string fmt_hex(unsigned char c) {
        static const char* digits = "0123456789ABCDEF";
        return std::string("%") + digits[c >> 4] + digits[c & 15];
    }

    fs::path base_;
    std::string root_, decoy_;
    std::shared_ptr<fsops::Roots> roots_;
    std::map<std::string, std::string> before_;
};

TEST_F(PathAttacks, EveryPathCommandRefusesPathsLeadingOutside) {
    // Cuts off the four letters of "root" and puts "Root" in their place, so this breaks if the
    // folder in SetUp gets a name of another length.
    const std::string root_upper = root_.substr(0, root_.size() - 4) + "Root";
    // Some of these are wrong as text, others look fine until a link is followed. The dangling
    // link is the subtle one: a plain existence test says nothing is there, yet writing to it
    // would create new.txt in the decoy.
    const std::vector<std::string> attacks = {
        root_ + "/../decoy/secret.txt",  // ".." back out
        decoy_ + "/secret.txt",          // plainly outside
        root_ + "/lfile",                // a link to a file outside
        root_ + "/ldir",                 // a link to a folder outside
        root_ + "/ldir/inner.txt",       // through that link
        root_ + "/lup/decoy/secret.txt", // through a link to an ancestor
        root_ + "/ldangling",            // a link to a file outside that does not exist yet
        root_upper + "/inside.txt",      // another letter case
        "attacks/root/inside.txt",       // relative
    };
    for (const auto& attack : attacks) {
        // The message repeats the path as it was given, not the resolved one, so the expected text
        // is the same for each command.
        for (const auto& [command, said] : all_commands(attack))
            EXPECT_EQ(said, attack + " is outside the storage location.") << command << " with " << attack;
    }
    EXPECT_EQ(fstest::snapshot(decoy_), before_);
    EXPECT_FALSE(fs::exists(decoy_ + "/new.txt"));
    // This file was the source in "move to" and the good entry in other calls, so it must still be
    // in place with its content.
    EXPECT_EQ(fstest::read(root_ + "/inside.txt"), "inside");
}

// Links as such are not forbidden; what counts is where they end. sub/lself leads back to the
// root, so this path means root/inside.txt.
TEST_F(PathAttacks, LinksThatStayInsideStillWork) {
    auto read = fstest::call(fsops::commands(), "files_read", {{"path", root_ + "/sub/lself/inside.txt"}});
    ASSERT_TRUE(std::holds_alternative<cmd::Bytes>(read)) << fstest::error_of(read);
    EXPECT_EQ(std::get<cmd::Bytes>(read), (cmd::Bytes{'i', 'n', 's', 'i', 'd', 'e'}));
    // A copy of a folder holding links keeps the outside ones as links and reads nothing there.
    auto r = fstest::json_of(apply({{"op", "copy"}, {"from", root_}, {"to", base_.native() + "/root-copy"}}));
    // The target lies beside the root, so the copy is refused although its source is a valid
    // folder.
    EXPECT_EQ(r[0].value("error", std::string("<ok>")), base_.native() + "/root-copy is outside the storage location.");
    // This folder holds one link out of the root and one back to the root above it. Following the
    // second while copying would enter box again and again.
    fs::create_directories(root_ + "/box");
    fs::create_symlink(decoy_ + "/secret.txt", root_ + "/box/leak");
    fs::create_directory_symlink(root_, root_ + "/box/loop");
    auto c = fstest::json_of(apply({{"op", "copy"}, {"from", root_ + "/box"}, {"to", root_ + "/box-copy"}}));
    EXPECT_TRUE(c[0]["ok"].get<bool>()) << c;
    // Had the copy followed the link, a regular file with the secret text would be here.
    EXPECT_TRUE(fs::is_symlink(root_ + "/box-copy/leak"));
    EXPECT_EQ(fstest::snapshot(decoy_), before_);
}

// The folder is registered with and without a trailing slash. Both spellings, and a link to it,
// must be recognised as a storage folder, which gives its own message instead of the outside one.
TEST_F(PathAttacks, RootsGivenTwiceStayProtected) {
    auto trash = op_error(apply({{"op", "trash"}, {"id", "x"}, {"path", root_}, {"members", cmd::Json::array()},
                                 {"confirmed", true}}));
    EXPECT_EQ(trash, "Storage folders aren't deleted.");
    // The slash at the end makes the text differ from the first registration, and it must not get
    // round the protection.
    auto move = op_error(apply({{"op", "move"}, {"from", root_ + "/"}, {"to", root_ + "/sub/x"}}));
    EXPECT_EQ(move, "Storage folders aren't moved.");
    // A link inside a root that names the root folder stands for the root folder.
    auto via_link = op_error(apply({{"op", "trash"}, {"id", "y"}, {"path", root_ + "/sub/lself"},
                                    {"members", cmd::Json::array()}, {"confirmed", true}}));
    EXPECT_EQ(via_link, "Storage folders aren't deleted.");
    EXPECT_TRUE(fs::exists(root_ + "/inside.txt"));
}

}  // namespace
