/*
 * Builds the sign-in configuration from graph-auth.json, the DROVANTA_GRAPH_* environment
 * variables and built-in defaults. load combines all three for use, while save_patch starts again
 * from the file's own values, so environment overrides are not written to disk. Both read through
 * read_file, which applies the same validate as a save; a file that fails it counts as absent.
 * Nothing is kept between calls: a change takes effect when the caller loads again.
 */
#include "auth/config.h"

#include <cstdlib>
#include <system_error>

#include "auth/json_read.h"
#include "fsops/fsops.h"
#include "i18n.h"
#include "lib/command.h"
#include "lib/text.h"

namespace auth::config {

std::string default_mobile_redirect() { return "msauth.app.drovanta.projects://auth"; }

// Returns a view into the caller's string, so that string must outlive the result. Without the
// trimming, an appended path such as "/v1.0" would follow a double slash.
std::string_view trim_slashes(std::string_view a) {
    while (!a.empty() && a.back() == '/') a.remove_suffix(1);
    return a;
}

namespace {

bool hex(char c) { return text::hex_value(c) >= 0; }

std::string_view trim_ws(std::string_view s) { return text::trim(s); }

constexpr std::string_view LOOPBACK_PREFIXES[] = {"http://127.0.0.1:", "http://localhost:", "http://[::1]:"};

// Accepts one leading "+" and then one to five digits: "+8080" gives 8080, "70000" and "80a" give
// nothing. The length limit keeps n at 99999 or less, so the sum cannot overflow before the range
// check.
std::optional<std::uint16_t> port_of(std::string_view v) {
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty() || v.size() > 5) return std::nullopt;
    unsigned long n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(n);
}

}  // namespace

// Counts hex digits between dashes against 8-4-4-4-12. Braces or surrounding blanks make it fail.
bool is_guid(std::string_view t) {
    static constexpr std::size_t lens[] = {8, 4, 4, 4, 12};
    std::size_t part = 0, len = 0;
    for (char c : t) {
        if (c == '-') {
            // Refuses a fifth dash before `part` can run past the table, and a group whose length
            // is off: "1234-" stops here with 4 digits where 8 are due.
            if (part >= 4 || len != lens[part]) return false;
            ++part;
            len = 0;
            continue;
        }
        if (!hex(c)) return false;
        ++len;
    }
    // The last group has no dash behind it, so its length is checked here; an empty string fails
    // with part 0.
    return part == 4 && len == lens[4];
}

// The three words are matched in lower case only. Anything else is a GUID or needs a dot and may
// hold just letters, digits, dots and hyphens, which keeps "/", "?" and "#" out of the tenant.
bool valid_tenant(std::string_view t) {
    if (t == "organizations" || t == "consumers" || t == "common" || is_guid(t)) return true;
    if (t.find('.') == std::string_view::npos) return false;
    for (char c : t) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool has_loopback_prefix(std::string_view a) {
    for (auto p : LOOPBACK_PREFIXES)
        if (a.starts_with(p)) return true;
    return false;
}

// An https address passes with anything behind the prefix. Plain http is accepted for loopback
// hosts alone and needs a port of one to five digits.
bool address_ok(std::string_view a) {
    if (a.starts_with("https://")) return a.size() > 8;
    for (auto p : LOOPBACK_PREFIXES) {
        if (!a.starts_with(p)) continue;
        // Only a port may stand between the loopback host and the path; anything else (a user
        // part with "@", another host) could send the request elsewhere.
        std::string_view rest = a.substr(p.size());
        const std::size_t end = rest.find_first_of("/?#");
        std::string_view port = rest.substr(0, end);
        if (port.empty() || port.size() > 5) return false;
        for (char c : port)
            if (c < '0' || c > '9') return false;
        return true;
    }
    return false;
}

AuthConfig from_file_json(const cmd::Json& j) {
    AuthConfig c;
    c.clientId = cmd::field<std::string>(j, "clientId");
    c.tenantId = cmd::field<std::string>(j, "tenantId");
    c.authorityHost = cmd::field<std::string>(j, "authorityHost");
    c.graphBaseUrl = cmd::field<std::string>(j, "graphBaseUrl");
    c.redirectPort = cmd::opt_field<std::uint16_t>(j, "redirectPort");
    // Optional in the file: when it is absent, the default that AuthConfig starts with stays.
    if (j.contains("mobileRedirectUri")) c.mobileRedirectUri = cmd::field<std::string>(j, "mobileRedirectUri");
    return c;
}

cmd::Json to_file_json(const AuthConfig& c) {
    cmd::Json j;
    j["clientId"] = c.clientId;
    j["tenantId"] = c.tenantId;
    j["authorityHost"] = c.authorityHost;
    j["graphBaseUrl"] = c.graphBaseUrl;
    if (c.redirectPort) j["redirectPort"] = *c.redirectPort;
    j["mobileRedirectUri"] = c.mobileRedirectUri;
    return j;
}

// A field that is absent stays empty and means "leave as it is" in save_patch. mobileRedirectUri
// cannot be patched; a save carries over the file's value.
ConfigPatch patch_from_json(const cmd::Json& j) {
    ConfigPatch p;
    p.clientId = cmd::opt_field<std::string>(j, "clientId");
    p.tenantId = cmd::opt_field<std::string>(j, "tenantId");
    p.authorityHost = cmd::opt_field<std::string>(j, "authorityHost");
    p.graphBaseUrl = cmd::opt_field<std::string>(j, "graphBaseUrl");
    p.redirectPort = cmd::opt_field<std::uint16_t>(j, "redirectPort");
    return p;
}

namespace {

// The file's own configuration, or the defaults when it is missing or damaged.
AuthConfig read_file(const std::filesystem::path& data_dir) {
    auto text = fsops::read_text(data_dir / "graph-auth.json");
    if (!text) return {};
    auto j = json_read::strict(*text);
    if (!j) return {};
    try {
        // The file is checked as a save checks it: a hand-edited tenant with "?", "#" or a
        // line break, or an address that is not https, makes it a damaged file.
        AuthConfig c = from_file_json(*j);
        // validate returns a message when something is wrong, so a value here means the file is
        // refused as a whole; its good fields are not kept either.
        if (AuthConfig::validate(c)) return {};
        return c;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

AuthConfig AuthConfig::load(const std::filesystem::path& data_dir) {
    AuthConfig c = read_file(data_dir);
    // Runs before the environment is read, so a client id from there still replaces the built-in
    // one.
    if (trim_ws(c.clientId).empty()) c.clientId = std::string(BUILT_IN_CLIENT_ID);
    if (auto v = text::env_any("DROVANTA_GRAPH_CLIENT_ID")) c.clientId = *v;
    if (auto v = text::env_any("DROVANTA_GRAPH_TENANT_ID")) c.tenantId = *v;
    if (auto v = text::env_any("DROVANTA_GRAPH_AUTHORITY_HOST")) c.authorityHost = *v;
    if (auto v = text::env_any("DROVANTA_GRAPH_BASE_URL")) c.graphBaseUrl = *v;
    // A value that is not a port is ignored and the file's port stays.
    if (auto v = text::env_any("DROVANTA_GRAPH_REDIRECT_PORT"))
        if (auto port = port_of(*v)) c.redirectPort = port;
    if (auto v = text::env_any("DROVANTA_GRAPH_MOCK")) {
        std::string base(trim_slashes(*v));
        c.authorityHost = base;
        c.graphBaseUrl = base + "/v1.0";
        if (c.clientId.empty()) c.clientId = std::string(MOCK_CLIENT_ID);
    }
    // Tokens travel to these addresses: one that is neither https nor a strict loopback
    // address (from a hand-edited file or the environment) falls back to the built-in one, so
    // no token ever goes in the clear to another computer.
    if (!address_ok(c.authorityHost)) c.authorityHost = std::string(DEFAULT_AUTHORITY);
    if (!address_ok(c.graphBaseUrl)) c.graphBaseUrl = std::string(DEFAULT_GRAPH);
    return c;
}

// Returns nothing when the configuration is acceptable, else the text for the user. An empty
// client id passes, because load fills it in.
std::optional<std::string> AuthConfig::validate(const AuthConfig& c) {
    if (!c.clientId.empty() && !is_guid(c.clientId))
        return i18n::tr("Client-ID muss eine GUID sein", "Client ID must be a GUID");
    if (!valid_tenant(c.tenantId))
        return i18n::tr("Mandant: GUID, Domain, \xE2\x80\x9Eorganizations\xE2\x80\x9C, \xE2\x80\x9E"
                        "consumers\xE2\x80\x9C oder \xE2\x80\x9E"
                        "common\xE2\x80\x9C",
                        "Tenant: GUID, domain, \xE2\x80\x9Corganizations\xE2\x80\x9D, \xE2\x80\x9C"
                        "consumers\xE2\x80\x9D or \xE2\x80\x9C"
                        "common\xE2\x80\x9D");
    for (const std::string* a : {&c.authorityHost, &c.graphBaseUrl})
        if (!address_ok(*a)) return i18n::tr("Adresse muss https sein: ", "Address must be https: ") + *a;
    return std::nullopt;
}

Saved save_patch(const std::filesystem::path& data_dir, const ConfigPatch& patch) {
    // If the file was missing or refused, the patch is applied to the defaults and the save
    // replaces the file.
    AuthConfig c = read_file(data_dir);
    if (patch.clientId) c.clientId = std::string(trim_ws(*patch.clientId));
    if (patch.tenantId) c.tenantId = std::string(trim_ws(*patch.tenantId));
    if (patch.authorityHost) c.authorityHost = std::string(trim_slashes(trim_ws(*patch.authorityHost)));
    if (patch.graphBaseUrl) c.graphBaseUrl = std::string(trim_slashes(trim_ws(*patch.graphBaseUrl)));
    if (patch.redirectPort) c.redirectPort = patch.redirectPort;
    // Checked after merging and before any write, so a refused patch leaves the old file as it
    // was.
    if (auto bad = AuthConfig::validate(c)) return {std::nullopt, *bad};
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    if (ec) return {std::nullopt, ec.message()};
    const std::string text = to_file_json(c).dump(2);
    if (auto st = fsops::replace_file(data_dir / "graph-auth.json", text); !st.ok())
        return {std::nullopt, st.error().text};
    // These are the values as written, without the environment; a caller that needs those in force
    // calls load.
    return {c, {}};
}

}  // namespace auth::config
