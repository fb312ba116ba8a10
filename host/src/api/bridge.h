// The "--mcp-stdio" mode: an MCP server on standard input and output that relays every line
// as a POST to /mcp of the running program's local API and writes the answers back, one
// JSON-RPC message per line. It finds the program, gets a token (environment, keyring or
// pairing), renews it once per line when it is refused, and answers every request, failures
// included. Single-threaded; it writes no application log.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/command.h"

namespace api::bridge {

// Runs the bridge until standard input ends; the exit code, always 0.
int run_stdio();

// A header value as it is when it is printable ASCII without surrounding blanks (and not itself
// an encoded word), else "=?base64?" + base64 of its bytes + "?=".
std::string header_value(std::string_view value);

// {"error": {"code": -32000, "message": …}, "id": …, "jsonrpc": "2.0"}, keys in ascending order.
std::string rpc_error(const cmd::Json& id, std::string_view message);

// The texts of the "data:" lines of a server-sent-event body, trimmed, empty ones dropped.
std::vector<std::string> from_sse(std::string_view body);

// The base address from `DROVANTA_API_URL`, trailing "/" removed: accepted only as http to
// 127.0.0.1, localhost or [::1] with an optional port, without user, path, query or fragment.
std::optional<std::string> local_base(std::string_view url);

}  // namespace api::bridge
