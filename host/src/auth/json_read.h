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

// `Json` may also be the sorted `nlohmann::json`, for large objects that are read and taken
// apart at once: it finds a member without walking all earlier ones.
template <class Json = cmd::Json>
std::optional<Json> strict(std::string_view text) {
    std::vector<std::set<std::string>> seen;
    bool duplicate = false;
    auto watch = [&](int, typename Json::parse_event_t event, Json& parsed) {
        using E = typename Json::parse_event_t;
        if (event == E::object_start) seen.emplace_back();
        else if (event == E::object_end && !seen.empty()) seen.pop_back();
        else if (event == E::key && !seen.empty() && !seen.back().insert(parsed.template get<std::string>()).second)
            duplicate = true;
        return true;
    };
    try {
        auto j = Json::parse(text.begin(), text.end(), watch);
        if (duplicate) return std::nullopt;
        return j;
    } catch (const typename Json::exception&) {
        return std::nullopt;
    }
}

}  // namespace auth::json_read
