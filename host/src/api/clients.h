// The registry of the local API's clients (api-clients.json): who may call, with which scopes,
// permissions and confirmation mode, until when. Tokens are made here and shown once; only their
// SHA-256 digests are stored.
//
// A `ClientStore` takes no lock: its owner (`api::Inner`) holds the registry lock around every
// call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/command.h"

namespace api::clients {

enum class Scope { read, write };
enum class Confirm { all, del, none };  // "all", "delete", "none"

std::string_view to_text(Scope s);
std::string_view to_text(Confirm c);
// Command arguments: an unknown text is an argument error.
void from_json(const cmd::Json& j, Scope& s);
void from_json(const cmd::Json& j, Confirm& c);

inline constexpr int DEFAULT_EXPIRY_DAYS = 90;
inline constexpr int MAX_EXPIRY_DAYS = 3650;
inline constexpr std::size_t MAX_PERMISSIONS = 64;
inline constexpr std::size_t MAX_NAME = 80;

struct Client {
    std::string id;
    std::string name;
    std::vector<Scope> scopes;
    // Operations this client may call beyond what its scopes say; absent means no such list.
    std::optional<std::vector<std::string>> permissions;
    Confirm confirm = Confirm::all;
    std::string hash;  // empty in the public form
    std::string created_at;
    std::optional<std::string> last_used_at;
    std::string expires_at;
    bool paired = false;

    // A copy without the digest: the only form that leaves the host.
    Client public_form() const;
};

// The record as the interface sees it (keys in stored order, "hash" left out when empty).
cmd::Json to_json(const Client& client);

// What a new client is made from.
struct NewClient {
    std::string name = {};
    std::vector<Scope> scopes = {};
    Confirm confirm = Confirm::all;
    std::optional<std::vector<std::string>> permissions = {};
    std::optional<int> expires_in_days = {};
};

struct Created {
    Client client;  // public form
    std::string token;
};
cmd::Json to_json(const Created& created);

// "dvp_" and the URL-safe base64 (no padding) of 32 random bytes: 47 characters.
std::string make_token();
// Lower-case hexadecimal SHA-256 of the token's bytes.
std::string hash(std::string_view token);
// Compares two digests over every byte, without stopping at the first difference.
bool same_digest(std::string_view a, std::string_view b);

// Nothing when the list is usable as a client's permissions, else the message.
std::optional<std::string> check_permissions(const std::vector<std::string>& list);
// The scopes as stored: "read" put at the front when missing.
std::vector<Scope> with_read(std::vector<Scope> scopes);
// The first 80 characters of the name without surrounding blanks; empty when only blanks.
std::string clean_name(std::string_view name);

class ClientStore {
public:
    ClientStore() = default;
    explicit ClientStore(std::filesystem::path file) : file_(std::move(file)) {}

    // Reads the registry one entry at a time: a faulty entry is skipped with one line in the
    // application log, and the file as it was is kept beside it (…damaged-<UTC time>) before
    // the next save replaces it. Entries without an expiry get one from `now`.
    static ClientStore load(std::filesystem::path file, std::int64_t now);

    const std::vector<Client>& list() const { return clients_; }
    std::vector<Client>& list() { return clients_; }

    // Makes a client and its token and saves; a failed save keeps the client in memory and
    // answers its error (the token is then lost).
    std::variant<Created, std::string> create(const NewClient& request, bool paired, std::int64_t now);
    // Removes every client with the id; false when there was none.
    bool revoke(const std::string& id);
    // Writes the whole registry; nothing or the system's error text.
    std::optional<std::string> save();

    // The exact file text of a list of clients.
    static std::string text_of(const std::vector<Client>& list);

private:
    std::filesystem::path file_;
    std::vector<Client> clients_;
    // The damaged file's bytes until they are kept beside it, and the time of that discovery.
    std::optional<std::string> damaged_;
    std::string damaged_at_;
};

}  // namespace api::clients
