// Runs one command of a module's rows the way the dispatcher does: arguments taken, deferred
// work run, every failure turned into the error answer.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "lib/command.h"
#include "lib/dispatch.h"

namespace testing_support {

inline cmd::Answer run_command(std::span<const cmd::Row> rows, std::string_view name, cmd::Json args,
                               std::vector<cmd::Header> headers = {}, std::optional<cmd::Bytes> raw = std::nullopt) {
    cmd::Request req;
    req.name = std::string(name);
    if (raw) req.payload = std::move(*raw);
    else req.payload = std::move(args);
    req.headers = std::move(headers);
    req.window = "main";
    for (const auto& row : rows)
        if (row.name == name) return dispatch::run(row.handler, req);
    return cmd::Error{"no command " + std::string(name)};
}

}  // namespace testing_support
