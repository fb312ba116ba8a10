// The local API's client registry: tokens and their digests, names, scopes, expiry and
// permissions, the file's exact form, and a damaged file that loses only its bad entries.
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "api/api.h"
#include "i18n.h"
#include "scratch_dir.h"
#include "test_log.h"

namespace {

using api::clients::ClientStore;
using api::clients::NewClient;
using api::clients::Scope;

// A fixed clock handed to create() and load(), so expected times can be written out. The default
// term of 90 days from here ends at 2024-07-30T12:00:00Z: 30 days to 31 May, 30 more to the end of
// June, 30 into July.
constexpr std::int64_t NOW = 1714564800;  // 2024-05-01T12:00:00Z

std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write(const std::filesystem::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

// Follows one client from creation through the file to its revocation. The plain token exists in
// the result of create() alone; what is kept is its digest, so a lost token cannot be read back
// from the store.
TEST(ApiClients, CreateTrimsTheNamePutsReadFirstAndStoresOnlyTheDigest) {
    i18n::set_locale("en");
    testing_support::ScratchDir dir;
    ClientStore store(dir / "api-clients.json");
    auto made = store.create(NewClient{.name = "  Claude Desktop \t", .scopes = {Scope::write}}, /*paired=*/false, NOW);
    ASSERT_TRUE(std::holds_alternative<api::clients::Created>(made)) << std::get<std::string>(made);
    const auto& created = std::get<api::clients::Created>(made);
    EXPECT_TRUE(std::regex_match(created.token, std::regex("dvp_[A-Za-z0-9_-]{43}")));
    EXPECT_EQ(created.client.name, "Claude Desktop");
    // The caller asked for write alone; read is added and put in front.
    EXPECT_EQ(created.client.scopes, (std::vector<Scope>{Scope::read, Scope::write}));
    EXPECT_TRUE(created.client.hash.empty());  // the public form
    EXPECT_TRUE(std::regex_match(created.client.id, std::regex("c[0-9a-f]{16}")));

    const std::string file = read(dir / "api-clients.json");
    EXPECT_EQ(file.find(created.token), std::string::npos);
    // The whole text is compared, so key order, indentation and the missing final newline are part
    // of the format. No term was given, hence the expiry 90 days after NOW.
    EXPECT_EQ(file, "[\n"
                    "  {\n"
                    "    \"id\": \"" + created.client.id + "\",\n"
                    "    \"name\": \"Claude Desktop\",\n"
                    "    \"scopes\": [\n"
                    "      \"read\",\n"
                    "      \"write\"\n"
                    "    ],\n"
                    "    \"confirm\": \"all\",\n"
                    "    \"hash\": \"" + api::clients::hash(created.token) + "\",\n"
                    "    \"createdAt\": \"2024-05-01T12:00:00Z\",\n"
                    "    \"expiresAt\": \"2024-07-30T12:00:00Z\",\n"
                    "    \"paired\": false\n"
                    "  }\n"
                    "]");
    // A literal digest pins the algorithm: if hash() changed, tokens registered earlier would stop
    // matching the digests in the file.
    EXPECT_EQ(api::clients::hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    // revoke() tells whether the id was there, so the second call is false. save() gives something
    // truthy only on an error, and an emptied store is written as an empty array.
    EXPECT_TRUE(store.revoke(created.client.id));
    EXPECT_FALSE(store.revoke(created.client.id));
    EXPECT_FALSE(store.save());
    EXPECT_EQ(read(dir / "api-clients.json"), "[]");
}

TEST(ApiClients, RefusesBlankNamesBadTermsAndBadPermissions) {
    i18n::set_locale("en");
    testing_support::ScratchDir dir;
    ClientStore store(dir / "api-clients.json");
    // Turns the result into the error text, with an empty string standing for an accepted client.
    auto error = [&](NewClient c) {
        auto r = store.create(c, false, NOW);
        return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : std::string();
    };
    EXPECT_EQ(error({.name = " \t "}), "Name missing.");
    // The term is refused at 0 and 3651 days and accepted at 3650, its upper bound.
    EXPECT_NE(error({.name = "x", .expires_in_days = 0}), "");
    EXPECT_NE(error({.name = "x", .expires_in_days = 3651}), "");
    EXPECT_EQ(error({.name = "x", .expires_in_days = 3650}), "");
    // The first six rows break the form of a name: a capital, a dot at the end, at the start or
    // doubled, a leading digit, nothing at all. The last repeats a well-formed name 65 times, so
    // there the list is refused and not the spelling.
    for (std::vector<std::string> bad : {std::vector<std::string>{"Tasks"}, {"tasks."}, {".tasks"}, {"tasks..create"},
                                         {"1tasks"}, {""}, std::vector<std::string>(65, "tasks.read")})
        EXPECT_NE(error({.name = "x", .permissions = bad}), "") << ::testing::PrintToString(bad);
    EXPECT_EQ(error({.name = "x", .permissions = std::vector<std::string>{"tasks.create", "mail.send_later"}}), "");
    i18n::set_locale("de");
    EXPECT_EQ(error({.name = ""}), "Name fehlt.");

    // 100 characters, two bytes each for the umlauts: the first 80 characters stay.
    std::string long_name;
    for (int i = 0; i < 50; ++i) long_name += "äb";
    auto r = std::get<api::clients::Created>(store.create({.name = long_name}, true, NOW));
    // "äb" takes 3 bytes, so 80 characters are 40 pairs or 120 bytes. Counting bytes instead would
    // keep just 80 of them.
    EXPECT_EQ(r.client.name, long_name.substr(0, 40 * 3));
    EXPECT_TRUE(r.client.paired);
}

TEST(ApiClients, OneBadEntryIsSkippedLoggedAndTheFileKeptBeforeTheNextSave) {
    testing_support::ScratchDir dir;
    // The log may already hold text, so its length is taken first and only what load() adds is
    // looked at.
    const std::string log_before = testing_support::test_log_text();
    const auto file = dir / "api-clients.json";
    // Of the three entries only c2 lacks createdAt. c3 has neither a hash nor an expiry and is
    // still kept.
    const std::string original = R"([
  {"id": "c1", "name": "A", "scopes": ["read"], "createdAt": "2024-01-01T00:00:00Z", "hash": "aa", "expiresAt": "2030-01-01T00:00:00Z"},
  {"id": "c2", "name": "B", "scopes": ["read", "write"], "hash": "bb"},
  {"id": "c3", "name": "C", "scopes": ["write"], "createdAt": "2024-01-02T00:00:00Z", "confirm": "delete", "paired": true}
])";
    write(file, original);
    auto store = ClientStore::load(file, NOW);
    ASSERT_EQ(store.list().size(), 2u);
    EXPECT_EQ(store.list()[0].id, "c1");
    EXPECT_EQ(store.list()[1].id, "c3");
    EXPECT_EQ(store.list()[1].confirm, api::clients::Confirm::del);
    // The term counts from the time of loading. Counted from createdAt, 2 January, it would have
    // ended on 1 April, before NOW.
    EXPECT_EQ(store.list()[1].expires_at, "2024-07-30T12:00:00Z");  // an old entry gets its term now
    const std::string log = testing_support::test_log_text().substr(log_before.size());
    EXPECT_NE(log.find("entry 2 skipped: missing field `createdAt`"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;

    EXPECT_EQ(read(file), original);  // nothing written by loading
    ASSERT_FALSE(store.save());
    // save() takes no time of its own: the copy's name carries the NOW given to load().
    EXPECT_EQ(read(dir / "api-clients.json.damaged-20240501T120000Z"), original);
    EXPECT_NE(read(file), original);
    EXPECT_EQ(ClientStore::load(file, NOW).list().size(), 2u);

    write(file, "not json {");
    // One second later gives the second copy a name of its own beside the first. Text that is no
    // JSON at all yields an empty store instead of a failed load.
    auto empty = ClientStore::load(file, NOW + 1);
    EXPECT_TRUE(empty.list().empty());
    ASSERT_FALSE(empty.save());
    EXPECT_EQ(read(dir / "api-clients.json.damaged-20240501T120001Z"), "not json {");
    EXPECT_EQ(read(file), "[]");
}

TEST(ApiClients, IsoTimeIsTheProlepticGregorianCalendarFrom1970) {
    EXPECT_EQ(api::iso_of(0), "1970-01-01T00:00:00Z");
    // Times before 1970 are clamped to the epoch.
    EXPECT_EQ(api::iso_of(-5), "1970-01-01T00:00:00Z");
    // 2000 divides by 400 and has a 29 February; 2100 does not, so the last second of its February
    // falls on the 28th.
    EXPECT_EQ(api::iso_of(951782400), "2000-02-29T00:00:00Z");
    EXPECT_EQ(api::iso_of(4107542399), "2100-02-28T23:59:59Z");
    EXPECT_EQ(api::iso_of(NOW), "2024-05-01T12:00:00Z");
}

}  // namespace
