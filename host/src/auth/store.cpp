#include "auth/store.h"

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

std::optional<std::size_t> head_count(std::string_view value) {
    if (!value.starts_with(HEAD)) return std::nullopt;
    std::string_view n = value.substr(HEAD.size());
    if (!n.empty() && n.front() == '+') n.remove_prefix(1);
    if (n.empty() || n.size() > 9) return std::nullopt;
    std::size_t count = 0;
    for (char c : n) {
        if (c < '0' || c > '9') return std::nullopt;
        count = count * 10 + static_cast<std::size_t>(c - '0');
    }
    return count;
}

std::string part_key(const std::string& key, std::size_t i) { return fmt::format("{}#{}", key, i); }

}  // namespace

std::size_t Chunked::count(const std::string& key) {
    auto v = inner_->get(key);
    if (!v) return 0;
    return head_count(*v).value_or(0);
}

void Chunked::delete_parts(const std::string& key, std::size_t from, std::size_t old_count) {
    for (std::size_t a = from;; ++a) {
        if (a > old_count && !inner_->get(part_key(key, a))) break;
        inner_->remove(part_key(key, a));
    }
}

std::optional<std::string> Chunked::get(const std::string& key) {
    std::lock_guard guard(lock_);
    auto v = inner_->get(key);
    if (!v) return std::nullopt;
    if (!v->starts_with(HEAD)) return v;
    auto n = head_count(*v);
    if (!n) return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i <= *n; ++i) {
        auto part = inner_->get(part_key(key, i));
        if (!part) return std::nullopt;
        out += *part;
    }
    return out;
}

std::optional<std::string> Chunked::set(const std::string& key, const std::string& value) {
    std::lock_guard guard(lock_);
    const std::size_t old = count(key);
    if (utf16_units(value) > MAX_UNITS) {
        auto parts = split_units(value, MAX_UNITS);
        // While the parts are rewritten the old head must not announce a mixture of old and
        // new parts: the head goes first and comes back only when every part is in place.
        if (old) inner_->remove(key);
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (auto e = inner_->set(part_key(key, i + 1), std::string(parts[i]))) return e;
        if (auto e = inner_->set(key, fmt::format("{}{}", HEAD, parts.size()))) return e;
        delete_parts(key, parts.size() + 1, old);
        return std::nullopt;
    }
    if (auto e = inner_->set(key, value)) return e;
    delete_parts(key, 1, old);
    return std::nullopt;
}

void Chunked::remove(const std::string& key) {
    std::lock_guard guard(lock_);
    const std::size_t n = count(key);
    inner_->remove(key);
    delete_parts(key, 1, n);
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
