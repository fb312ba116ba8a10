/*
 * Checks how storage roots decide what lies inside them, first by the text of a path and then by
 * where its links really lead. Most tests fill a fsops::Roots through make() and question it
 * directly; the textual ones use paths that need not exist, the others build links in a scratch
 * folder. The last test sends the files_set_roots command and watches, through a recorder wired in
 * place of the index and the watchers, what is passed on and in which order. The wiring is global,
 * so it has to be undone when that test ends.
 */
#include "fsops/roots.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include "fs_fixture.h"
#include "fsops/commands.h"
#include "fsops/links.h"
#include "i18n.h"
#include "lib/services.h"

namespace {

using fstest::Scratch;
namespace fs = std::filesystem;

// Records what the roots hand to the index and the watchers, in order.
struct Recorder : fsops::IndexLink, fsops::WatchLink {
    // Index and watcher calls share one list, because their order relative to each other is part
    // of what is tested.
    std::vector<std::string> calls;
    fsops::Overrides overrides;
    void set_overrides(const fsops::Overrides& o) override {
        calls.push_back("index.overrides");
        overrides = o;
    }
    // Notes the number of places and not of roots. The two differ when one root lies inside
    // another, as both then belong to the same place.
    void set_layout(const places::Shared& l) override { calls.push_back("index.layout:" + std::to_string(l->places.size())); }
    void set(const places::Shared& l) override { calls.push_back("watch.set:" + std::to_string(l->places.size())); }
};

// Installs the recorder for one test and puts do-nothing links back afterwards.
struct Links {
    std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
    Links() { fsops::wire({.index = rec, .watch = rec}); }
    // A destructor also runs when a failing ASSERT leaves the test early, so the recorder cannot
    // stay wired for the tests that follow.
    ~Links() { fsops::wire({std::make_shared<fsops::IndexLink>(), std::make_shared<fsops::WatchLink>(), nullptr}); }
};

// An id in browse needs an entry in roots too: browse only marks a root, the path comes from the
// map.
std::unique_ptr<fsops::Roots> make(std::map<std::string, std::string> roots, std::set<std::string> browse = {}) {
    auto r = std::make_unique<fsops::Roots>();
    r->set_with(std::move(roots), std::move(browse));
    return r;
}

TEST(StorageRoots, EmptyUntilRegistered) {
    i18n::set_locale("en");
    fsops::Roots r;
    // Without roots nothing is inside, not even "/". An empty set must never mean that everything
    // is allowed.
    EXPECT_FALSE(r.contains("/"));
    EXPECT_EQ(r.check("/home/u/x"), "/home/u/x is outside the storage location.");
    // The message is put together at the time of the check, so the same object answers in the new
    // language at once.
    i18n::set_locale("de");
    EXPECT_EQ(r.check("/home/u/x"), "/home/u/x liegt außerhalb der Ablage.");
    // The layout can be dereferenced before any registration; it is empty, not null.
    EXPECT_TRUE(r.layout()->places.empty());
}

TEST(StorageRoots, Checks) {
    auto r = make({{"root:company", "/d/Firma"},
                   {"root:personal:p1", "/d/Ich"},
                   {"root:p1", "/d/Firma/Projekte/P1"},
                   {"drive:usb", "/media/usb"}},
                  {"drive:usb"});
    EXPECT_TRUE(r->contains("/d/Firma"));
    EXPECT_FALSE(r->contains("/d"));
    // The ".." would lead back into the company folder, but a path containing one is refused
    // whatever it leads to. A "." is harmless and accepted two lines further down.
    EXPECT_FALSE(r->contains("/d/Firma/Projekte/../../Firma/x"));
    EXPECT_FALSE(r->contains("d/Firma/x"));
    EXPECT_TRUE(r->contains("/d/Firma/./A"));
    EXPECT_FALSE(r->contains("/d/firma/A"));

    // True for a folder that has a root somewhere below it, even if that folder is outside all
    // roots, as /d is.
    EXPECT_TRUE(r->holds_root("/d"));
    EXPECT_TRUE(r->holds_root("/d/Firma/Projekte"));
    EXPECT_FALSE(r->holds_root("/d/Andere"));

    // A project root may be moved, the company and personal roots may not. Nor may a folder with a
    // root below it, like Projekte, since the move would carry the registered path of P1 away with
    // it.
    EXPECT_FALSE(r->move_blocked("/d/Firma/Projekte/P1"));
    EXPECT_TRUE(r->move_blocked("/d/Firma"));
    EXPECT_TRUE(r->move_blocked("/d/Ich"));
    EXPECT_TRUE(r->move_blocked("/d/Firma/Projekte"));
    EXPECT_FALSE(r->move_blocked("/d/Firma/Projekte/P1/Plan"));

    // This path lies in both root:company and root:p1; the innermost root names the area.
    EXPECT_EQ(r->area_of("/d/Firma/Projekte/P1/Plan/a.pdf"), "root:p1");
    EXPECT_EQ(r->area_of("/d/Firma/Rechnungen"), "root:company");
    EXPECT_EQ(r->area_of("/elsewhere"), "?");
    // Unlike area_of, role_of only answers for the root folder itself. A trailing slash makes no
    // difference.
    EXPECT_EQ(r->role_of("/d/Firma/"), "root:company");
    EXPECT_EQ(r->role_of("/d/Firma/Projekte"), std::nullopt);

    EXPECT_TRUE(r->is_browse("/media/usb"));
    // The browse mark is asked for the exact root, while contains covers everything below it as
    // well.
    EXPECT_FALSE(r->is_browse("/media/usb/Fotos"));
    EXPECT_TRUE(r->contains("/media/usb/Fotos"));
    // Browse-only roots stay out of the layout that is handed to the index and the watchers.
    EXPECT_EQ(r->layout()->roles.count("drive:usb"), 0u);
}

TEST(StorageRoots, RealCheckFollowsLinksOutOfTheRoots) {
    i18n::set_locale("en");
    Scratch s;
    fs::create_directories(s.path() / "root" / "in");
    fs::create_directories(s.path() / "outside");
    fs::create_directory_symlink(s.path() / "outside", s.path() / "root" / "out");
    fs::create_directory_symlink(s.path() / "root" / "in", s.path() / "root" / "back");
    fs::create_directory_symlink(s.path() / "root", s.path() / "linkroot");
    // The second root is registered at a link, so by text it is a different folder from the first
    // although both lead to the same one.
    auto r = make({{"root:x", (s.path() / "root").native()}, {"root:l", (s.path() / "linkroot").native()}});
    const std::string root = (s.path() / "root").native();
    // The file does not exist yet. The check has to work for targets that are still to be created,
    // so it judges by the part of the path that is there.
    EXPECT_EQ(r->check_real(root + "/in/new.txt"), std::nullopt);
    EXPECT_EQ(r->check_real(root + "/back/x"), std::nullopt);
    // By its text the path is inside; only following the link shows that it ends outside. The
    // message names the path as it was asked for, not the place behind the link.
    EXPECT_EQ(r->check_real(root + "/out/x"), root + "/out/x is outside the storage location.");
    // A root registered at a link holds what lies behind the link.
    EXPECT_EQ(r->check_real((s.path() / "linkroot" / "in").native()), std::nullopt);
}

// A root registered inside another root while a folder of it was swapped for a link to a
// decoy outside: the decoy does not become a root, and nothing below the inner root leads there.
TEST(StorageRoots, ARootInsideAnotherIsNeverResolvedOutOfTheRoots) {
    i18n::set_locale("en");
    Scratch s;
    fs::create_directories(s.path() / "root" / "real");
    fstest::write(s.path() / "decoy" / "secret.txt", "DECOY");
    fs::create_directory_symlink(s.path() / "decoy", s.path() / "root" / "swap");
    fs::create_directory_symlink(s.path() / "root" / "real", s.path() / "root" / "inlink");
    const std::string root = (s.path() / "root").native();
    // Registration happens while swap still leads to the decoy. Taking the resolved path as the
    // real place of root:p1 would turn the decoy into a root.
    auto r = make({{"root:company", root}, {"root:p1", root + "/swap"}, {"root:p2", root + "/inlink"}});
    const auto set = r->set();
    EXPECT_FALSE(set->contains_real((s.path() / "decoy" / "secret.txt").native()));
    auto read = fsops::read_inside(*r, root + "/swap/secret.txt");
    ASSERT_FALSE(read.ok());
    // read_inside and open_beneath are separate ways to the same file, so both have to refuse it.
    EXPECT_EQ(fsops::open_beneath(*set, root + "/swap/secret.txt", O_RDONLY).ok(), false);
    // A link inside the roots to another folder of the roots still leads there.
    fstest::write(s.path() / "root" / "real" / "a.txt", "inside");
    auto inside = fsops::read_inside(*r, root + "/inlink/a.txt");
    ASSERT_TRUE(inside.ok()) << inside.error().text;
    EXPECT_EQ(std::string(inside->begin(), inside->end()), "inside");
    // Once the folder is real again, the inner root works.
    fs::remove(s.path() / "root" / "swap");
    fstest::write(s.path() / "root" / "swap" / "secret.txt", "inside");
    // The roots were not registered again after the link was replaced by a folder. That the read
    // works now shows that the place of the inner root is not fixed for good at registration.
    auto back = fsops::read_inside(*r, root + "/swap/secret.txt");
    ASSERT_TRUE(back.ok()) << back.error().text;
    EXPECT_EQ(std::string(back->begin(), back->end()), "inside");
}

TEST(StorageRoots, SetRootsCommand) {
    i18n::set_locale("en");
    Links links;
    auto roots = std::make_shared<fsops::Roots>();
    services::add<fsops::Roots>(roots);
    Scratch s;
    const std::string firma = (s.path() / "Firma").native();
    // Mixes several kinds of entry. For the repeated root:company the later path wins, the unknown
    // key "extra" is ignored, and the relative path of root:rel is dropped. The drive comes as an
    // array with its values by position, the last one marking it as browse-only.
    cmd::Json args = {{"roots", cmd::Json::array({
        {{"id", "root:x"}, {"path", firma + "/Projekte/X"}, {"searchExclude", {"Archiv"}}},
        {{"id", "root:company"}, {"path", "/old"}},
        {{"id", "root:company"}, {"path", firma}, {"extra", 1}},
        {{"id", "root:rel"}, {"path", "Projekte/A"}},
        cmd::Json::array({"drive:usb", "/media/usb", cmd::Json::array(), cmd::Json::array(), true}),
        {{"id", "root:personal:p1"}, {"path", (s.path() / "Ich").native()}},
    })}};
    auto answer = fstest::json_of(fstest::call(fsops::commands(), "files_set_roots", args));
    const std::string place = "/" + firma.substr(1);
    // The answer is sorted by id and leaves out the browse-only drive. root:x lies inside the
    // company folder, so it shares that place and gets the remaining path, Projekte/X, as its
    // prefix.
    cmd::Json expected = cmd::Json::array({
        {{"id", "root:company"}, {"place", place}, {"prefix", ""}},
        {{"id", "root:personal:p1"}, {"place", "/" + (s.path() / "Ich").native().substr(1)}, {"prefix", ""}},
        {{"id", "root:x"}, {"place", place}, {"prefix", "Projekte/X"}},
    });
    EXPECT_EQ(answer, expected);
    EXPECT_TRUE(roots->contains("/media/usb/a"));
    EXPECT_FALSE(roots->contains("/old/a"));
    EXPECT_FALSE(roots->contains("/Projekte/A"));
    // The index learns the overrides before it gets the layout they apply to. Three roots make
    // only two places, Firma and Ich, because root:x is part of Firma.
    EXPECT_EQ(links.rec->calls,
              (std::vector<std::string>{"index.overrides", "watch.set:2", "index.layout:2"}));
    // Checked first because operator[] on the next line would quietly add an empty entry for a
    // missing id.
    ASSERT_EQ(links.rec->overrides.count("root:x"), 1u);
    EXPECT_EQ(links.rec->overrides["root:x"].second, std::vector<std::string>{"Archiv"});

    // A null in place of an optional key is refused by the reader, before anything changes.
    cmd::Json bad = {{"roots", cmd::Json::array({{{"id", "a"}, {"path", "/a"}, {"browse", nullptr}}})}};
    auto err = fstest::error_of(fstest::call(fsops::commands(), "files_set_roots", bad));
    EXPECT_EQ(err, "invalid args `roots` for command `files_set_roots`: invalid type: null, expected a boolean");
    // The refused call must leave the roots of the earlier call in force.
    EXPECT_TRUE(roots->contains(firma));
}

}  // namespace
