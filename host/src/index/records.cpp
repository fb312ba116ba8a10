// The index's records as JSON, and the search answer written directly as
// text in the same form.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <emmintrin.h>

#include <unicode/uchar.h>

#include "index/index.h"
#include "index/pool.h"
#include "index/search.h"
#include "lib/text.h"
#include "lib/unicode_text.h"

namespace drovanta_projects::index {


// ---------------------------------------------------------------------------------------------
// JSON
// ---------------------------------------------------------------------------------------------

void to_json(cmd::Json& j, const Item& it) {
    // The cloud, count and hidden members are written only when they say something; a reader must
    // take their absence as the default. Any change here must be made in append_item too, or the
    // two forms of a search answer drift apart.
    j = cmd::Json::object();
    j["rootId"] = it.root_id;
    j["rel"] = it.rel;
    j["name"] = it.name;
    j["kind"] = it.folder ? "folder" : "file";
    j["size"] = it.size;
    j["mtimeMs"] = it.mtime_ms;
    if (it.cloud == fsops::Cloud::online) j["cloud"] = "online";
    if (it.cloud == fsops::Cloud::pinned) j["cloud"] = "pinned";
    // Tests presence, not value: an empty folder with a known count of 0 still gets the member.
    if (it.count) j["count"] = *it.count;
    if (it.hidden) j["hidden"] = true;
}

void to_json(cmd::Json& j, const Page& p) {
    j = cmd::Json::object();
    j["total"] = p.total;
    j["offset"] = p.offset;
    j["generation"] = p.generation;
    j["items"] = p.items;
}

void to_json(cmd::Json& j, const RootStatus& s) {
    j = cmd::Json::object();
    j["rootId"] = s.root_id;
    j["path"] = s.path;
    j["ready"] = s.ready;
    j["building"] = s.building;
    j["files"] = s.files;
    j["folders"] = s.folders;
    j["generation"] = s.generation;
}

void to_json(cmd::Json& j, const Hits& h) {
    // hits_text writes these three members itself and has to follow any change made here.
    j = cmd::Json::object();
    j["total"] = h.total;
    j["items"] = h.items;
    j["micros"] = h.micros;
}

namespace {

void append_number(std::string& out, std::uint64_t n) {
    // The largest 64-bit number has 20 digits, so the conversion cannot run out of room. It writes
    // no terminating zero, hence the explicit end.
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
    out.append(buf, end);
}

// A string as the JSON document's dump writes it (quotes, backslashes and control bytes escaped,
// bytes that are no UTF-8 replaced). Names without any of those are copied as they are; the rare
// others go through the document's own writer, so both forms stay byte for byte the same.
void append_string(std::string& out, std::string_view s) {
    bool plain = true, ascii = true;
    // Read as unsigned bytes: with a signed char, every byte of a non-ASCII letter would be
    // negative and count as a control byte.
    for (unsigned char c : s) {
        if (c < 0x20 || c == '"' || c == '\\') {
            // Leaving early makes the ascii flag incomplete, which does no harm because it is read
            // only for plain strings.
            plain = false;
            break;
        }
        if (c >= 0x80) ascii = false;
    }
    // Pure ASCII is valid UTF-8 already, so the full check is paid only for names with higher
    // bytes.
    if (plain && (ascii || text::is_utf8(s))) {
        out.push_back('"');
        out.append(s);
        out.push_back('"');
        return;
    }
    // No indentation, and non-ASCII letters are left unescaped, as in the direct copy above. The
    // replace handler matters because file names may hold invalid bytes, for which the default
    // handler throws.
    out += cmd::Json(std::string(s)).dump(-1, ' ', false, cmd::Json::error_handler_t::replace);
}

// One item, its members in the order of `to_json`.
void append_item(std::string& out, const Item& it) {
    out += "{\"rootId\":";
    append_string(out, it.root_id);
    out += ",\"rel\":";
    append_string(out, it.rel);
    out += ",\"name\":";
    append_string(out, it.name);
    out += it.folder ? ",\"kind\":\"folder\",\"size\":" : ",\"kind\":\"file\",\"size\":";
    append_number(out, it.size);
    out += ",\"mtimeMs\":";
    append_number(out, it.mtime_ms);
    if (it.cloud == fsops::Cloud::online) out += ",\"cloud\":\"online\"";
    else if (it.cloud == fsops::Cloud::pinned) out += ",\"cloud\":\"pinned\"";
    if (it.count) {
        out += ",\"count\":";
        append_number(out, *it.count);
    }
    if (it.hidden) out += ",\"hidden\":true";
    out += '}';
}

}  // namespace

std::string hits_text(const Hits& h) {
    std::string out;
    // Only a reservation to avoid repeated growth: 48 bytes for the frame and 96 per item for keys
    // and numbers, plus its texts. One item with texts of 10, 20 and 6 bytes gives 180. Escapes
    // may make the output longer, and the string then grows as usual.
    std::size_t guess = 48;
    for (const auto& it : h.items) guess += 96 + it.name.size() + it.rel.size() + it.root_id.size();
    out.reserve(guess);
    out += "{\"total\":";
    append_number(out, h.total);
    out += ",\"items\":[";
    for (std::size_t i = 0; i < h.items.size(); ++i) {
        // The comma goes before each item except the first, so an empty result gives an empty
        // list.
        if (i) out += ',';
        append_item(out, h.items[i]);
    }
    out += "],\"micros\":";
    append_number(out, h.micros);
    out += '}';
    return out;
}

// Names match exactly, case included: "Name" is refused with an error that lists the accepted
// words, and the key keeps its former value.
void from_json(const cmd::Json& j, SortKey& key) {
    if (!j.is_string()) cmd::detail::wrong_type(j, "variant identifier");
    const auto& s = j.get_ref<const std::string&>();
    if (s == "name")
        key = SortKey::name;
    else if (s == "modified")
        key = SortKey::modified;
    else if (s == "size")
        key = SortKey::size;
    else if (s == "type")
        key = SortKey::type;
    else
        throw cmd::ArgError("unknown variant `" + s + "`, expected one of `name`, `modified`, `size`, `type`");
}

// Accepts two forms: a list of exactly four values in the order roots, rootId, rel, kind, or an
// object with those names. In the list form nothing may be left out, since position alone tells
// the values apart; in the object form a missing "roots" leaves the list as it was.
void from_json(const cmd::Json& j, SearchScope& s) {
    using cmd::detail::convert;
    if (j.is_array()) {
        if (j.size() != 4)
            throw cmd::ArgError("invalid length " + std::to_string(j.size()) +
                                ", expected struct SearchScope with 4 elements");
        s.roots = convert<std::vector<std::string>>(j[0]);
        s.root_id = convert<std::optional<std::string>>(j[1]);
        s.rel = convert<std::optional<std::string>>(j[2]);
        s.kind = convert<std::optional<std::string>>(j[3]);
        return;
    }
    if (!j.is_object()) cmd::detail::wrong_type(j, "struct SearchScope");
    // "roots" may be missing, but a present null is refused like any other non-list.
    if (auto it = j.find("roots"); it != j.end()) s.roots = convert<std::vector<std::string>>(*it);
    s.root_id = cmd::opt_field<std::string>(j, "rootId");
    s.rel = cmd::opt_field<std::string>(j, "rel");
    s.kind = cmd::opt_field<std::string>(j, "kind");
}

}  // namespace drovanta_projects::index
