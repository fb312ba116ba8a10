// `stamps.json`: what the indexing pass knew about each file it read.
#include <limits>

#include "auth/json_read.h"
#include "fulltext/fulltext.h"

namespace fulltext {
namespace {

std::optional<std::uint64_t> u64(const cmd::Json& v) {
    if (!v.is_number_unsigned()) return std::nullopt;
    return v.get<std::uint64_t>();
}

}  // namespace

std::string stamps_text(const Stamps& stamps) {
    cmd::Json out = cmd::Json::object();
    for (const auto& [key, st] : stamps) {
        cmd::Json s = cmd::Json::object();
        s["s"] = st.size;
        s["m"] = st.mtime;
        if (!st.ocr_pages.empty()) s["o"] = st.ocr_pages;
        if (st.unit_page) s["unit_page"] = true;
        out[key] = std::move(s);
    }
    // A key that is not UTF-8 is written with its faults replaced: the file then no longer
    // matches its stamp and is read again, which costs time but loses nothing.
    return out.dump(-1, ' ', false, cmd::Json::error_handler_t::replace);
}

std::optional<Stamps> read_stamps(std::string_view text) {
    auto parsed = auth::json_read::strict(text);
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
