// `stamps.json`: what the indexing pass knew about each file it read.
#include <limits>

#include <fmt/format.h>

#include "auth/json_read.h"
#include "fulltext/fulltext.h"

namespace fulltext {
namespace {

// The file holds one member per indexed file: it is read into the sorted JSON type, whose
// members are found without a walk over all earlier ones, and taken apart at once.
using Sorted = nlohmann::json;

std::optional<std::uint64_t> u64(const Sorted& v) {
    if (!v.is_number_unsigned()) return std::nullopt;
    return v.get<std::uint64_t>();
}

}  // namespace

std::string stamps_text(const Stamps& stamps) {
    // Written member by member: tens of thousands of keys are too many for the ordered JSON type.
    std::string out = "{";
    for (const auto& [key, st] : stamps) {
        if (out.size() > 1) out += ',';
        // A key that is not UTF-8 is written with its faults replaced: the file then no longer
        // matches its stamp and is read again, which costs time but loses nothing.
        out += cmd::Json(key).dump(-1, ' ', false, cmd::Json::error_handler_t::replace);
        out += fmt::format(":{{\"s\":{},\"m\":{}", st.size, st.mtime);
        if (!st.ocr_pages.empty()) out += ",\"o\":" + cmd::Json(st.ocr_pages).dump();
        if (st.unit_page) out += ",\"unit_page\":true";
        out += '}';
    }
    return out += '}';
}

std::optional<Stamps> read_stamps(std::string_view text) {
    auto parsed = auth::json_read::strict<Sorted>(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    Stamps out;
    for (auto it = parsed->begin(); it != parsed->end(); ++it) {
        const auto& v = it.value();
        if (!v.is_object()) return std::nullopt;
        Stamp st;
        auto s = v.find("s"), m = v.find("m");
        if (s == v.end() || m == v.end()) return std::nullopt;
        auto size = u64(*s), mtime = u64(*m);
        if (!size || !mtime) return std::nullopt;
        st.size = *size;
        st.mtime = *mtime;
        if (auto o = v.find("o"); o != v.end()) {
            if (!o->is_array()) return std::nullopt;
            for (const auto& page : *o) {
                auto n = u64(page);
                if (!n || *n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
                st.ocr_pages.push_back(static_cast<std::uint32_t>(*n));
            }
        }
        if (auto u = v.find("unit_page"); u != v.end()) {
            if (!u->is_boolean()) return std::nullopt;
            st.unit_page = u->get<bool>();
        }
        out.emplace(it.key(), std::move(st));
    }
    return out;
}

}  // namespace fulltext
