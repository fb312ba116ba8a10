/*
 * Keeps the list of API clients in memory and moves it to and from its JSON file. Loading turns
 * each stored entry into a checked record and skips the faulty ones, while creating a client
 * validates the request first, then makes a token, stores only its digest and writes the whole
 * list again. One builder produces the JSON for the file and for the interface; the digest is left
 * out when its field is empty, so callers clear it first. Loading also remembers the text of a
 * file with faults, and the next save puts that aside before it overwrites anything.
 */
#include "api/clients.h"

#include <unistd.h>

#include <fmt/format.h>
#include <sodium.h>

#include "api/api.h"
#include "applog.h"
#include "fsops/fsops.h"
#include "i18n.h"
#include "lib/text.h"

namespace api::clients {

namespace {

// Seconds in a day, 64 bits wide so that products with a day count are computed in 64 bits: 90
// days are 7776000 seconds.
constexpr std::int64_t DAY = 86400;

// The match is exact, case included; "Read" gives nothing, and each caller turns that into its own
// kind of error.
std::optional<Scope> scope_of(std::string_view s) {
    if (s == "read") return Scope::read;
    if (s == "write") return Scope::write;
    return std::nullopt;
}

std::optional<Confirm> confirm_of(std::string_view s) {
    if (s == "all") return Confirm::all;
    if (s == "delete") return Confirm::del;
    if (s == "none") return Confirm::none;
    return std::nullopt;
}

// One document builder for both forms, so the file and the interface see the same record.
cmd::Json record(const Client& c) {
    cmd::Json j = cmd::Json::object();
    j["id"] = c.id;
    j["name"] = c.name;
    cmd::Json scopes = cmd::Json::array();
    for (Scope s : c.scopes) scopes.push_back(std::string(to_text(s)));
    j["scopes"] = scopes;
    // An absent list leaves the key out, while an empty list is written as []; loading keeps the
    // two apart in the same way.
    if (c.permissions) j["permissions"] = *c.permissions;
    j["confirm"] = std::string(to_text(c.confirm));
    if (!c.hash.empty()) j["hash"] = c.hash;
    j["createdAt"] = c.created_at;
    if (c.last_used_at) j["lastUsedAt"] = *c.last_used_at;
    j["expiresAt"] = c.expires_at;
    j["paired"] = c.paired;
    return j;
}

// YYYY-MM-DDTHH:MM:SSZ, digits where digits belong.
bool is_stamp(std::string_view s) {
    // Each "d" stands for one digit and any other character for itself. The equal length tested
    // first keeps both indexes in range.
    static constexpr std::string_view form = "dddd-dd-ddTdd:dd:ddZ";
    if (s.size() != form.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (form[i] == 'd' ? (s[i] < '0' || s[i] > '9') : s[i] != form[i]) return false;
    }
    return true;
}

// `word_start` is true at the beginning and after each dot, where only a letter may follow.
// "tasks.create" passes; "tasks..create" fails at the second dot, "tasks." at the final return and
// "2fa" at its first character.
bool is_permission_word(std::string_view p) {
    if (p.empty()) return false;
    bool word_start = true;
    for (char c : p) {
        if (c == '.') {
            if (word_start) return false;
            word_start = true;
            continue;
        }
        const bool letter = c >= 'a' && c <= 'z';
        if (word_start ? !letter : !(letter || (c >= '0' && c <= '9') || c == '_')) return false;
        word_start = false;
    }
    return !word_start;
}

// One stored entry; throws with the reason when it cannot be taken.
Client entry_of(const cmd::Json& j, std::int64_t now) {
    if (!j.is_object()) throw std::runtime_error("not an object");
    // Reads a required text. The exceptions here carry the reason that `load` writes to the log
    // for the skipped entry.
    auto text = [&](const char* key) -> std::string {
        auto it = j.find(key);
        if (it == j.end()) throw std::runtime_error(fmt::format("missing field `{}`", key));
        if (!it->is_string()) throw std::runtime_error(fmt::format("`{}` is not a text", key));
        return it->get<std::string>();
    };
    // Only a missing key counts as absent; a key that is present with null or a number still
    // throws.
    auto optional_text = [&](const char* key) -> std::optional<std::string> {
        if (!j.contains(key)) return std::nullopt;
        return text(key);
    };
    Client c;
    c.id = text("id");
    c.name = text("name");
    const auto& scopes = j.find("scopes");
    if (scopes == j.end()) throw std::runtime_error("missing field `scopes`");
    if (!scopes->is_array()) throw std::runtime_error("`scopes` is not a list");
    for (const auto& s : *scopes) {
        auto scope = s.is_string() ? scope_of(s.get<std::string>()) : std::nullopt;
        if (!scope) throw std::runtime_error("unknown scope");
        c.scopes.push_back(*scope);
    }
    c.created_at = text("createdAt");
    c.hash = optional_text("hash").value_or("");
    // Without the key the mode stays at the struct's default, `Confirm::all`.
    if (auto confirm = optional_text("confirm")) {
        auto mode = confirm_of(*confirm);
        if (!mode) throw std::runtime_error("unknown confirmation mode");
        c.confirm = *mode;
    }
    c.last_used_at = optional_text("lastUsedAt");
    if (auto it = j.find("permissions"); it != j.end()) {
        if (!it->is_array()) throw std::runtime_error("`permissions` is not a list");
        std::vector<std::string> list;
        for (const auto& p : *it) {
            if (!p.is_string()) throw std::runtime_error("`permissions` holds a value that is not a text");
            list.push_back(p.get<std::string>());
        }
        // A returned message means the list is invalid; its translated text is dropped and the log
        // gets this fixed reason.
        if (check_permissions(list)) throw std::runtime_error("invalid permissions");
        c.permissions = std::move(list);
    }
    // Entries from before expiry existed get their term from this start.
    c.expires_at = optional_text("expiresAt").value_or(iso_of(now + DEFAULT_EXPIRY_DAYS * DAY));
    if (!is_stamp(c.expires_at)) throw std::runtime_error("`expiresAt` is not a time stamp");
    if (auto it = j.find("paired"); it != j.end()) {
        if (!it->is_boolean()) throw std::runtime_error("`paired` is not a boolean");
        c.paired = it->get<bool>();
    }
    return c;
}

// A missing number passes, since `create` then uses the default term; both limits, 1 and 3650, are
// allowed.
std::optional<std::string> check_expiry(const std::optional<int>& days) {
    if (days && (*days < 1 || *days > MAX_EXPIRY_DAYS))
        return i18n::tr("Die Gültigkeit muss zwischen 1 und 3650 Tagen liegen.",
                        "The validity must be between 1 and 3650 days.");
    return std::nullopt;
}

// Drops the dashes and colons so that the stamp can end a file name.
std::string damaged_stamp(std::int64_t now) {
    // 2024-05-01T12:00:00Z -> 20240501T120000Z
    std::string iso = iso_of(now), out;
    for (char c : iso)
        if (c != '-' && c != ':') out += c;
    return out;
}

}  // namespace

std::string_view to_text(Scope s) { return s == Scope::read ? "read" : "write"; }

std::string_view to_text(Confirm c) {
    switch (c) {
        case Confirm::all: return "all";
        case Confirm::del: return "delete";
        case Confirm::none: return "none";
    }
    // Reached only by a value outside the enumerators, which then reads like the default mode.
    return "all";
}

// The target is assigned only after the text was recognised, so a throw leaves it unchanged.
void from_json(const cmd::Json& j, Scope& s) {
    auto v = j.is_string() ? scope_of(j.get<std::string>()) : std::nullopt;
    if (!v) throw cmd::ArgError("unknown variant, expected `read` or `write`");
    s = *v;
}

void from_json(const cmd::Json& j, Confirm& c) {
    auto v = j.is_string() ? confirm_of(j.get<std::string>()) : std::nullopt;
    if (!v) throw cmd::ArgError("unknown variant, expected one of `all`, `delete`, `none`");
    c = *v;
}

Client Client::public_form() const {
    Client c = *this;
    c.hash.clear();
    return c;
}

// Does not strip the digest itself: anything meant for the interface must pass through
// `public_form` first.
cmd::Json to_json(const Client& client) { return record(client); }

cmd::Json to_json(const Created& created) {
    cmd::Json j = cmd::Json::object();
    j["client"] = to_json(created.client);
    j["token"] = created.token;
    return j;
}

std::string make_token() {
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    // The length macro counts the terminating zero, so `out` can be appended as a C string: 43
    // characters and the zero for 32 bytes.
    char out[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(out, sizeof out, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    sodium_memzero(raw, sizeof raw);
    return std::string("dvp_") + out;
}

std::string hash(std::string_view token) { return text::sha256_hex(token); }

// `sodium_memcmp` needs equal lengths, hence the early return; its time does not depend on where
// the bytes differ.
bool same_digest(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// An empty list is valid, and duplicates are not looked for. One bad name refuses the whole list.
std::optional<std::string> check_permissions(const std::vector<std::string>& list) {
    bool ok = list.size() <= MAX_PERMISSIONS;
    for (const auto& p : list) ok = ok && is_permission_word(p);
    if (ok) return std::nullopt;
    return i18n::tr("Berechtigungen sind bis zu 64 Namen aus kleinen Wörtern mit Punkten (etwa „tasks.create“).",
                    "Permissions are up to 64 names of lower-case words with dots (such as “tasks.create”).");
}

// {write} becomes {read, write} and an empty list becomes {read}; a list that already holds read
// keeps its order.
std::vector<Scope> with_read(std::vector<Scope> scopes) {
    bool has_read = false;
    for (Scope s : scopes) has_read = has_read || s == Scope::read;
    if (!has_read) scopes.insert(scopes.begin(), Scope::read);
    return scopes;
}

std::string clean_name(std::string_view name) {
    std::string_view t = text::trim(name);
    std::size_t chars = 0, end = 0;
    for (; end < t.size(); ++end) {
        // UTF-8 continuation bytes have the form 10xxxxxx, so any other byte starts a character.
        // The loop breaks on the first byte of character 81, which keeps multi-byte characters
        // whole: 79 letters and a two-byte "é" give 81 bytes.
        const bool lead = (static_cast<unsigned char>(t[end]) & 0xC0) != 0x80;
        if (lead && chars++ == MAX_NAME) break;
    }
    return std::string(t.substr(0, end));
}

ClientStore ClientStore::load(std::filesystem::path file, std::int64_t now) {
    ClientStore store(file);
    auto bytes = fsops::read_file(file);
    if (!bytes) return store;  // missing or unreadable: an empty registry
    const std::string text(fsops::as_chars(*bytes));
    // Every fault gets its own log line, but each call stores the same full text and stamp, so
    // several faults still lead to one kept copy.
    auto skip = [&](const std::string& why) {
        applog::warn(fmt::format("[api] api-clients.json: {}", why));
        store.damaged_ = text;
        store.damaged_at_ = damaged_stamp(now);
    };
    auto doc = cmd::parse_json(text);
    if (!doc.is_array()) {
        skip(doc.is_discarded() ? "not JSON, no client taken" : "not a list, no client taken");
        return store;
    }
    for (std::size_t i = 0; i < doc.size(); ++i) {
        // The try block sits inside the loop so that one faulty entry does not cost the valid ones
        // after it.
        try {
            store.clients_.push_back(entry_of(doc[i], now));
        } catch (const std::exception& e) {
            skip(fmt::format("entry {} skipped: {}", i + 1, e.what()));
        }
    }
    return store;
}

std::variant<Created, std::string> ClientStore::create(const NewClient& request, bool paired, std::int64_t now) {
    // All checks come before the first change, so a refused request leaves the list and the file
    // as they were.
    const std::string name = clean_name(request.name);
    if (name.empty()) return i18n::tr("Name fehlt.", "Name missing.");
    if (auto e = check_expiry(request.expires_in_days)) return *e;
    if (request.permissions)
        if (auto e = check_permissions(*request.permissions)) return *e;
    Client c;
    std::string token = make_token();
    c.scopes = with_read(request.scopes);
    c.id = "c" + text::random_hex(8);
    c.name = name;
    c.permissions = request.permissions;
    c.confirm = request.confirm;
    c.hash = hash(token);
    c.created_at = iso_of(now);
    c.expires_at = iso_of(now + request.expires_in_days.value_or(DEFAULT_EXPIRY_DAYS) * DAY);
    c.paired = paired;
    // The stored copy carries the digest; the returned one is the public form, next to the only
    // plain copy of the token.
    clients_.push_back(c);
    if (auto e = save()) return *e;
    return Created{c.public_form(), std::move(token)};
}

// Changes only the list in memory; the file keeps the client until `save` runs.
bool ClientStore::revoke(const std::string& id) {
    const auto before = clients_.size();
    std::erase_if(clients_, [&](const Client& c) { return c.id == id; });
    return clients_.size() != before;
}

std::string ClientStore::text_of(const std::vector<Client>& list) {
    cmd::Json doc = cmd::Json::array();
    for (const auto& c : list) doc.push_back(record(c));
    return doc.dump(2);
}

std::optional<std::string> ClientStore::save() {
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    if (ec) return ec.message();
    // The copy must succeed before the registry is replaced. If it fails, the function returns
    // with `damaged_` still set, so the old file stays and the next save tries again; after
    // success the reset prevents further copies.
    if (damaged_) {
        // The damaged file stays beside the new one, for the user or for support to look at.
        auto kept = file_;
        // For example api-clients.json.damaged-20240501T120000Z.
        kept += ".damaged-" + damaged_at_;
        if (auto s = fsops::replace_file(kept, *damaged_); !s) return s.error().text;
        damaged_.reset();
    }
    if (auto s = fsops::replace_file(file_, text_of(clients_)); !s) return s.error().text;
    return std::nullopt;
}

}  // namespace api::clients
