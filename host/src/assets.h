// The embedded interface: every file of the desktop interface build, compressed as one Brotli
// stream each, in a perfect-hash table that the build generates (host/tools/embed_assets.cpp).
// Constant data: lookups allocate nothing and may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace assets {

struct Entry {
    std::string_view path;                 // "/index.html", "/assets/main-1a2b3c4d.js", …
    std::span<const std::uint8_t> brotli;  // the compressed bytes
    std::size_t size;                      // the unpacked size
};

// The entry for an exact path, or null.
const Entry* find(std::string_view path) noexcept;

// Every entry, in no particular order.
std::span<const Entry> all() noexcept;

// "'sha256-…'" sources for every embedded script.
std::span<const std::string_view> script_hashes() noexcept;

// The hashes of a page's own inline scripts and styles (empty for pages without any).
std::span<const std::string_view> page_hashes(std::string_view page) noexcept;

// The slot of a key in the perfect-hash table; shared by the generator and the lookup.
constexpr std::uint64_t hash(std::string_view key, std::uint64_t seed) noexcept {
    std::uint64_t h = 14695981039346656037ull ^ (seed * 0x9E3779B97F4A7C15ull);
    for (unsigned char c : key) {
        h ^= c;
        h *= 1099511628211ull;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

}  // namespace assets
