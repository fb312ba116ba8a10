/*
 * Reads minisign public keys and signature files and checks their Ed25519 signatures with
 * libsodium. Keys and signatures take the same path: file_text unwraps the input, lines cuts it,
 * unbase64 decodes a line, and the decoded length is checked before bytes are picked out.
 * checked_parts does the work common to trusted_comment and verify; only verify also looks at the
 * signed data.
 */
#include "update/minisign.h"

#include <cstring>
#include <vector>

#include <sodium.h>

namespace update::minisign {

namespace {

std::optional<std::vector<std::uint8_t>> unbase64(std::string_view text) {
    std::vector<std::uint8_t> out(text.size());
    std::size_t len = 0;
    // Decoding never needs more room than the text: 56 characters give at most 42 bytes. With no
    // characters to ignore and no end pointer, anything left over after the base64 makes the call
    // fail.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.resize(len);
    return out;
}

// Used on a whole file only. In one of four lines the trusted comment is not the last, so its
// trailing spaces survive.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
    return s;
}

// The results are views into the given text, which must outlive them. Empty lines at the end are
// dropped, inner ones kept, so positions stay fixed.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // Only the line end goes: a trusted comment is signed with its spaces.
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        // Needed for a last line without a line end: npos + 1 wraps to 0, and the loop would never
        // advance.
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

// The text of a key or signature file: given as it is, or as the base64 of it.
std::string file_text(std::string_view given) {
    given = trim(given);
    if (given.starts_with("untrusted comment:")) return std::string(given);
    // A bare key line is valid base64 too, but decodes to bytes without the header, so it is
    // returned as it stands.
    if (auto decoded = unbase64(given)) {
        std::string text(decoded->begin(), decoded->end());
        if (std::string_view(text).starts_with("untrusted comment:")) return text;
    }
    return std::string(given);
}

}  // namespace

std::optional<PublicKey> parse_public_key(std::string_view configured) {
    const std::string text = file_text(configured);
    const auto ls = lines(text);
    if (ls.empty()) return std::nullopt;
    // The key line: the second of a ".pub" file, or the text when it is the bare line.
    const std::string_view line = ls.size() >= 2 ? ls[1] : ls[0];
    const auto raw = unbase64(line);
    // 42 bytes: two algorithm letters, the key id of 8 and the key of 32. The exact length keeps
    // both copies below in range.
    if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return std::nullopt;
    PublicKey k;
    std::memcpy(k.id.data(), raw->data() + 2, 8);
    std::memcpy(k.key.data(), raw->data() + 10, 32);
    return k;
}

namespace {

// The parts of a signature file whose key id matches and whose global signature holds.
struct Parts {
    // All 74 decoded bytes, because verify still reads the algorithm letter at 1 and the signature
    // from 10 on.
    std::vector<std::uint8_t> sig;
    std::string comment;
};

std::variant<Parts, std::string> checked_parts(const PublicKey& key, std::string_view signature) {
    const std::string text = file_text(signature);
    const auto ls = lines(text);
    if (ls.size() < 4 || !ls[0].starts_with("untrusted comment:") || !ls[2].starts_with("trusted comment: "))
        return std::string("signature file malformed");
    auto sig = unbase64(ls[1]);
    // Two algorithm letters, 8 bytes of key id and 64 of signature.
    if (!sig || sig->size() != 74) return std::string("signature malformed");
    const bool known = (*sig)[0] == 'E' && ((*sig)[1] == 'D' || (*sig)[1] == 'd');
    if (!known) return std::string("unknown signature algorithm");
    if (std::memcmp(sig->data() + 2, key.id.data(), 8) != 0) return std::string("signed by another key");
    const std::string_view comment = ls[2].substr(std::strlen("trusted comment: "));
    const auto global = unbase64(ls[3]);
    if (!global || global->size() != 64) return std::string("global signature malformed");
    // The global signature covers the 64 signature bytes followed by the comment without its
    // prefix; a comment of 20 bytes makes 84 signed bytes. This binds the comment to this one
    // signature.
    std::vector<std::uint8_t> signed_part(sig->data() + 10, sig->data() + 74);
    signed_part.insert(signed_part.end(), comment.begin(), comment.end());
    // libsodium returns 0 when the signature holds, so any other value is the failure.
    if (crypto_sign_verify_detached(global->data(), signed_part.data(), signed_part.size(), key.key.data()))
        return std::string("trusted comment does not match");
    return Parts{std::move(*sig), std::string(comment)};
}

}  // namespace

// Shows that the comment was signed with this key, but says nothing about any data; that takes
// verify.
std::variant<Good, std::string> trusted_comment(const PublicKey& key, std::string_view signature) {
    auto parts = checked_parts(key, signature);
    if (auto* why = std::get_if<std::string>(&parts)) return *why;
    return Good{std::get<Parts>(parts).comment};
}

std::variant<Good, std::string> verify(const PublicKey& key, std::span<const std::uint8_t> data,
                                       std::string_view signature) {
    auto checked = checked_parts(key, signature);
    if (auto* why = std::get_if<std::string>(&checked)) return *why;
    const auto& p = std::get<Parts>(checked);
    // 'D' signs a hash of the data, 'd' the data itself.
    const bool prehashed = p.sig[1] == 'D';
    const std::uint8_t* ed = p.sig.data() + 10;
    int bad;
    if (prehashed) {
        std::uint8_t digest[crypto_generichash_BYTES_MAX];
        // The unkeyed BLAKE2b hash at its full 64 bytes; signer and verifier must use the same
        // length, or the signature fails.
        crypto_generichash(digest, sizeof digest, data.data(), data.size(), nullptr, 0);
        bad = crypto_sign_verify_detached(ed, digest, sizeof digest, key.key.data());
    } else {
        bad = crypto_sign_verify_detached(ed, data.data(), data.size(), key.key.data());
    }
    if (bad) return std::string("signature does not match");
    return Good{p.comment};
}

}  // namespace update::minisign
