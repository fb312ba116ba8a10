// The sign-in settings: the file, the environment with its mock switch, the checks of a saved
// change, and the rule that tokens only ever go to https or to this computer.
#include <fstream>

#include <gtest/gtest.h>

#include "lib/json.h"
#include "fsops/fsops.h"

#include "auth/commands.h"
#include "auth/config.h"
#include "auth/oauth.h"
#include "fake_app.h"
#include "i18n.h"
#include "scratch_dir.h"

namespace {

using auth::config::AuthConfig;
using auth::config::ConfigPatch;
using testing_support::EnvGuard;
using testing_support::ScratchDir;

// Values from the shell that starts the tests would override what they write to the file, so each
// test clears them first.
void clear_env(EnvGuard& env) {
    for (const char* v : {"DROVANTA_GRAPH_CLIENT_ID", "DROVANTA_GRAPH_TENANT_ID", "DROVANTA_GRAPH_AUTHORITY_HOST",
                          "DROVANTA_GRAPH_BASE_URL", "DROVANTA_GRAPH_REDIRECT_PORT", "DROVANTA_GRAPH_MOCK"})
        env.unset(v);
}

// Replaces the whole file; the folder has to exist.
void write(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }

// The four fields a file must have; the redirect port and the mobile address are left out because
// they are optional.
const char* FULL = R"({"clientId":"11111111-2222-3333-4444-555555555555","tenantId":"contoso.example",
  "authorityHost":"https://login.example.org","graphBaseUrl":"https://graph.example.org/v1.0"})";

TEST(AuthConfig, LoadsFileDefaultsAndEnvironmentInTheirOrder) {
    EnvGuard env;
    clear_env(env);
    ScratchDir dir;
    // The folder is empty, and a missing file is no error: the built-in values apply.
    AuthConfig d = AuthConfig::load(dir.path());
    EXPECT_EQ(d.clientId, auth::config::BUILT_IN_CLIENT_ID);
    EXPECT_EQ(d.tenantId, "common");
    EXPECT_FALSE(d.redirectPort);
    auto pub = auth::commands::public_config(d, true);
    EXPECT_EQ(pub["builtIn"], true);
    EXPECT_EQ(pub["mock"], false);
    // Fields without a value for the page are left out, not sent as null.
    EXPECT_FALSE(pub.contains("redirectPort"));
    EXPECT_FALSE(pub.contains("mobileRedirectUri"));

    write(dir / "graph-auth.json", FULL);
    AuthConfig f = AuthConfig::load(dir.path());
    EXPECT_EQ(f.tenantId, "contoso.example");
    // FULL does not name this address; it is filled in from the defaults.
    EXPECT_EQ(f.mobileRedirectUri, "msauth.app.drovanta.projects://auth");

    // A damaged file is not merged: every field is the default again.
    for (const char* damaged : {R"({"clientId":"x","tenantId":"t","authorityHost":"https://a"})",
                                R"({"clientId":"x","clientId":"y","tenantId":"t","authorityHost":"https://a","graphBaseUrl":"https://g"})",
                                R"({"clientId":"x","tenantId":"t","authorityHost":"https://a","graphBaseUrl":"https://g","redirectPort":70000})"}) {
        // The three files lack a required field, name clientId twice, and give a port above 65535.
        // Each has usable fields as well, and none of them may survive.
        write(dir / "graph-auth.json", damaged);
        EXPECT_EQ(AuthConfig::load(dir.path()), AuthConfig{}) << damaged;
    }
    // A client id of blanks in an otherwise complete file counts as not given.
    write(dir / "graph-auth.json", R"({"clientId":"   ","tenantId":"common","authorityHost":"https://a.example","graphBaseUrl":"https://g.example/v1.0","redirectPort":null})");
    EXPECT_EQ(AuthConfig::load(dir.path()).clientId, auth::config::BUILT_IN_CLIENT_ID);

    // The environment wins; an empty client id from it stays empty unless mock mode fills it.
    env.set("DROVANTA_GRAPH_CLIENT_ID", "");
    EXPECT_EQ(AuthConfig::load(dir.path()).clientId, "");
    // Set only to be overruled: mock mode puts its own address in place of this one.
    env.set("DROVANTA_GRAPH_AUTHORITY_HOST", "https://other.example");
    env.set("DROVANTA_GRAPH_MOCK", "http://127.0.0.1:4555//");
    AuthConfig m = AuthConfig::load(dir.path());
    EXPECT_EQ(m.clientId, auth::config::MOCK_CLIENT_ID);
    // Both trailing slashes are gone, so that paths can be appended; the Graph address is the same
    // base with "/v1.0" added.
    EXPECT_EQ(m.authorityHost, "http://127.0.0.1:4555");
    EXPECT_EQ(m.graphBaseUrl, "http://127.0.0.1:4555/v1.0");
    EXPECT_EQ(auth::commands::public_config(m, false)["mock"], true);
}

TEST(AuthConfig, RedirectPortFromTheEnvironmentIsReadStrictly) {
    EnvGuard env;
    clear_env(env);
    ScratchDir dir;
    struct Case { const char* value; std::optional<std::uint16_t> port; };
    // A plus sign is accepted, but blanks, trailing letters and an empty value are not. -1 and
    // 65536 lie outside the 16-bit range. A value that cannot be used means no port, not an error.
    for (auto [value, port] : {Case{"+8400", 8400}, Case{"8400", 8400}, Case{"-1", {}}, Case{"65536", {}},
                               Case{" 8400", {}}, Case{"", {}}, Case{"84a", {}}}) {
        env.set("DROVANTA_GRAPH_REDIRECT_PORT", value);
        EXPECT_EQ(AuthConfig::load(dir.path()).redirectPort, port) << '"' << value << '"';
    }
}

TEST(AuthConfig, AddressesThatAreNeitherHttpsNorLoopbackNeverCarryTokens) {
    struct Case { const char* address; bool ok; };
    for (auto [address, ok] : {Case{"https://login.example.org", true}, Case{"http://127.0.0.1:8080", true},
                               Case{"http://localhost:3000/", true}, Case{"http://[::1]:9", true},
                               Case{"http://localhost", false}, Case{"http://localhost:", false},
                               Case{"http://login.example.org", false}, Case{"ftp://x", false},
                               Case{"http://localhost:80@evil.example", false},
                               Case{"http://127.0.0.1:1.evil.example/", false}})
        EXPECT_EQ(auth::config::address_ok(address), ok) << address;

    // Plain http to another computer from the file or the environment falls back to the
    // built-in address instead of sending tokens in the clear.
    EnvGuard env;
    clear_env(env);
    ScratchDir dir;
    // The first address is plain http to another host. The second only looks local: "localhost:1"
    // is user information and the host is graph.example.org.
    write(dir / "graph-auth.json", R"({"clientId":"","tenantId":"common","authorityHost":"http://login.example.org",
        "graphBaseUrl":"http://localhost:1@graph.example.org/v1.0"})");
    AuthConfig c = AuthConfig::load(dir.path());
    EXPECT_EQ(c.authorityHost, auth::config::DEFAULT_AUTHORITY);
    EXPECT_EQ(c.graphBaseUrl, auth::config::DEFAULT_GRAPH);
    // The mock address goes through the same check, so mock mode is no way around it.
    env.set("DROVANTA_GRAPH_MOCK", "http://192.0.2.7:8080");
    EXPECT_EQ(AuthConfig::load(dir.path()).authorityHost, auth::config::DEFAULT_AUTHORITY);
}

TEST(AuthConfig, SavingAPatchChecksTrimsAndNeverWritesTheEnvironment) {
    EnvGuard env;
    clear_env(env);
    i18n::set_locale("en");
    ScratchDir dir;
    env.set("DROVANTA_GRAPH_TENANT_ID", "from-env.example");
    // The patch names only the port. The other fields are filled from the file or, as here without
    // one, from the defaults; the tenant in the environment must not find its way in.
    auto saved = auth::config::save_patch(dir.path(), ConfigPatch{.redirectPort = 8400});
    ASSERT_TRUE(saved.config) << saved.error;
    auto text = fsops::read_text(dir / "graph-auth.json");
    ASSERT_TRUE(text);
    // Compared byte for byte, so the order of the fields, the indent of two blanks and the missing
    // line break at the end are fixed as well.
    EXPECT_EQ(*text, "{\n  \"clientId\": \"" + std::string(auth::config::BUILT_IN_CLIENT_ID) +
                         "\",\n  \"tenantId\": \"common\",\n  \"authorityHost\": \"https://login.microsoftonline.com\",\n"
                         "  \"graphBaseUrl\": \"https://graph.microsoft.com/v1.0\",\n  \"redirectPort\": 8400,\n"
                         "  \"mobileRedirectUri\": \"msauth.app.drovanta.projects://auth\"\n}");

    struct Case { ConfigPatch patch; std::string error; };
    // All cases work on the same file: an accepted one stays for the next, a refused one changes
    // nothing. The fixed tenant words count only in lower case, and "contoso" has no dot and so is
    // no domain. The literals are split before "consumers" and "common" because their c would be
    // read as part of the hex escape.
    const Case cases[] = {
        {{.tenantId = "  organizations "}, ""},
        {{.tenantId = "Common"}, "Tenant: GUID, domain, \xE2\x80\x9Corganizations\xE2\x80\x9D, \xE2\x80\x9C" "consumers\xE2\x80\x9D or \xE2\x80\x9C" "common\xE2\x80\x9D"},
        {{.tenantId = "contoso"}, "Tenant: GUID, domain, \xE2\x80\x9Corganizations\xE2\x80\x9D, \xE2\x80\x9C" "consumers\xE2\x80\x9D or \xE2\x80\x9C" "common\xE2\x80\x9D"},
        {{.tenantId = "ABCDEF01-2345-6789-ABCD-EF0123456789"}, ""},
        {{.clientId = "not-a-guid"}, "Client ID must be a GUID"},
        {{.authorityHost = "http://localhost:4000/"}, ""},
        {{.authorityHost = "http://localhost"}, "Address must be https: http://localhost"},
        {{.graphBaseUrl = "http://graph.example.org/v1.0"}, "Address must be https: http://graph.example.org/v1.0"},
        {{.clientId = ""}, ""},
    };
    for (const auto& c : cases) {
        auto r = auth::config::save_patch(dir.path(), c.patch);
        EXPECT_EQ(r.error, c.error);
        // A result has either a configuration or an error, never both and never neither.
        EXPECT_EQ(r.config.has_value(), c.error.empty());
    }
    // Read without load, because the tenant variable is still set and would hide what the file
    // says.
    AuthConfig file = auth::config::from_file_json(cmd::Json::parse(*fsops::read_text(dir / "graph-auth.json")));
    // The last accepted tenant, in the case it was given; the refused ones before it left no
    // trace.
    EXPECT_EQ(file.tenantId, "ABCDEF01-2345-6789-ABCD-EF0123456789");
    // Saved without the trailing slash of the input.
    EXPECT_EQ(file.authorityHost, "http://localhost:4000");
    // The empty id is stored as it is. Only load turns it into the built-in one, as the check
    // after unsetting the variable shows.
    EXPECT_EQ(file.clientId, "");
    env.unset("DROVANTA_GRAPH_TENANT_ID");
    EXPECT_EQ(AuthConfig::load(dir.path()).clientId, auth::config::BUILT_IN_CLIENT_ID);
    i18n::set_locale("de");
    EXPECT_EQ(auth::config::save_patch(dir.path(), {.clientId = "x"}).error, "Client-ID muss eine GUID sein");
}

// A tenant goes into the path of every sign-in address: one that could rewrite the address is
// refused when saved and makes a hand-edited file count as damaged; one that comes unchecked
// (environment, ID token) is percent-encoded as one path segment.
TEST(AuthConfig, ATenantThatCouldRewriteTheAddressIsRefusedOnSaveAndLoadAndEncodedInTheAddress) {
    EnvGuard env;
    clear_env(env);
    i18n::set_locale("en");
    ScratchDir dir;
    const std::string refusal = "Tenant: GUID, domain, \xE2\x80\x9Corganizations\xE2\x80\x9D, \xE2\x80\x9C"
                                "consumers\xE2\x80\x9D or \xE2\x80\x9C" "common\xE2\x80\x9D";
    struct Case { const char* tenant; const char* segment; };
    // Characters that could end the segment or start a new part are encoded: ? becomes %3F, # %23
    // and / %2F. Dots normally stay, as in "contoso.example", but a segment of ".." alone would
    // mean the parent folder, so there they become %2E.
    const Case cases[] = {
        {"contoso.example?x=1", "contoso.example%3Fx%3D1"},
        {"contoso.example#frag", "contoso.example%23frag"},
        {"contoso.example\r\nHost: evil.example", "contoso.example%0D%0AHost%3A%20evil.example"},
        {"../evil.example", "..%2Fevil.example"},
        {"..", "%2E%2E"},
    };
    for (const auto& c : cases) {
        auto saved = auth::config::save_patch(dir.path(), ConfigPatch{.tenantId = c.tenant});
        // ".." is a domain by the tenant rule; only its place in the address is guarded.
        const bool refused = std::string_view(c.tenant) != "..";
        if (refused) {
            EXPECT_EQ(saved.error, refusal) << c.tenant;
        }
        // dump escapes the line break in the tenant, so the file is valid JSON with all its fields
        // and only the tenant can make it count as damaged.
        write(dir / "graph-auth.json", cmd::Json{{"clientId", ""}, {"tenantId", c.tenant},
                                                 {"authorityHost", "https://login.example.org"},
                                                 {"graphBaseUrl", "https://graph.example.org/v1.0"}}.dump());
        if (refused) {
            // "common" is the default, not a repaired form of what the file said.
            EXPECT_EQ(AuthConfig::load(dir.path()).tenantId, "common") << c.tenant;
        }
        AuthConfig cfg;
        cfg.authorityHost = "https://login.example.org/";
        // The tenant is passed separately and not taken from the configuration. The slash at the
        // end of the host must not be doubled.
        EXPECT_EQ(auth::oauth::tenant_base(cfg, c.tenant), std::string("https://login.example.org/") + c.segment) << c.tenant;
    }
    AuthConfig cfg;
    // An ordinary domain comes through unchanged.
    EXPECT_EQ(auth::oauth::tenant_base(cfg, "contoso.example"), std::string(auth::config::DEFAULT_AUTHORITY) + "/contoso.example");

    // A file that is not UTF-8 (here Latin-1) is damaged as a whole, not read as another charset.
    write(dir / "graph-auth.json", "{\"clientId\":\"\",\"tenantId\":\"m\xFCller.example\",\"authorityHost\":"
                                   "\"https://login.example.org\",\"graphBaseUrl\":\"https://graph.example.org/v1.0\"}");
    // The byte FC cannot occur in UTF-8. Comparing with a default configuration shows that the
    // valid fields of the file are dropped along with the tenant.
    EXPECT_EQ(AuthConfig::load(dir.path()), AuthConfig{});
}

}  // namespace
