// The host side of one command call: what the window shell's bridge hands over, what a
// handler sees, and the one answer it sends back.
//
// Thread affinity: a `Request` is built on the main thread by the shell; the dispatcher moves it
// to a worker for task and pool commands. A `Call` is used only on the thread that runs its
// handler. Nothing here locks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lib/json.h"

namespace cmd {

using Bytes = std::vector<std::uint8_t>;

// Where a command runs: on the main thread inside the dispatcher, as a task on the worker pool,
// as a task that hands its work to the blocking pool, or taken on the main thread, where its
// handler answers at once what it holds in memory and hands any other work to the blocking pool
// (`main_pool`: for a call so frequent and so small that the hop to a task would be most of it).
enum class Runs : std::uint8_t { main, task, pool, main_pool };

// One request header; names are lower case as the bridge delivers them.
struct Header {
    std::string name;
    std::string value;
};

// A call as the bridge delivers it. The payload is either a JSON value or raw bytes.
// Hands the freed heap back to the system when the large request that holds it is gone: after
// a request of many megabytes the allocator keeps its pages, and a run of such calls would leave
// the program at its peak size. Moving passes the duty on; only the last holder releases.
class ReleaseAfter {
public:
    static constexpr std::size_t LARGE = std::size_t{8} << 20;
    ReleaseAfter() = default;
    explicit ReleaseAfter(std::size_t bytes) : on_(bytes >= LARGE) {}
    ReleaseAfter(const ReleaseAfter&) = default;  // a copy holds a large payload of its own
    ReleaseAfter& operator=(const ReleaseAfter&) = default;
    ReleaseAfter(ReleaseAfter&& o) noexcept : on_(std::exchange(o.on_, false)) {}
    ReleaseAfter& operator=(ReleaseAfter&& o) noexcept {
        std::swap(on_, o.on_);
        return *this;
    }
    ~ReleaseAfter();

private:
    bool on_ = false;
};

struct Request {
    ReleaseAfter release;  // first, so that it runs after the payload is freed
    std::string name;
    std::variant<Json, Bytes> payload;
    std::vector<Header> headers;
    std::string window;  // label of the calling window
};

// A failure of a command: the one error string that reaches the page.
struct Error {
    std::string text;
};

// A JSON value already written as its text, for answers that are cheaper to write directly
// than to build as a document first (large lists). The bridge sends it as it is.
struct JsonText {
    std::string text;
};

// Exactly one of: a JSON value (null for "nothing"), raw bytes, an error string, or a JSON value
// as text.
using Answer = std::variant<Json, Bytes, Error, JsonText>;

// Thrown while taking arguments; the dispatcher answers its text and the handler never runs.
struct ArgError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Thrown by a handler for an expected failure; the dispatcher answers its text unchanged.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace detail {
// Strict conversions of one JSON value; each throws ArgError with the reader's description of
// the mismatch (no coercion between strings, numbers and booleans; integers only from integral
// numbers that fit the width and sign).
std::string to_string(const Json& value);
bool to_bool(const Json& value);
std::uint16_t to_u16(const Json& value);
std::uint32_t to_u32(const Json& value);
std::uint64_t to_u64(const Json& value);
std::int32_t to_i32(const Json& value);
// "invalid type: <what value is>, expected <expected>".
[[noreturn]] void wrong_type(const Json& value, std::string_view expected);

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// Strict conversion of one JSON value to T. Records convert through their `from_json`, which
// should take members with `cmd::field` / `cmd::opt_field` to keep the strictness.
template <class T>
T convert(const Json& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        return to_string(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return to_bool(value);
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        return to_u16(value);
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        return to_u32(value);
    } else if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::size_t>) {
        static_assert(sizeof(std::size_t) == sizeof(std::uint64_t));
        return to_u64(value);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return to_i32(value);
    } else if constexpr (std::is_same_v<T, Json>) {
        return value;
    } else if constexpr (is_optional<T>::value) {
        if (value.is_null()) return std::nullopt;
        return convert<typename T::value_type>(value);
    } else if constexpr (is_vector<T>::value) {
        if (!value.is_array()) wrong_type(value, "a sequence");
        T out;
        out.reserve(value.size());
        for (const auto& element : value) out.push_back(convert<typename T::value_type>(element));
        return out;
    } else {
        // Records and enumerations convert through their own `from_json`.
        static_assert(std::is_class_v<T> || std::is_enum_v<T>, "no strict conversion for this type");
        return value.get<T>();
    }
}
}  // namespace detail

// A required member of a record being read in a `from_json`: "missing field `key`" when absent.
template <class T>
T field(const Json& object, std::string_view key);

// An optional member of a record: missing and null both mean absent.
template <class T>
std::optional<T> opt_field(const Json& object, std::string_view key);

// Decodes a percent-encoded header value ("%" and two hex digits of either case stand for one
// byte). Throws Failure with "Ungültiger Pfad." / "Invalid path." for a "%" without two hex
// digits and "Pfad ist kein gültiges UTF-8." / "Path isn't valid UTF-8." when the bytes are
// not UTF-8.
std::string percent_decode(std::string_view encoded);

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
    // The raw request body itself, without a copy; null when the body came as JSON.
    const Bytes* raw_body() const { return std::get_if<Bytes>(&request_.payload); }

    // For the commands of the blocking pool: after taking its arguments, a handler returns
    // `call.defer(work)`; the dispatcher runs `work` on the blocking pool and answers its result.
    // In commands of the other classes the work runs at once on the handler's thread.
    Answer defer(std::function<Answer()> work) {
        deferred_ = std::move(work);
        return Json(nullptr);
    }
    std::function<Answer()> take_deferred() { return std::move(deferred_); }

    // For a command whose answer comes from a callback (a dialog on the main loop): the handler
    // returns `call.later(start)`; the dispatcher then calls `start` with the function that
    // sends the answer, which may run on any thread, once. No thread waits meanwhile; a
    // responder dropped without answering answers an error.
    using Respond = std::function<void(Answer)>;
    Answer later(std::function<void(Respond)> start) {
        later_ = std::move(start);
        return Json(nullptr);
    }
    std::function<void(Respond)> take_later() { return std::move(later_); }

private:
    const Json& member(std::string_view key, bool required) const;

    template <class T>
    T convert_or_throw(std::string_view key, const Json& v) const {
        try {
            return detail::convert<T>(v);
        } catch (const ArgError& e) {
            throw ArgError(prefix(key) + e.what());
        } catch (const cmd::Json::exception& e) {
            throw ArgError(prefix(key) + describe(e));
        }
    }
    std::string prefix(std::string_view key) const;
    static std::string describe(const cmd::Json::exception& e);

    const Request& request_;
    std::function<Answer()> deferred_;
    std::function<void(Respond)> later_;
};

// One command's handler, as a module registers it beside its implementation. The thread class
// is not part of the row: the fixed command table decides it.
using Handler = Answer (*)(Call&);

struct Row {
    std::string_view name;
    Handler handler;
};

namespace detail {
[[noreturn]] void missing_field(std::string_view key);
}

template <class T>
T field(const Json& object, std::string_view key) {
    if (!object.is_object()) detail::wrong_type(object, "a map");
    auto it = object.find(key);
    if (it == object.end()) detail::missing_field(key);
    return detail::convert<T>(*it);
}

template <class T>
std::optional<T> opt_field(const Json& object, std::string_view key) {
    if (!object.is_object()) detail::wrong_type(object, "a map");
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return detail::convert<T>(*it);
}

// Convenience for handlers.
inline Answer ok() { return Json(nullptr); }
inline Answer ok(Json value) { return value; }
inline Answer fail(std::string text) { return Error{std::move(text)}; }

}  // namespace cmd
