/*
 * Turns the parser's events into a document through Builder: each value goes through place, which
 * puts it into the innermost open container or makes it the root. A stack tracks the open
 * containers, and key_ carries a member's name from its key event to the value that follows.
 * parse_json drives this and returns the finished root.
 */
#include "lib/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cmd {

namespace {

using Members = Json::object_t::Container;

// An object this small is searched for a repeated key member by member; a larger one keeps an
// index of its keys.
constexpr std::size_t kLinearKeys = 16;

// Builds the document from the parser's events (nlohmann's SAX interface), like the library's
// own DOM builder but appending members without the ordered map's search.
class Builder {
public:
    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(std::int64_t v) { return put(Json(v)); }
    bool number_unsigned(std::uint64_t v) { return put(Json(v)); }
    bool number_float(double v, const std::string&) { return put(Json(v)); }
    bool string(std::string& v) { return put(Json(std::move(v))); }
    bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }

    bool start_object(std::size_t) {
        // The container is placed empty and filled through the returned pointer. That pointer
        // stays valid because its parent takes no further values until this container is closed.
        Json* made = place(Json::object());
        stack_.push_back({made, {}});
        return true;
    }
    bool key(std::string& k) {
        key_ = std::move(k);
        return true;
    }
    bool end_object() {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        Json* made = place(Json::array());
        stack_.push_back({made, {}});
        return true;
    }
    bool end_array() {
        stack_.pop_back();
        return true;
    }
    // False ends the parse without an exception; sax_parse then returns false too, and parse_json
    // answers with a discarded value.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    Json take() { return std::move(root_); }

private:
    struct Open {
        Json* value;
        std::unordered_map<std::string, std::size_t> index;  // only for large objects
    };

    bool put(Json&& v) {
        place(std::move(v));
        return true;
    }

    Json* place(Json&& v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Open& top = stack_.back();
        if (top.value->is_array()) {
            auto& items = top.value->get_ref<Json::array_t&>();
            items.push_back(std::move(v));
            return &items.back();
        }
        // The ordered map's own insertion searches all keys, so members are appended to the vector
        // beneath it; the search below is what keeps keys unique.
        auto& members = static_cast<Members&>(top.value->get_ref<Json::object_t&>());
        if (auto at = find(top, members)) {
            // A repeated key keeps its first position: {"a":1,"b":2,"a":3} becomes {"a":3,"b":2}.
            members[*at].second = std::move(v);
            return &members[*at].second;
        }
        // With 16 members present, the seventeenth new key first indexes positions 0 to 15, then
        // itself at 16. The index copies key_, which has to happen before key_ is moved into the
        // member.
        if (!top.index.empty() || members.size() >= kLinearKeys) {
            if (top.index.empty())
                for (std::size_t i = 0; i < members.size(); ++i) top.index.emplace(members[i].first, i);
            top.index.emplace(key_, members.size());
        }
        members.emplace_back(std::move(key_), std::move(v));
        return &members.back().second;
    }

    std::optional<std::size_t> find(const Open& top, const Members& members) const {
        if (!top.index.empty()) {
            auto it = top.index.find(key_);
            if (it == top.index.end()) return std::nullopt;
            return it->second;
        }
        for (std::size_t i = 0; i < members.size(); ++i)
            if (members[i].first == key_) return i;
        return std::nullopt;
    }

    Json root_;
    std::vector<Open> stack_;
    std::string key_;
};

}  // namespace

Json parse_json(std::string_view text) {
    Builder builder;
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) return Json(Json::value_t::discarded);
    return builder.take();
}

}  // namespace cmd
