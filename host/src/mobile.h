// The phone host's reminder, notification and system-bar commands, which the desktop carries so
// that the command table is the same everywhere. Here they read their arguments and do nothing:
// `system_bars` and `notify_take` answer null, the others "Nur auf dem Handy" / "Mobile only".
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "lib/json.h"

namespace cmd {
struct Row;
}

namespace mobile {

// One planned reminder: an object with all four keys, or an array of the four values in order.
struct Planned {
    std::int32_t id = 0;
    std::int64_t at = 0;  // milliseconds since 1970-01-01 UTC
    std::string title;
    std::string body;
};
void from_json(const cmd::Json& j, Planned& p);

// `system_bars`, `notify_take`, `reminders_schedule`, `notify_show`, `notify_permission`.
std::span<const cmd::Row> commands();

}  // namespace mobile
