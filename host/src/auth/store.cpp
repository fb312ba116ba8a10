#include "auth/store.h"

#include <thread>

#include <fmt/format.h>

#include "shell/secret.h"

namespace auth::store {

// ---------------------------------------------------------------------------------------------
// Keyring

std::optional<std::string> KeyringStore::get(const std::string& key) { return shell::secret::lookup(service_, key); }

std::optional<std::string> KeyringStore::set(const std::string& key, const std::string& value) {
    const std::string label = fmt::format("{} {}", service_, key.substr(0, key.find(':')));
    return shell::secret::store(service_, key, label, value);
}

void KeyringStore::remove(const std::string& key) { shell::secret::clear(service_, key); }

// ---------------------------------------------------------------------------------------------
// Splitting

std::size_t utf16_units(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char b : text) {
        if (b < 0x80 || (b >= 0xC0 && b <= 0xEF)) n += 1;
        else if (b >= 0xF0) n += 2;
    }
    return n;
}

std::vector<std::string_view> split_units(std::string_view text, std::size_t max_units) {
    std::vector<std::string_view> out;
    std::size_t start = 0, units = 0, i = 0;
    while (i < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (i + len > text.size()) len = text.size() - i;
        const std::size_t u = b >= 0xF0 ? 2 : 1;
        if (units + u > max_units && i > start) {
            out.push_back(text.substr(start, i - start));
            start = i;
            units = 0;
        }
        units += u;
        i += len;
    }
    out.push_back(text.substr(start));
    return out;
}

// ---------------------------------------------------------------------------------------------
// Chunked

namespace {

constexpr std::string_view HEAD = "#chunks ";

struct Head {
    std::size_t count = 0;
    Chunked::Parts set = Chunked::Parts::plain;
};

// "#chunks n" or "#chunks n b"; nothing for a value without a head or with an unreadable count.
std::optional<Head> head_of(std::string_view value) {
    if (!value.starts_with(HEAD)) return std::nullopt;
    std::string_view n = value.substr(HEAD.size());
    Head h;
    if (n.ends_with(" b")) {
        h.set = Chunked::Parts::b;
        n.remove_suffix(2);
    }
    if (!n.empty() && n.front() == '+') n.remove_prefix(1);
    if (n.empty() || n.size() > 9) return std::nullopt;
    for (char c : n) {
        if (c < '0' || c > '9') return std::nullopt;
        h.count = h.count * 10 + static_cast<std::size_t>(c - '0');
    }
    return h;
}

Chunked::Parts other(Chunked::Parts s) { return s == Chunked::Parts::plain ? Chunked::Parts::b : Chunked::Parts::plain; }

}  // namespace

std::string Chunked::part_key(const std::string& key, Parts set, std::size_t i) {
    return fmt::format("{}#{}{}", key, set == Parts::b ? "b" : "", i);
}

std::size_t Chunked::count(const std::string& key) {
    auto v = inner_->get(key);
    if (!v) return 0;
    auto h = head_of(*v);
    return h ? h->count : 0;
}

void Chunked::delete_parts(const std::string& key, Parts set, std::size_t from, std::size_t old_count) {
    for (std::size_t a = from;; ++a) {
        if (a > old_count && !inner_->get(part_key(key, set, a))) break;
        inner_->remove(part_key(key, set, a));
    }
}

std::optional<std::string> Chunked::get(const std::string& key) {
    std::lock_guard guard(lock_);
    if (auto it = unsaved_.find(key); it != unsaved_.end()) return it->second;
    auto v = inner_->get(key);
    if (!v) return std::nullopt;
    if (!v->starts_with(HEAD)) return v;
    auto h = head_of(*v);
    if (!h) return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i <= h->count; ++i) {
        auto part = inner_->get(part_key(key, h->set, i));
        if (!part) return std::nullopt;
        out += *part;
    }
    return out;
}

std::optional<std::string> Chunked::set(const std::string& key, const std::string& value) {
    std::lock_guard guard(lock_);
    const auto old_value = inner_->get(key);
    const auto old = old_value ? head_of(*old_value) : std::nullopt;
    const std::size_t old_plain = old && old->set == Parts::plain ? old->count : 0;
    const std::size_t old_b = old && old->set == Parts::b ? old->count : 0;
    // The keyring kept nothing of this value: it stays in memory, so the sign-in it belongs to
    // goes on for this run.
    auto refused = [&](std::string error) {
        unsaved_[key] = value;
        return std::optional<std::string>(std::move(error));
    };
    if (utf16_units(value) > MAX_UNITS) {
        const auto parts = split_units(value, MAX_UNITS);
        // The new parts go under the set of names the current head does not use.
        const Parts fresh = old && old->set == Parts::plain && old->count ? Parts::b : Parts::plain;
        const std::size_t n = parts.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (auto e = inner_->set(part_key(key, fresh, i + 1), std::string(parts[i]))) {
                delete_parts(key, fresh, 1, i);
                return refused(*e);
            }
        }
        if (auto e = inner_->set(key, fmt::format("{}{}{}", HEAD, n, fresh == Parts::b ? " b" : ""))) {
            delete_parts(key, fresh, 1, n);
            return refused(*e);
        }
        unsaved_.erase(key);
        // Leftovers of an earlier write cut short, then the parts the old head announced.
        delete_parts(key, fresh, n + 1, 0);
        delete_parts(key, other(fresh), 1, fresh == Parts::b ? old_plain : old_b);
        return std::nullopt;
    }
    if (auto e = inner_->set(key, value)) return refused(*e);
    unsaved_.erase(key);
    delete_parts(key, Parts::plain, 1, old_plain);
    delete_parts(key, Parts::b, 1, old_b);
    return std::nullopt;
}

void Chunked::remove(const std::string& key) {
    std::lock_guard guard(lock_);
    unsaved_.erase(key);
    const auto v = inner_->get(key);
    const auto h = v ? head_of(*v) : std::nullopt;
    inner_->remove(key);
    delete_parts(key, Parts::plain, 1, h && h->set == Parts::plain ? h->count : 0);
    delete_parts(key, Parts::b, 1, h && h->set == Parts::b ? h->count : 0);
}

// ---------------------------------------------------------------------------------------------
// Deferred

struct Deferred::Shared {
    std::mutex lock;
    std::condition_variable answered;
    std::unique_ptr<TokenStore> store;  // under lock, until Deferred takes it
    bool done = false;
};

Deferred::Deferred(Choice choose, std::chrono::milliseconds limit)
    : shared_(std::make_shared<Shared>()), deadline_(std::chrono::steady_clock::now() + limit) {
    std::thread([shared = shared_, choose = std::move(choose)] {
        auto store = choose();
        std::lock_guard g(shared->lock);
        shared->store = std::move(store);
        shared->done = true;
        shared->answered.notify_all();
    }).detach();
}

bool Deferred::decided() const {
    {
        std::lock_guard g(lock_);
        if (store_) return true;
    }
    std::lock_guard g(shared_->lock);
    return shared_->done || std::chrono::steady_clock::now() >= deadline_;
}

TokenStore& Deferred::chosen() const {
    std::lock_guard g(lock_);
    if (store_) return *store_;
    std::unique_lock s(shared_->lock);
    shared_->answered.wait_until(s, deadline_, [&] { return shared_->done; });
    if (shared_->done && shared_->store) store_ = std::move(shared_->store);
    else store_ = std::make_unique<MemoryStore>();
    return *store_;
}

// ---------------------------------------------------------------------------------------------
// Memory

std::optional<std::string> MemoryStore::get(const std::string& key) {
    std::lock_guard guard(lock_);
    auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> MemoryStore::set(const std::string& key, const std::string& value) {
    std::lock_guard guard(lock_);
    map_[key] = value;
    return std::nullopt;
}

void MemoryStore::remove(const std::string& key) {
    std::lock_guard guard(lock_);
    map_.erase(key);
}

}  // namespace auth::store
