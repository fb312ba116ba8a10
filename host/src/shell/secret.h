// The desktop's keyring (the Secret Service over the session bus, through libsecret): one secret
// text per (service, user) pair under the program's own schema. `auth::store::KeyringStore`
// is its one user inside the sign-in; nothing else in the host talks to the keyring.
//
// Every call blocks its thread on the session bus (and, for a write into a locked or missing
// collection, on the desktop's password prompt) and may run on any thread but the main one.
// The calls that may prompt (`store`, `clear`) are bounded: a dismissed prompt ends them at once,
// and any of them ends after a time limit even when the keyring never answers.
// Nothing here keeps state or takes a lock.
#pragma once

#include <optional>
#include <string>

namespace shell::secret {

// Whether the Secret Service answers on the session bus: nothing when it does, else the
// error text. Asks for nothing that could prompt: no entry is written, no collection created
// or unlocked.
std::optional<std::string> reachable();

// The secret stored for (service, user): nothing when there is none or it cannot be read
// (no Secret Service, a locked collection, any error). Never prompts: an entry in a locked
// collection reads as absent until the collection is unlocked.
std::optional<std::string> lookup(const std::string& service, const std::string& user);

// Stores `value` for (service, user) in the default collection, replacing an earlier one, with
// `label` as the entry's visible name. Nothing on success, else the keyring's error text
// ("the keyring's password prompt was dismissed" when the user declined the prompt).
std::optional<std::string> store(const std::string& service, const std::string& user, const std::string& label,
                                 const std::string& value);

// Deletes the secret of (service, user); every failure is ignored.
void clear(const std::string& service, const std::string& user);

}  // namespace shell::secret
