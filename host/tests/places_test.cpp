/*
 * Checks how storage roots are grouped into places, where roots that lie in one another share a
 * place and each keeps its prefix inside it. The layout tests use a resolver that reads a table
 * instead of the disk, so links can be played through without files and the number of lookups is
 * visible. A layout is turned into one line of text for comparison. The path helpers are tested on
 * their own, and real_path is the part that runs against real folders and links.
 */
#include "lib/json.h"
#include "places.h"

#include <gtest/gtest.h>

#include "fs_fixture.h"

namespace {

using places::Layout;
namespace fs = std::filesystem;

// A resolver that answers from a table and records what it was asked.
struct TableResolver {
    std::map<std::string, std::string> table;
    std::vector<std::string> asked;
    // The returned function keeps a pointer to this object, so the resolver has to stay in place
    // for as long as the function is used.
    places::Resolver fn() {
        return [this](const std::string& p) {
            // Noted before the lookup, so paths without a table entry, which come back unchanged,
            // are recorded too.
            asked.push_back(p);
            auto it = table.find(p);
            return it == table.end() ? p : it->second;
        };
    }
};

// Writes the places first, as id@path[roles], then the roles as id->place:prefix. A root that is
// itself the place has nothing after the colon, and an empty layout gives an empty string.
std::string dump(const Layout& l) {
    std::string out;
    for (const auto& p : l.places) {
        out += p.id + "@" + p.path + "[";
        for (const auto& r : p.roles) out += r + ",";
        out += "] ";
    }
    for (const auto& rp : l.role_places()) out += rp.id + "->" + rp.place + ":" + rp.prefix + " ";
    return out;
}

TEST(PlacesLayout, PathHelpers) {
    EXPECT_EQ(places::parts("/home//u/./x/"), (std::vector<std::string>{"home", "u", "x"}));
    EXPECT_TRUE(places::parts("/").empty());
    EXPECT_TRUE(places::parts("").empty());
    // ".." is kept, because folding it as text could give the wrong folder behind a link.
    EXPECT_EQ(places::parts("/a/../b"), (std::vector<std::string>{"a", "..", "b"}));

    // Whole segments are compared; the last argument says whether letter case is ignored. No
    // segments at all is a prefix of everything.
    EXPECT_TRUE(places::is_prefix({}, {"a"}, false));
    EXPECT_TRUE(places::is_prefix({"a"}, {"a", "b"}, false));
    EXPECT_FALSE(places::is_prefix({"A"}, {"a", "b"}, false));
    EXPECT_TRUE(places::is_prefix({"A"}, {"a", "b"}, true));
    EXPECT_FALSE(places::is_prefix({"a", "b"}, {"a"}, false));

    EXPECT_EQ(places::strip("Projekt", "Projekt/Plan", false), "Plan");
    // An empty string means the same folder, while no value means outside, as with "Projektx",
    // which merely starts with the same letters.
    EXPECT_EQ(places::strip("Projekt", "Projekt", false), "");
    EXPECT_EQ(places::strip("Projekt", "Projektx/Plan", false), std::nullopt);
    EXPECT_EQ(places::strip("", "a/b", false), "a/b");
    EXPECT_EQ(places::strip("projekt", "Projekt/Plan", true), "Plan");

    EXPECT_EQ(places::join("Projekte/P1", "/Plan/"), "Projekte/P1/Plan");
    EXPECT_EQ(places::join("", "/Plan"), "Plan");
    EXPECT_EQ(places::join("Projekte", ""), "Projekte");
}

TEST(PlacesLayout, LayoutGroupsRootsByPlace) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> roots;
        std::map<std::string, std::string> links;
        std::string expected;
        std::vector<std::string> resolved;  // the paths the resolver is asked, in order
    };
    // A root that lies under another as text is not resolved at all: for P1 in Firma the resolver
    // is asked once. In the link case both are asked, and only the resolved /srv/Daten shows that
    // the second lies inside the first. The place id is the resolved path, while its path keeps
    // the spelling of the root.
    const Case cases[] = {
        {"no roots", {}, {}, "", {}},
        {"project inside company",
         {{"root:p1", "/data/Firma/Projekte/P1"}, {"root:company", "/data/Firma"}},
         {},
         "/data/Firma@/data/Firma[root:company,root:p1,] root:company->/data/Firma: "
         "root:p1->/data/Firma:Projekte/P1 ",
         {"/data/Firma"}},
        {"one folder twice",
         {{"root:b", "/d/x"}, {"root:a", "/d/x/"}},
         {},
         "/d/x@/d/x/[root:a,root:b,] root:a->/d/x: root:b->/d/x: ",
         {"/d/x/"}},
        {"root through a link",
         {{"root:l", "/home/u/Link"}, {"root:s", "/srv/Daten/A"}},
         {{"/home/u/Link", "/srv/Daten"}},
         "/srv/Daten@/home/u/Link[root:l,root:s,] root:l->/srv/Daten: root:s->/srv/Daten:A ",
         {"/home/u/Link", "/srv/Daten/A"}},
        {"file-system root holds everything",
         {{"root:x", "/data/x"}, {"root:top", "/"}},
         {},
         "/@/[root:top,root:x,] root:top->/: root:x->/:data/x ",
         {"/"}},
        {"ids sorted in the answer",
         {{"root:x", "/x"}, {"root:company", "/c"}, {"root:personal:p1", "/p"}},
         {},
         "/c@/c[root:company,] /p@/p[root:personal:p1,] /x@/x[root:x,] root:company->/c: "
         "root:personal:p1->/p: root:x->/x: ",
         {"/c", "/p", "/x"}},
    };
    for (const auto& c : cases) {
        // A new resolver for each case, so the record of questions starts empty.
        TableResolver r{c.links, {}};
        Layout l = Layout::with(c.roots, r.fn(), false);
        EXPECT_EQ(dump(l), c.expected) << c.name;
        EXPECT_EQ(r.asked, c.resolved) << c.name;
    }
}

TEST(PlacesLayout, RolesInFollowsThePlaceOrder) {
    TableResolver r;
    Layout l = Layout::with({{"root:p1", "/f/P1"}, {"root:company", "/f"}, {"root:o", "/o"}}, r.fn(), false);
    // Company comes first although it was given second, and root:o is absent because it has a
    // place of its own.
    auto roles = l.roles_in("/f");
    ASSERT_EQ(roles.size(), 2u);
    EXPECT_EQ(roles[0].first, "root:company");
    EXPECT_EQ(roles[0].second, "");
    EXPECT_EQ(roles[1].first, "root:p1");
    EXPECT_EQ(roles[1].second, "P1");
    EXPECT_TRUE(l.roles_in("/nowhere").empty());
}

TEST(PlacesLayout, RealPathResolvesAsFarAsThePathExists) {
    fstest::Scratch s;
    fs::create_directories(s.path() / "data" / "a");
    fs::create_directories(s.path() / "srv");
    fs::create_directory_symlink(s.path() / "srv", s.path() / "link");
    const std::string base = s.path().native();
    // The link is followed, and the part that does not exist is appended. The expected values
    // start with base as it is, so the scratch folder itself must not be reached through a link.
    EXPECT_EQ(places::real_path(base + "/link/neu/P"), base + "/srv/neu/P");
    EXPECT_EQ(places::real_path(base + "/data/a/../b"), base + "/data/b");
    // Resolution stops at a ".." whose folder does not exist: the path stays as written.
    EXPECT_EQ(places::real_path(base + "/data/z/../b"), base + "/data/z/../b");
    EXPECT_EQ(places::real_path("/"), "/");
}

TEST(PlacesLayout, RolePlaceJsonKeepsItsThreeKeys) {
    // Goes through the implicit conversion to JSON, so renaming a key there fails here.
    cmd::Json j = places::RolePlace{"root:x", "/x", "a/b"};
    EXPECT_EQ(j, cmd::Json::parse(R"({"id":"root:x","place":"/x","prefix":"a/b"})"));
}

}  // namespace
