// Checking minisign signatures with libsodium: the legacy form ("Ed", the data signed as it is)
// and the prehashed one ("ED", its BLAKE2b-512 digest signed), each with the global signature
// over the signature and its trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace update::minisign {

struct PublicKey {
    std::array<std::uint8_t, 8> id{};
    std::array<std::uint8_t, 32> key{};
};

// The configured key: the base64 text of the two-line ".pub" file; the file's text itself and
// its bare key line are taken as well. Nullopt when it is none of these.
std::optional<PublicKey> parse_public_key(std::string_view configured);

// A signature file's text (or the base64 of that text, as release manifests carry it).
// Answers the trusted comment of a good signature, or why it is not one.
struct Good {
    std::string trusted_comment;
};
std::variant<Good, std::string> verify(const PublicKey& key, std::span<const std::uint8_t> data,
                                       std::string_view signature);

// The trusted comment of a signature, checked by its global signature alone (the signed data
// is not needed): a release manifest can name its package's version before the package is
// downloaded.
std::variant<Good, std::string> trusted_comment(const PublicKey& key, std::string_view signature);

}  // namespace update::minisign
