/*
 * Answers the phone commands on the desktop through a table of handlers. Each handler that takes
 * arguments reads them first, so a malformed call is refused on the arguments before the fixed
 * answer is given. `from_json` turns each entry of `reminders_schedule` into a `Planned`, with
 * `to_i64` checking its time.
 */
#include "mobile.h"

#include <array>

#include "i18n.h"
#include "lib/command.h"

namespace mobile {

namespace {

// Relies on `wrong_type` not returning, since the conversions follow directly. 9223372036854775808
// is held as unsigned and refused as one above the largest i64; 1.5 and "5" are refused as not
// being integers.
std::int64_t to_i64(const cmd::Json& v) {
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) cmd::detail::wrong_type(v, "i64");
        return static_cast<std::int64_t>(u);
    }
    if (!v.is_number_integer()) cmd::detail::wrong_type(v, "i64");
    return v.get<std::int64_t>();
}

// Built at each call, so the text follows the language that `i18n::tr` uses at that moment.
std::string mobile_only() { return i18n::tr("Nur auf dem Handy", "Mobile only"); }

cmd::Answer system_bars(cmd::Call& call) {
    call.arg<bool>("light");
    call.arg<std::string>("color");
    return cmd::ok();
}

cmd::Answer notify_take(cmd::Call&) { return cmd::ok(); }

cmd::Answer reminders_schedule(cmd::Call& call) {
    call.arg<std::vector<Planned>>("items");
    return cmd::fail(mobile_only());
}

cmd::Answer notify_show(cmd::Call& call) {
    call.arg<std::int32_t>("id");
    call.arg<std::string>("title");
    call.arg<std::string>("body");
    return cmd::fail(mobile_only());
}

cmd::Answer notify_permission(cmd::Call& call) {
    call.arg<bool>("request");
    return cmd::fail(mobile_only());
}

// The names are what callers send; the table is constant and lives as long as the program, so
// `commands` can hand out a span of it.
constexpr std::array kRows{
    cmd::Row{"system_bars", system_bars},
    cmd::Row{"notify_take", notify_take},
    cmd::Row{"reminders_schedule", reminders_schedule},
    cmd::Row{"notify_show", notify_show},
    cmd::Row{"notify_permission", notify_permission},
};

}  // namespace

void from_json(const cmd::Json& j, Planned& p) {
    if (j.is_array()) {
        // The length is checked before any element is touched, so the indexes 0 to 3 below exist.
        if (j.size() != 4) cmd::detail::wrong_type(j, "struct Planned with 4 elements");
        p.id = cmd::detail::to_i32(j[0]);
        p.at = to_i64(j[1]);
        p.title = cmd::detail::to_string(j[2]);
        p.body = cmd::detail::to_string(j[3]);
        return;
    }
    p.id = cmd::field<std::int32_t>(j, "id");
    // The key must be known to exist before `j["at"]`, because indexing a const object does not
    // insert a missing one.
    if (!j.contains("at")) cmd::detail::missing_field("at");
    p.at = to_i64(j["at"]);
    p.title = cmd::field<std::string>(j, "title");
    p.body = cmd::field<std::string>(j, "body");
}

std::span<const cmd::Row> commands() { return kRows; }

}  // namespace mobile
