// The command bridge between a page and the host, apart from GTK: how a request becomes a
// `cmd::Request`, and how an answer goes back over HTTP. Who may call is `trust.h`'s question.
//
// Transport: the page POSTs to ipc://localhost/<command>, with a JSON body or raw bytes
// (application/octet-stream) and its x-drovanta-* headers. 200 carries a JSON value or raw
// bytes, 400 carries the error string as JSON.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/command.h"

namespace shell {

// The script injected into the top frame of each page of window `label`, with the page's token.
std::string bridge_script(std::string_view token, std::string_view label);
// The script injected into every frame: a frame of the application's origin reports itself to
// the top frame's bridge, which withholds the host while the page holds a frame.
std::string frame_script();

// A request header as WebKit hands it over.
struct RawHeader {
    std::string name;
    std::string value;
};

// The command name of a request path "/<percent-encoded name>"; nullopt when it cannot be read.
std::optional<std::string> bridge_command_name(std::string_view path);

// The call for a command: the body becomes the payload without a copy when it is raw bytes, and
// is parsed in place when it is JSON (no JSON body at all is an empty object); an error text
// when the JSON cannot be read. Only
// x-drovanta-* headers are passed on (the token header not), names in lower case.
std::variant<cmd::Request, std::string> bridge_request(std::string name, std::string_view content_type,
                                                       cmd::Bytes&& body, const std::vector<RawHeader>& headers,
                                                       std::string_view window);

// An answer as the page receives it. Raw bytes are moved in, not copied.
struct BridgeAnswer {
    int status = 200;
    const char* content_type = "application/json";
    std::variant<std::string, cmd::Bytes> body;

    const char* data() const;
    std::size_t size() const;
};

BridgeAnswer bridge_answer(cmd::Answer&& answer);

}  // namespace shell
