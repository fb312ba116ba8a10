// The host side of one command call: what the window shell's bridge hands over, what a
// handler sees, and the one answer it sends back.
//
// Thread affinity: a `Request` is built on the main thread by the shell; the dispatcher moves it
// to a worker for task and pool commands. A `Call` is used only on the thread that runs its
// handler. Nothing here locks.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace cmd {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// Where a command runs: on the main thread inside the dispatcher, as a task on the worker pool,
// or as a task that hands its work to the blocking pool.
enum class Runs : std::uint8_t { main, task, pool };

// One request header; names are lower case as the bridge delivers them.
struct Header {
    std::string name;
    std::string value;
};

// A call as the bridge delivers it. The payload is either a JSON value or raw bytes.
struct Request {
    std::string name;
    std::variant<Json, Bytes> payload;
    std::vector<Header> headers;
    std::string window;  // label of the calling window
};

// A failure of a command: the one error string that reaches the page.
struct Error {
    std::string text;
};

// Exactly one of: a JSON value (null for "nothing"), raw bytes, or an error string.
using Answer = std::variant<Json, Bytes, Error>;

// Thrown while taking arguments; the dispatcher answers its text and the handler never runs.
struct ArgError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Thrown by a handler for an expected failure; the dispatcher answers its text unchanged.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace detail {
// Strict conversion of one JSON value to T; throws nlohmann's exceptions or ArgError with the
// reader's description of the mismatch (no coercion between strings, numbers and booleans).
template <class T>
T convert(const Json& value);
}  // namespace detail

// The handler's view of a call. Arguments are taken in declared order: the first one that
// cannot be taken throws ArgError with the exact boundary text.
class Call {
public:
    explicit Call(const Request& request) : request_(request) {}

    std::string_view name() const { return request_.name; }
    const std::string& window() const { return request_.window; }
    const Request& request() const { return request_; }

    // A required camelCase argument.
    template <class T>
    T arg(std::string_view key) const {
        const Json& v = member(key, /*required=*/true);
        return convert_or_throw<T>(key, v);
    }

    // An optional argument: missing and null both mean absent.
    template <class T>
    std::optional<T> opt(std::string_view key) const {
        const Json& v = member(key, /*required=*/false);
        if (v.is_null()) return std::nullopt;
        return convert_or_throw<T>(key, v);
    }

    // A request header's value when it consists of visible ASCII and tabs only.
    std::optional<std::string> header(std::string_view name) const;

    // The raw body in one of the three accepted forms (raw bytes, a JSON array of bytes, a JSON
    // object with a string member "text"); nullopt when the payload is unusable.
    std::optional<Bytes> body_bytes() const;

private:
    const Json& member(std::string_view key, bool required) const;

    template <class T>
    T convert_or_throw(std::string_view key, const Json& v) const {
        try {
            return detail::convert<T>(v);
        } catch (const ArgError& e) {
            throw ArgError(prefix(key) + e.what());
        } catch (const nlohmann::json::exception& e) {
            throw ArgError(prefix(key) + describe(e));
        }
    }
    std::string prefix(std::string_view key) const;
    static std::string describe(const nlohmann::json::exception& e);

    const Request& request_;
};

// One command's handler, as a module registers it beside its implementation. The thread class
// is not part of the row: the fixed command table decides it.
using Handler = Answer (*)(Call&);

struct Row {
    std::string_view name;
    Handler handler;
};

// Convenience for handlers.
inline Answer ok() { return Json(nullptr); }
inline Answer ok(Json value) { return value; }
inline Answer fail(std::string text) { return Error{std::move(text)}; }

}  // namespace cmd
