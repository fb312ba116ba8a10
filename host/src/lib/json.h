// The host's one JSON type. Objects keep their members in insertion order, so every record
// leaves the host (in command answers, host events and the files it writes) with its keys in
// the order it is documented in, not sorted. Everything that builds a record for the outside uses
// `cmd::Json`; `nlohmann::json` (sorted) stays only where text is read and thrown away again.
//
// Nothing here keeps state; any thread.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace cmd {

using Json = nlohmann::ordered_json;

// Reads JSON text as `Json`; a discarded value (`is_discarded()`) when it is not JSON. Members
// keep the order of the text, and of a key given twice in one object the last value wins, as
// with `Json::parse`. Unlike `Json::parse`, a new member is not looked for among all earlier
// ones (the ordered map's linear search): a request body of an object with 100,000 keys costs
// milliseconds, not minutes. Nesting depth is bounded only by memory (no recursion).
Json parse_json(std::string_view text);

}  // namespace cmd
