// Reading the sign-in's small JSON files strictly: a key that appears twice in one object makes
// the whole text unreadable, like text that is not JSON.
#pragma once

#include <optional>
#include <string_view>
#include <vector>
#include <set>
#include <string>

#include "lib/json.h"

namespace auth::json_read {

namespace detail {

// Records the keys of each open object and stops at the first key given twice. A handler of its
// own, because the library's parse callback walks the enclosing object's members at the end of
// every nested object, which makes an object of many object members quadratic to read.
template <class Json>
struct DuplicateKeys {
    std::vector<std::set<std::string>> open;
    bool duplicate = false;

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(typename Json::number_integer_t) { return true; }
    bool number_unsigned(typename Json::number_unsigned_t) { return true; }
    bool number_float(typename Json::number_float_t, const typename Json::string_t&) { return true; }
    bool string(typename Json::string_t&) { return true; }
    bool binary(typename Json::binary_t&) { return true; }
    bool start_object(std::size_t) {
        open.emplace_back();
        return true;
    }
    bool key(typename Json::string_t& name) {
        if (open.back().insert(name).second) return true;
        duplicate = true;
        return false;
    }
    bool end_object() {
        open.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
    bool parse_error(std::size_t, const std::string&, const typename Json::exception&) { return false; }
};

}  // namespace detail

// `Json` may also be the sorted `nlohmann::json`, for large objects that are read and taken
// apart at once: it finds a member without walking all earlier ones. The text is read twice, once
// for its keys and once into the document; both readings are linear.
template <class Json = cmd::Json>
std::optional<Json> strict(std::string_view text) {
    detail::DuplicateKeys<Json> keys;
    if (!Json::sax_parse(text.begin(), text.end(), &keys) || keys.duplicate) return std::nullopt;
    auto parsed = Json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

}  // namespace auth::json_read
