// The command bridge between a page and the host, apart from GTK: which requests may reach the
// host, how a request becomes a `cmd::Request`, and how an answer goes back over HTTP.
//
// Transport: the page POSTs to ipc://localhost/<command>, with a JSON body or raw bytes
// (application/octet-stream) and its x-drovanta-* headers. 200 carries a JSON value or raw
// bytes, 400 carries the error string as JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/command.h"

namespace shell {

// The origin of the application's pages.
inline constexpr std::string_view kAppOrigin = "drovanta://localhost";
// The header that carries the per-process call token of the injected script.
inline constexpr std::string_view kTokenHeader = "x-drovanta-bridge";

// The script injected into the top frame of each page of window `label`.
std::string bridge_script(std::string_view token, std::string_view label);

// Only the top frame of the application's own origin holds the token; a framed page or any
// other origin gets no host access.
bool bridge_allowed(std::optional<std::string_view> origin, std::optional<std::string_view> token_header,
                    std::string_view token);

// A request header as WebKit hands it over.
struct RawHeader {
    std::string name;
    std::string value;
};

// The call for a request path "/<percent-encoded name>"; an error text when the path or the
// JSON payload cannot be read. Only x-drovanta-* headers are passed on, names in lower case.
std::variant<cmd::Request, std::string> bridge_request(std::string_view path, std::string_view content_type,
                                                       std::string_view body, const std::vector<RawHeader>& headers,
                                                       std::string_view window);

struct BridgeAnswer {
    int status = 200;
    std::string content_type;
    std::string body;
};

BridgeAnswer bridge_answer(const cmd::Answer& answer);

}  // namespace shell
