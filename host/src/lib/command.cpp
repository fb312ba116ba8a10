/*
 * Turns the untyped parts of a request into checked values, with error texts that say what was
 * found and what was expected. `Call::arg` and `Call::opt` look up a key through `member`, then
 * `detail::convert` picks a conversion; the ArgError of a mismatch is rethrown with the text of
 * `prefix` in front. The header and body readers answer nullopt for unusable input, while
 * `percent_decode` throws Failure.
 */
#include "lib/command.h"

#include <malloc.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "i18n.h"
#include "lib/text.h"

namespace cmd {
namespace detail {
namespace {

// How the JSON reader names a value in its mismatch descriptions.
std::string describe_value(const Json& v) {
    switch (v.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
    case Json::value_t::number_integer:
        return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float:
        return fmt::format("floating point `{}`", v.get<double>());
    case Json::value_t::string:
        // dump() keeps the quotes and escapes, so the text 5 reads: string "5", distinct from the
        // number 5.
        return fmt::format("string {}", v.dump());
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    case Json::value_t::binary:
        return "byte array";
    case Json::value_t::discarded:
        break;
    }
    return "value";
}

// For a number of the right kind that doesn't fit the width or sign: 70000 for u16 gives "invalid
// value: integer `70000`, expected u16", where wrong_type would say "invalid type".
[[noreturn]] void out_of_range(const Json& v, std::string_view expected) {
    throw ArgError(fmt::format("invalid value: {}, expected {}", describe_value(v), expected));
}

// An integral JSON number within [lo, hi]; anything else throws with `expected` named.
template <class T>
T integer(const Json& v, std::string_view expected) {
    constexpr auto lo = std::numeric_limits<T>::min();
    constexpr auto hi = std::numeric_limits<T>::max();
    // is_number_integer() is also true for unsigned values, so this test has to come first: 2^64 -
    // 1 read as int64_t would turn into -1.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(hi)) out_of_range(v, expected);
        return static_cast<T>(u);
    }
    if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        if (i < 0 && !std::numeric_limits<T>::is_signed) out_of_range(v, expected);
        // The `i > 0` guard keeps negatives out of the unsigned comparison: -5 cast to uint64_t is
        // 2^64 - 5, which would make a valid i32 look too large.
        if (i < static_cast<std::int64_t>(lo) ||
            (i > 0 && static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(hi)))
            out_of_range(v, expected);
        return static_cast<T>(i);
    }
    if (v.is_number_float()) {
        double d = v.get<double>();
        // A number written with a fraction or exponent counts when its value is integral.
        if (!std::isfinite(d) || std::trunc(d) != d) wrong_type(v, expected);
        // The upper bound is 2^digits and exclusive, because 2^64 - 1 has no exact double and
        // would round up to 2^64. For u16, 65535.0 passes and 65536.0 throws; the cast below is
        // undefined for a value outside T's range.
        if (d < static_cast<double>(lo) || d >= std::ldexp(1.0, std::numeric_limits<T>::digits))
            out_of_range(v, expected);
        return static_cast<T>(d);
    }
    wrong_type(v, expected);
}

}  // namespace

void wrong_type(const Json& value, std::string_view expected) {
    throw ArgError(fmt::format("invalid type: {}, expected {}", describe_value(value), expected));
}

// When a record's `from_json` runs inside `Call::arg`, this text ends up behind the prefix that
// names the outer argument, not the missing member.
void missing_field(std::string_view key) { throw ArgError(fmt::format("missing field `{}`", key)); }

std::string to_string(const Json& v) {
    if (!v.is_string()) wrong_type(v, "a string");
    return v.get<std::string>();
}
bool to_bool(const Json& v) {
    if (!v.is_boolean()) wrong_type(v, "a boolean");
    return v.get<bool>();
}
std::uint16_t to_u16(const Json& v) { return integer<std::uint16_t>(v, "u16"); }
std::uint32_t to_u32(const Json& v) { return integer<std::uint32_t>(v, "u32"); }
std::uint64_t to_u64(const Json& v) { return integer<std::uint64_t>(v, "u64"); }
std::int32_t to_i32(const Json& v) { return integer<std::int32_t>(v, "i32"); }

}  // namespace detail

const Json& Call::member(std::string_view key, bool required) const {
    // Static because the function returns a reference; being null, it lets `opt` treat a missing
    // key like an explicit null.
    static const Json absent;  // null
    const auto* json = std::get_if<Json>(&request_.payload);
    if (!json)
        throw ArgError(fmt::format(
            "invalid args `{0}` for command `{1}`: command {1} expected a value for key {0} but "
            "the IPC call used a bytes payload",
            key, request_.name));
    // A JSON payload that isn't an object counts as having no keys, so optional arguments are
    // absent and required ones throw. A bytes payload has already thrown above, even for an
    // optional key.
    if (json->is_object()) {
        auto it = json->find(key);
        if (it != json->end()) return *it;
    }
    if (required)
        throw ArgError(fmt::format(
            "invalid args `{0}` for command `{1}`: command {1} missing required key {0}", key,
            request_.name));
    return absent;
}

std::string Call::prefix(std::string_view key) const {
    return fmt::format("invalid args `{}` for command `{}`: ", key, request_.name);
}

std::string Call::describe(const cmd::Json::exception& e) {
    // nlohmann prefixes its texts with "[json.exception.<kind>.<id>] "; the page gets the rest.
    std::string_view text = e.what();
    if (!text.empty() && text.front() == '[') {
        auto close = text.find("] ");
        if (close != std::string_view::npos) text.remove_prefix(close + 2);
    }
    return std::string(text);
}

std::optional<std::string> Call::header(std::string_view name) const {
    // The first header with exactly this name decides: if its value holds a control or non-ASCII
    // byte, the answer is nullopt even when a later duplicate would do. An empty value is returned
    // as an empty string.
    for (const auto& h : request_.headers) {
        if (h.name != name) continue;
        for (unsigned char c : h.value)
            if (!(c == '\t' || (c >= 0x20 && c < 0x7F))) return std::nullopt;
        return h.value;
    }
    return std::nullopt;
}

std::optional<Bytes> Call::body_bytes() const {
    if (const auto* raw = std::get_if<Bytes>(&request_.payload)) return *raw;
    const auto& json = std::get<Json>(request_.payload);
    if (json.is_array()) {
        Bytes out;
        out.reserve(json.size());
        for (const auto& element : json) {
            std::uint64_t value;
            // Stricter than the integer arguments: 1.0 is refused here although `to_u32` takes it.
            // One bad element (-1, 256, "7") makes the whole body unusable, while an empty array
            // gives empty bytes.
            if (element.is_number_unsigned())
                value = element.get<std::uint64_t>();
            else if (element.is_number_integer() && element.get<std::int64_t>() >= 0)
                value = static_cast<std::uint64_t>(element.get<std::int64_t>());
            else
                return std::nullopt;
            if (value > 255) return std::nullopt;
            out.push_back(static_cast<std::uint8_t>(value));
        }
        return out;
    }
    if (json.is_object()) {
        auto it = json.find("text");
        if (it == json.end() || !it->is_string()) return std::nullopt;
        const auto& text = it->get_ref<const std::string&>();
        return Bytes(text.begin(), text.end());
    }
    return std::nullopt;
}

std::string percent_decode(std::string_view encoded) {
    auto out = text::percent_decode(encoded, text::BadEscape::fail);
    if (!out) throw Failure(i18n::tr("Ungültiger Pfad.", "Invalid path."));
    // Checked after decoding, since valid escapes can still form bad text: "%C3%A4" gives the two
    // bytes of one character, "%C3" alone is a cut-off sequence.
    if (!text::is_utf8(*out))
        throw Failure(i18n::tr("Pfad ist kein gültiges UTF-8.", "Path isn't valid UTF-8."));
    return std::move(*out);
}

ReleaseAfter::~ReleaseAfter() {
#ifdef __GLIBC__
    // The flag is set from 8 MiB (8388608 bytes) upwards and cleared in a moved-from guard, so
    // smaller requests don't pay for a trim. With other C libraries the destructor does nothing.
    if (on_) ::malloc_trim(0);
#endif
}

}  // namespace cmd
