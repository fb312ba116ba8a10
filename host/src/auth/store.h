// Where the refresh tokens of the sign-in live: the system keyring (Secret Service), wrapped
// so that long values are split over several entries, or a store in memory that forgets
// everything at exit. The sign-in service owns one for the life of the process.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace auth::store {

class TokenStore {
public:
    virtual ~TokenStore() = default;
    virtual std::optional<std::string> get(const std::string& key) = 0;
    // Nothing on success, else the store's error text.
    virtual std::optional<std::string> set(const std::string& key, const std::string& value) = 0;
    virtual void remove(const std::string& key) = 0;  // failures are ignored
    virtual bool persistent() const = 0;
};

// One Secret Service entry per key, addressed by (service, user = key). Takes no lock.
class KeyringStore : public TokenStore {
public:
    explicit KeyringStore(std::string service) : service_(std::move(service)) {}
    std::optional<std::string> get(const std::string& key) override;
    std::optional<std::string> set(const std::string& key, const std::string& value) override;
    void remove(const std::string& key) override;
    bool persistent() const override { return true; }

private:
    std::string service_;
};

// Values longer than 1000 UTF-16 units are stored in parts with a head under K that names them:
// "#chunks n" for the parts K#1 … K#n, "#chunks n b" for K#b1 … K#bn. A rewrite puts the new
// parts under the names the head does not use, switches the head last and only then deletes
// the old parts, so a failure or a kill at any step leaves either the old or the new value
// readable, never neither. A value the keyring refused stays readable in memory for the rest
// of the run (until a later write or delete of its key). Every operation runs under one lock.
class Chunked : public TokenStore {
public:
    explicit Chunked(std::unique_ptr<TokenStore> inner) : inner_(std::move(inner)) {}
    std::optional<std::string> get(const std::string& key) override;
    std::optional<std::string> set(const std::string& key, const std::string& value) override;
    void remove(const std::string& key) override;
    bool persistent() const override { return true; }

    // The two sets of part names a head can announce.
    enum class Parts { plain, b };

    // The number of parts the head under `key` announces; 0 for no head.
    std::size_t count(const std::string& key);
    // Deletes the parts of one set from `from` on: every part up to `old_count`, and beyond it
    // as long as parts exist.
    void delete_parts(const std::string& key, Parts set, std::size_t from, std::size_t old_count);
    // The entry name of part `i` of a set: K#i or K#bi.
    static std::string part_key(const std::string& key, Parts set, std::size_t i);

    static constexpr std::size_t MAX_UNITS = 1000;

private:
    std::unique_ptr<TokenStore> inner_;
    std::mutex lock_;
    std::map<std::string, std::string> unsaved_;  // values the keyring refused, under lock_
};

// The store that set-up's keyring probe picks, while the probe still runs on its worker: the
// start goes on without waiting, and only an operation that needs the store waits for the
// probe's answer, at most `limit` from the creation; a probe that has not answered by then
// leaves the tokens in memory for this run. Thread-safe.
class Deferred : public TokenStore {
public:
    using Choice = std::function<std::unique_ptr<TokenStore>()>;
    // Runs `choose` on a worker of its own (detached: a probe that hangs on the bus must not
    // hold up the exit either).
    Deferred(Choice choose, std::chrono::milliseconds limit);
    std::optional<std::string> get(const std::string& key) override { return chosen().get(key); }
    std::optional<std::string> set(const std::string& key, const std::string& value) override {
        return chosen().set(key, value);
    }
    void remove(const std::string& key) override { chosen().remove(key); }
    bool persistent() const override { return chosen().persistent(); }
    // Whether the probe has answered (or its time is up): nothing waits then.
    bool decided() const;

private:
    struct Shared;
    TokenStore& chosen() const;
    std::shared_ptr<Shared> shared_;
    std::chrono::steady_clock::time_point deadline_;
    mutable std::mutex lock_;
    mutable std::unique_ptr<TokenStore> store_;  // under lock_, set once
};

class MemoryStore : public TokenStore {
public:
    std::optional<std::string> get(const std::string& key) override;
    std::optional<std::string> set(const std::string& key, const std::string& value) override;
    void remove(const std::string& key) override;
    bool persistent() const override { return false; }

private:
    std::mutex lock_;
    std::map<std::string, std::string> map_;
};

// The length of UTF-8 text in UTF-16 code units.
std::size_t utf16_units(std::string_view text);
// Slices of at most `max_units` UTF-16 units each, never splitting a character; at least one.
std::vector<std::string_view> split_units(std::string_view text, std::size_t max_units);

}  // namespace auth::store
