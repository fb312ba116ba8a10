// The updater's downloads over libcurl: one overall time limit, a cap on the size, redirects
// followed only to the same host, every received chunk reported.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace update {

inline constexpr std::chrono::seconds kFetchTimeout{900};
inline constexpr std::uint64_t kManifestCap = 1ull << 20;  // 1 MiB
inline constexpr std::uint64_t kPackageCap = 1ull << 30;   // 1 GiB

// (received so far, the total from the content length when sent)
using OnChunk = std::function<void(std::uint64_t, std::optional<std::uint64_t>)>;

// The body of a 2xx answer, or the error text.
std::variant<std::vector<std::uint8_t>, std::string> fetch(const std::string& url, std::uint64_t cap,
                                                           OnChunk on_chunk = {},
                                                           std::chrono::seconds timeout = kFetchTimeout);

// "scheme://host:port" of an absolute address, lower-cased; empty when it has none.
std::string origin_of(const std::string& url);

}  // namespace update
