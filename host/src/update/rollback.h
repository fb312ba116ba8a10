// The previous release beside each channel's manifest ("previous.json") and the way back to it.
#pragma once

#include <optional>
#include <string>

#include "lib/command.h"
#include "update/check.h"
#include "update/install.h"

namespace update {

// ".../latest.json[?query]" → ".../previous.json[?query]"; nullopt for any other address.
std::optional<std::string> previous_url(const std::string& endpoint);

// Whether b is older than a (both semantic versions).
bool is_older(std::string_view a, std::string_view b);

// `update_previous`: the previous release's description, or null.
cmd::Answer previous(Updates& updates, std::string_view running, const Config& config);
// `update_rollback`: back to the previous release, skipping the running version.
cmd::Answer rollback(Updates& updates, std::string_view running, std::int64_t now_seconds, const Config& config,
                     const Emit& emit, const Restart& restart);

std::span<const cmd::Row> rollback_commands();

}  // namespace update
