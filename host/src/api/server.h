// The HTTP face of the local API: a small HTTP/1.1 server on 127.0.0.1 (cpp-httplib with a
// connection loop of our own), the checks every request passes, the routes, and the answers the
// host makes itself. Everything else is forwarded to the interface through `Inner::forward`.
//
// Threads: one accept thread "drovanta-api" per running server, one "drovanta-api-req" per
// connection (at most `MAX_CONNECTIONS`; beyond that the accept thread answers 503 itself).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "api/api.h"

namespace api::server {

// The body limit: 4 MiB; at most one byte more is read.
inline constexpr std::size_t BODY_LIMIT = std::size_t(4) << 20;
// The request line and headers together.
inline constexpr std::size_t HEAD_LIMIT = std::size_t(64) << 10;
inline constexpr std::chrono::seconds READ_TIMEOUT{10};
inline constexpr std::chrono::seconds IDLE_TIMEOUT{5};

// One request as the connection hands it over, its body not yet read.
struct Incoming {
    std::chrono::steady_clock::time_point arrived = std::chrono::steady_clock::now();
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // as they came
    int peer_port = -1;  // the caller's port, to name the program behind a pairing request
};

// The value of the first header named `name`, ASCII case ignored.
std::optional<std::string> header(const Incoming& request, std::string_view name);

// The Host, Origin and OPTIONS checks, made before the body is read: the refusal, or nothing.
std::optional<Reply> admit(const Incoming& request, std::uint16_t port);

enum class BodyRead { ok, failed, too_large, overloaded };

// Everything after the body was read: the UTF-8 check, the routes, health, pairing, the token,
// forwarding, and the log entries. Blocks while the interface or the user is awaited.
Reply handle(Inner& inner, const Incoming& request, BodyRead read, std::string body, std::uint16_t port);

// What the log shows as called: the path for REST; for MCP the JSON-RPC method and the tool or
// resource its parameters name.
std::string target_of(std::string_view kind, std::string_view path, std::string_view body);

// A started server. `stop` unblocks the listener and waits for the accept thread; requests on
// their own threads are not waited for and answer on their own.
class Running {
public:
    struct Impl;
    explicit Running(std::unique_ptr<Impl> impl);
    ~Running();
    std::uint16_t port() const;
    void stop();

private:
    std::unique_ptr<Impl> impl_;
};

// Binds 127.0.0.1 on the port (0 lets the system choose) and starts the accept thread.
std::variant<std::unique_ptr<Running>, std::string> start(std::shared_ptr<Inner> inner, std::uint16_t port);

}  // namespace api::server
