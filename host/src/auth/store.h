// Where the refresh tokens of the sign-in live: the system keyring (Secret Service), wrapped
// so that long values are split over several entries, or a store in memory that forgets
// everything at exit. The sign-in service owns one for the life of the process.
#pragma once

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

// Values longer than 1000 UTF-16 units are stored as parts K#1 … K#n with the head
// "#chunks n" under K. Every operation runs under one lock.
class Chunked : public TokenStore {
public:
    explicit Chunked(std::unique_ptr<TokenStore> inner) : inner_(std::move(inner)) {}
    std::optional<std::string> get(const std::string& key) override;
    std::optional<std::string> set(const std::string& key, const std::string& value) override;
    void remove(const std::string& key) override;
    bool persistent() const override { return true; }

    // The number of parts the head under `key` announces; 0 for no head.
    std::size_t count(const std::string& key);
    // Deletes parts from `from` on: every part up to `old_count`, and beyond it as long as
    // parts exist.
    void delete_parts(const std::string& key, std::size_t from, std::size_t old_count);

    static constexpr std::size_t MAX_UNITS = 1000;

private:
    std::unique_ptr<TokenStore> inner_;
    std::mutex lock_;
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
