// Every record leaves the host with its keys in their documented order: one test per
// record type, each with every optional key present, comparing the written text byte for byte
// (the host's JSON type keeps insertion order, so a record built in another order shows here).
#include <gtest/gtest.h>

#include "auth/commands.h"
#include "auth/config.h"
#include "auth/oauth.h"
#include "desktop/drives.h"
#include "desktop/onedrive.h"
#include "desktop/openwith.h"
#include "desktop/paths.h"
#include "desktop/transfers.h"
#include "fsops/list.h"
#include "fsops/ops.h"
#include "index/added.h"
#include "index/index.h"
#include "lib/json.h"
#include "places.h"
#include "preview/points.h"
#include "watch/watch.h"

namespace {

namespace index = drovanta_projects::index;

// The assignment converts the record through its own JSON conversion, and dump() without an indent
// writes no blanks or line breaks. Records whose to_json returns the JSON value itself, such as
// Account, are called directly in their tests.
template <class T>
std::string text_of(const T& record) {
    cmd::Json j = record;
    return j.dump();
}

}  // namespace

TEST(RecordOrder, JsonKeepsInsertionOrderAndParsesInOrder) {
    cmd::Json j = cmd::Json::object();
    j["z"] = 1;
    j["a"] = 2;
    EXPECT_EQ(j.dump(), R"({"z":1,"a":2})");
    // Order has to hold in nested objects too: y stays ahead of b.
    EXPECT_EQ(cmd::parse_json(R"({"z":1,"a":{"y":2,"b":3}})").dump(), R"({"z":1,"a":{"y":2,"b":3}})");
    // A repeated key keeps its first place and its last value, as the library's own parser does.
    EXPECT_EQ(cmd::parse_json(R"({"k":1,"j":2,"k":3})").dump(), R"({"k":3,"j":2})");
    // Broken text gives a discarded value instead of an exception, and so does anything left over
    // after a complete value, as the 2 in the next line.
    EXPECT_TRUE(cmd::parse_json("{").is_discarded());
    EXPECT_TRUE(cmd::parse_json("[1] 2").is_discarded());
}

TEST(RecordOrder, LargeObjectsParseQuicklyAndKeepTheLastValue) {
    std::string text = "{";
    // The first member goes without a comma; the rest put one in front, giving k0 to k199999.
    for (int i = 0; i < 200000; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    // k7 comes a second time at the very end, so the size must stay at 200000 while its value
    // changes from 7 to the text.
    text += ",\"k7\":\"again\"}";
    const auto start = std::chrono::steady_clock::now();
    cmd::Json j = cmd::parse_json(text);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j.size(), 200000u);
    // The index operator would insert a missing key, so the size is checked before it.
    EXPECT_EQ(j["k7"], "again");
    EXPECT_EQ(j.begin().key(), "k0");
    // A linear parse takes well under a second; a key lookup per member (quadratic) takes minutes.
    // The bound is that far from both so that a loaded machine cannot fail it.
    EXPECT_LT(took, std::chrono::seconds(30));
    // Deep nesting does not recurse.
    std::string deep(100000, '[');
    // 100,000 open arrays are closed again here. A parser that calls itself once per level would
    // need as many stack frames and could run out of stack.
    deep += std::string(100000, ']');
    EXPECT_TRUE(cmd::parse_json(deep).is_array());
}

TEST(RecordOrder, Drive) {
    // The pair of sizes is one field in the record but two keys in the text, total and then free.
    drives::Drive d{"/media/u/S", "S", drives::Kind::removable, false, "1234-ABCD", "vfat", std::pair{10u, 4u}};
    EXPECT_EQ(text_of(d),
              R"({"path":"/media/u/S","label":"S","kind":"removable","system":false,"volume":"1234-ABCD","fs":"vfat","total":10,"free":4})");
}

TEST(RecordOrder, SyncRoot) {
    onedrive::SyncRoot r{"onedrive", "OneDrive", "/home/u/OneDrive", "https://x", "a@b.c", "t"};
    EXPECT_EQ(text_of(r),
              R"({"kind":"onedrive","label":"OneDrive","path":"/home/u/OneDrive","url":"https://x","email":"a@b.c","tenant":"t"})");
}

TEST(RecordOrder, Presence) {
    EXPECT_EQ(text_of(transfers::Presence{5, 5, false}), R"({"size":5,"onDisk":5,"remote":false})");
}

TEST(RecordOrder, FileTypeInfo) {
    EXPECT_EQ(text_of(openwith::TypeInfo{"pdf", false}), R"({"ext":"pdf","canPrint":false})");
}

TEST(RecordOrder, LocalDir) { EXPECT_EQ(text_of(desktop::LocalDir{"a", 7}), R"({"name":"a","mtimeMs":7})"); }

TEST(RecordOrder, RolePlace) {
    EXPECT_EQ(text_of(places::RolePlace{"root:x", "/x", "a/b"}), R"({"id":"root:x","place":"/x","prefix":"a/b"})");
}

TEST(RecordOrder, ScanEntryAndStamp) {
    // The flag after the path decides the kind: false is written as file, and true as folder in
    // the index item further down. The cloud state goes out as a word, not as a number.
    fsops::ScanEntry e{"a/b", false, 3, 4, 5, fsops::Cloud::online, true};
    EXPECT_EQ(text_of(e), R"({"rel":"a/b","kind":"file","size":3,"mtimeMs":4,"birthtimeMs":5,"cloud":"online","hidden":true})");
    EXPECT_EQ(text_of(fsops::Stamp{7, 8}), R"({"size":7,"mtimeMs":8})");
}

TEST(RecordOrder, OpResult) {
    // The stamp is nested as an object of its own, with the same two keys as when it is written
    // alone.
    fsops::OpResult r{false, "no", fsops::Stamp{1, 2}, true};
    EXPECT_EQ(text_of(r), R"({"ok":false,"error":"no","stamp":{"size":1,"mtimeMs":2},"purged":true})");
}

TEST(RecordOrder, WatchChangeAndAddedBatch) {
    EXPECT_EQ(text_of(watch::Change{"root:a", "x/y"}), R"({"rootId":"root:a","rel":"x/y"})");
    // A change without a path keeps its rel key with null, so a reader finds the same keys in both
    // forms.
    EXPECT_EQ(text_of(watch::Change{"root:a", std::nullopt}), R"({"rootId":"root:a","rel":null})");
    EXPECT_EQ(text_of(AddedBatch{"root:a", {"x"}}), R"({"rootId":"root:a","rels":["x"]})");
}

TEST(RecordOrder, IndexRecords) {
    index::Item it{"root:a", "d/f", "f", true, 0, 9, fsops::Cloud::pinned, 3, true};
    // The item's text is reused inside the page and the hits below, so an item has to look the
    // same alone and in a list.
    const std::string item = R"({"rootId":"root:a","rel":"d/f","name":"f","kind":"folder","size":0,"mtimeMs":9,"cloud":"pinned","count":3,"hidden":true})";
    EXPECT_EQ(text_of(it), item);
    EXPECT_EQ(text_of(index::Page{1, 0, 2, {it}}), R"({"total":1,"offset":0,"generation":2,"items":[)" + item + "]}");
    index::RootStatus s{"root:a", "/a", true, false, 4, 5, 6};
    EXPECT_EQ(text_of(s), R"({"rootId":"root:a","path":"/a","ready":true,"building":false,"files":4,"folders":5,"generation":6})");
    index::Hits h{1, {it}, 12};
    const std::string hits = R"({"total":1,"items":[)" + item + R"(],"micros":12})";
    EXPECT_EQ(text_of(h), hits);
    // hits_text is a second way to write the same record. It must match the JSON conversion byte
    // for byte, so a key added to one has to be added to the other.
    EXPECT_EQ(index::hits_text(h), hits);
}

TEST(RecordOrder, Account) {
    auth::oauth::Account a{"N", "n@x.de", "t", "u", {"User.Read"}, std::vector<std::string>{"r"}};
    EXPECT_EQ(auth::oauth::to_json(a).dump(),
              R"({"name":"N","email":"n@x.de","tenantId":"t","userId":"u","scopes":["User.Read"],"directoryRoles":["r"]})");
    // The file form has the same keys in the same order, indented by two blanks, and ends at the
    // closing brace without a line break.
    EXPECT_EQ(auth::oauth::to_file_text(a), "{\n  \"name\": \"N\",\n  \"email\": \"n@x.de\",\n  \"tenantId\": \"t\",\n"
                                            "  \"userId\": \"u\",\n  \"scopes\": [\n    \"User.Read\"\n  ],\n"
                                            "  \"directoryRoles\": [\n    \"r\"\n  ]\n}");
}

TEST(RecordOrder, ConsentResult) {
    EXPECT_EQ(auth::to_json(auth::ConsentResult{false, "e", "t"}).dump(), R"({"ok":false,"error":"e","tenant":"t"})");
}

TEST(RecordOrder, SignInConfiguration) {
    // Fields not set here keep their defaults, which is where the mobileRedirectUri in the file
    // form comes from.
    auth::config::AuthConfig c;
    c.clientId = "c";
    c.tenantId = "common";
    c.authorityHost = "https://login.microsoftonline.com";
    c.graphBaseUrl = "https://graph.microsoft.com/v1.0";
    c.redirectPort = 5000;
    // The true passed in comes out as persistent. This form carries persistent, mock and builtIn
    // but no mobileRedirectUri; the file form below is the reverse, so a new setting has to be
    // placed in each on purpose.
    EXPECT_EQ(auth::commands::public_config(c, true).dump(),
              R"({"clientId":"c","tenantId":"common","authorityHost":"https://login.microsoftonline.com",)"
              R"("graphBaseUrl":"https://graph.microsoft.com/v1.0","redirectPort":5000,"persistent":true,"mock":false,"builtIn":false})");
    EXPECT_EQ(auth::config::to_file_json(c).dump(),
              R"({"clientId":"c","tenantId":"common","authorityHost":"https://login.microsoftonline.com",)"
              R"("graphBaseUrl":"https://graph.microsoft.com/v1.0","redirectPort":5000,"mobileRedirectUri":"msauth.app.drovanta.projects://auth"})");
}

TEST(RecordOrder, PointCloudInfo) {
    // estimated and partial are not set below, yet their keys are expected: plain flags are
    // written even when they are false.
    preview::points::PointCloudInfo i;
    i.format = "LAS";
    i.version = "1.4 · PDRF 6";
    i.points = 2;
    i.bounds = std::array<double, 6>{0, 0, 0, 1, 1, 1};
    i.crs = "c";
    i.attributes = {"intensity"};
    i.classes = {{2, 1}};
    i.scans = 1;
    i.sampled = 1;
    i.width = 1;
    i.height = 1;
    i.png = "p";
    i.ms = 3;
    cmd::Json j = preview::points::to_json(i);
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // Comparing the vectors checks the order as well as the names; the values are not looked at in
    // this test.
    EXPECT_EQ(keys, (std::vector<std::string>{"format", "version", "points", "estimated", "bounds", "crs", "attributes",
                                              "classes", "scans", "sampled", "partial", "width", "height", "png", "ms"}));
}
