/*
 * Relays JSON-RPC messages, one per line, from standard input to the program's local HTTP server
 * and writes the answers to standard output. run_stdio first lets Bridge::start settle the server
 * address and the access token, then passes each line to Bridge::relay and waits for it to finish,
 * so answers keep the order of the requests. The token and the negotiated protocol version live in
 * the Bridge and shape the headers of every later request. Notices for the user go to standard
 * error, because the client reads standard output as protocol.
 */
#include "api/bridge.h"

#include <csignal>
#include <cstdio>
#include <iostream>

#include <fmt/format.h>
#include <sodium.h>

#include "api/api.h"
#include "auth/http.h"
#include "auth/store.h"
#include "i18n.h"
#include "lib/text.h"

namespace api::bridge {

namespace {

// Both limits are five seconds longer than the server's own waits in api::Waits (180 s for a
// forward, 120 s for a pairing), so the server's time-out answer arrives before the bridge gives
// up.
constexpr std::chrono::seconds RELAY_TIMEOUT{185};
constexpr std::chrono::seconds PAIR_TIMEOUT{125};
// Stored tokens are found under this service and user_; with another value they would no longer be
// found and the user would be asked to approve again.
constexpr const char* KEYRING_SERVICE = "app.drovanta.projects.api";

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// Bytes from 0x80 up fail whether char is signed (they are negative) or unsigned (they exceed
// 0x7E). An empty string passes.
bool printable(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

// The value at a path of object members, or null when any step is missing or not an object.
const cmd::Json* member_at(const cmd::Json& j, std::initializer_list<std::string_view> path) {
    // The result points into j, so it is valid only while j lives. A member that is present with
    // the value null gives a pointer, not nullptr; callers therefore still check the type.
    const cmd::Json* at = &j;
    for (std::string_view key : path) {
        if (!at->is_object()) return nullptr;
        auto it = at->find(key);
        if (it == at->end()) return nullptr;
        at = &*it;
    }
    return at;
}

void say(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// The flush after each line matters because output to a pipe is buffered and the client waits for
// this very line.
void write_line(const std::string& line) {
    std::cout << line << '\n';
    std::cout.flush();
    std::cout.clear();  // a reader that went away is no reason to stop
}

// Folder whose api.json names the server's port. DROVANTA_DATA_DIR is taken as it is, the other
// two get the application's folder appended. With none set the path is empty and start falls back
// to DEFAULT_PORT.
std::filesystem::path api_folder() {
    if (auto d = text::env("DROVANTA_DATA_DIR")) return *d;
    if (auto x = text::env("XDG_DATA_HOME")) return std::filesystem::path(*x) / "app.drovanta.projects";
    if (auto h = text::env("HOME")) return std::filesystem::path(*h) / ".local/share/app.drovanta.projects";
    return {};
}

class Bridge {
public:
    void start() {
        // Only the presence of the variable counts; its value is not looked at.
        keyring_ = !text::env("DROVANTA_NO_KEYRING");
        user_ = text::env("DROVANTA_CLIENT_NAME").value_or("mcp-stdio");
        if (auto url = text::env("DROVANTA_API_URL")) {
            auto base = local_base(*url);
            if (!base) {
                // A token must never go to another computer: nothing is read, nothing connects.
                refusal_ = i18n::tr("drov:anta Zivevuve: DROVANTA_API_URL muss auf diesen Computer zeigen (http://127.0.0.1:<port>).",
                                    "drov:anta Zivevuve: DROVANTA_API_URL must point to this computer (http://127.0.0.1:<port>).");
                say(*refusal_);
                return;
            }
            base_ = *base;
        } else {
            const auto dir = api_folder();
            base_ = fmt::format("http://127.0.0.1:{}", dir.empty() ? DEFAULT_PORT : load_settings(dir).port);
        }
        // Token sources in order: the environment, the keyring, a new pairing. A token from the
        // environment leaves renewable_ false, so a 401 is reported to the client instead of
        // starting a pairing that would replace the configured token.
        if (auto t = text::env("DROVANTA_TOKEN"); t && !trimmed(*t).empty()) {
            token_ = trimmed(*t);
            return;
        }
        if (keyring_) {
            if (auto stored = store().get(user_); stored && !stored->empty()) {
                token_ = *stored;
                renewable_ = true;
                return;
            }
        }
        // Blocks until the user answers or the wait ends; no input line is read before that.
        auto paired = pair();
        if (!paired.token) {
            say("drov:anta Zivevuve: " + paired.error);
            return;
        }
        token_ = *paired.token;
        renewable_ = true;
    }

    void relay(const std::string& raw) {
        const std::string line = trimmed(raw);
        if (line.empty()) return;
        const auto message = cmd::parse_json(line);
        if (message.is_discarded()) {
            write_line(R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})");
            return;
        }
        // A message without an id is a notification and gets no error reply. An array counts as
        // having no id as well.
        const bool has_id = message.is_object() && message.contains("id");
        const cmd::Json id = has_id ? message["id"] : cmd::Json(nullptr);
        const auto fail = [&](std::string_view text) {
            if (has_id) write_line(rpc_error(id, text));
        };
        if (refusal_) return fail(*refusal_);

        auth::http::Result result;
        // At most two posts: a 401 on the first drops the stored token, pairs again and repeats
        // the request. The headers are built inside the loop so that the second post carries the
        // new token. A second 401 leaves the loop and is passed on like other answers.
        for (int attempt = 0;; ++attempt) {
            result = auth::http::post_local(base_ + "/mcp", headers_for(message), line, RELAY_TIMEOUT);
            if (!result.response)
                return fail(fmt::format("{} ({}).",
                                        i18n::tr("drov:anta Zivevuve läuft nicht oder die Schnittstelle ist aus",
                                                 "drov:anta Zivevuve isn't running or the interface is off"),
                                        result.error));
            if (result.response->status != 401 || !renewable_ || attempt > 0) break;
            if (keyring_) store().remove(user_);
            auto paired = pair();
            if (!paired.token) return fail(paired.error);
            token_ = *paired.token;
        }
        const auto& response = *result.response;
        const std::string body = trimmed(response.body);
        // An accepted notification has nothing to print. An error status with an empty body, say
        // 500, becomes the message "HTTP 500", so that a client waiting on an id gets an answer.
        if (response.status == 202 || body.empty()) {
            if (response.status >= 400) fail(fmt::format("HTTP {}", response.status));
            return;
        }
        // Only the start is compared, since parameters such as a charset may follow the type.
        const bool sse = ascii_lower(response.content_type.value_or("")).starts_with("text/event-stream");
        const std::vector<std::string> texts = sse ? from_sse(body) : std::vector<std::string>{body};
        const auto* method = member_at(message, {"method"});
        const bool initialize = method && *method == "initialize";
        for (const auto& t : texts) {
            const auto doc = cmd::parse_json(t);
            std::string out;
            // Finished JSON-RPC passes through unchanged. Other JSON is wrapped for a request with
            // an id: {"error": "Too many requests at once."} becomes an error with that sentence
            // as its message, while JSON without a text under "error" is quoted whole.
            if (!doc.is_discarded() && doc.is_object() && doc.contains("jsonrpc")) {
                out = t;
            } else if (!doc.is_discarded()) {
                if (has_id) {
                    auto err = doc.is_object() ? doc.find("error") : doc.end();
                    out = rpc_error(id, doc.is_object() && err != doc.end() && err->is_string() ? err->get<std::string>() : t);
                } else {
                    out = t;
                }
            } else if (has_id) {
                out = rpc_error(id, t);
            }
            // Reached with text that is not JSON when the message had no id: there is no request
            // to attach it to.
            if (out.empty()) continue;
            if (initialize && !doc.is_discarded()) {
                // The version the server chose is kept for the headers of later requests. An error
                // answer has no such member and leaves version_ as it was.
                const auto* v = member_at(doc, {"result", "protocolVersion"});
                if (v && v->is_string()) version_ = v->get<std::string>();
            }
            write_line(out);
        }
    }

private:
    auth::store::KeyringStore& store() { return store_; }

    std::vector<std::string> headers_for(const cmd::Json& message) const {
        std::vector<std::string> h{"Content-Type: application/json", "Authorization: Bearer " + token_,
                                   "Accept: application/json, text/event-stream"};
        std::optional<std::string> version = version_;
        // A version named in the message itself goes before the one remembered from initialize,
        // for this request only.
        if (const auto* v = member_at(message, {"params", "_meta", "io.modelcontextprotocol/protocolVersion"});
            v && v->is_string())
            version = v->get<std::string>();
        // A version that is not plain text would break the header: it is left out.
        if (version && printable(*version)) h.push_back("MCP-Protocol-Version: " + *version);
        const auto* method = member_at(message, {"method"});
        if (method && method->is_string()) {
            const std::string m = method->get<std::string>();
            h.push_back("Mcp-Method: " + header_value(m));
            if (m == "tools/call" || m == "prompts/get" || m == "resources/read") {
                const auto* named = member_at(message, {"params", "name"});
                // The name goes first; resources/read normally identifies its target by uri
                // instead.
                if (!named) named = member_at(message, {"params", "uri"});
                if (named && named->is_string()) h.push_back("Mcp-Name: " + header_value(named->get<std::string>()));
            }
        }
        return h;
    }

    // A new token from pairing, or the reason there is none.
    struct Paired {
        std::optional<std::string> token;
        std::string error;
    };
    // Asks the app for a token and, unless the keyring is off, stores it under user_. It sets
    // neither token_ nor renewable_; that is left to the callers.
    Paired pair() {
        const std::string name = text::env("DROVANTA_CLIENT_NAME").value_or("MCP-Client (stdio)");
        say(i18n::tr("drov:anta Zivevuve: Bitte den Zugriff für „" + name + "“ in der App freigeben …",
                     "drov:anta Zivevuve: Please approve access for “" + name + "” in the app …"));
        const cmd::Json request{{"name", name}, {"scopes", {"read", "write"}}};
        auto r = auth::http::post_local(base_ + "/api/v1/pair", {"Content-Type: application/json"}, request.dump(),
                                        PAIR_TIMEOUT);
        const auto failed = [](std::string e) { return Paired{std::nullopt, std::move(e)}; };
        if (!r.response)
            return failed(fmt::format("{} ({}): {}", i18n::tr("App nicht erreichbar", "App not reachable"), base_, r.error));
        const auto doc = cmd::parse_json(r.response->body);
        if (r.response->status != 200) {
            if (doc.is_object())
                if (auto e = doc.find("error"); e != doc.end() && e->is_string()) return failed(e->get<std::string>());
            return failed(i18n::tr("Freigabe fehlgeschlagen", "Approval failed"));
        }
        auto token = doc.is_object() ? doc.find("token") : doc.end();
        if (!doc.is_object() || token == doc.end() || !token->is_string())
            return failed(i18n::tr("Antwort ohne Token", "Response without token"));
        std::string t = token->get<std::string>();
        // A failed save only causes a notice: the token is still returned and serves this run.
        if (keyring_) {
            if (auto e = store().set(user_, t))
                say(i18n::tr("drov:anta Zivevuve: Token nicht im Schlüsselbund gespeichert (" + *e +
                                 "); beim nächsten Start erneut freigeben.",
                             "drov:anta Zivevuve: Token not saved in the keychain (" + *e +
                                 "); approve again on next start."));
        }
        return Paired{std::move(t), {}};
    }

    // Has no trailing slash, since paths such as "/mcp" are appended directly.
    std::string base_;
    std::string token_;
    // True only for a token from the keyring or from pairing, the two kinds relay may replace.
    bool renewable_ = false;
    bool keyring_ = true;
    std::string user_;
    std::optional<std::string> version_;
    // Once set, relay answers each request that has an id with this text and posts nothing.
    std::optional<std::string> refusal_;
    auth::store::KeyringStore store_{KEYRING_SERVICE};
};

}  // namespace

// Text that would not survive as a header value is sent as base64 between markers: "é" (bytes C3
// A9) gives "=?base64?w6k=?=". Leading or trailing spaces count as such, because HTTP parsers
// strip them. A value that already looks like the marked form is encoded too, so that it cannot be
// mistaken for an encoded one.
std::string header_value(std::string_view value) {
    const bool plain = value.empty() || (printable(value) && value.front() != ' ' && value.back() != ' ' &&
                                         !(value.starts_with("=?base64?") && value.ends_with("?=")));
    if (plain) return std::string(value);
    // The length macro counts the terminating zero: two bytes need 5, of which 4 remain after
    // pop_back.
    std::string out(sodium_base64_ENCODED_LEN(value.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(value.data()), value.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating zero
    return "=?base64?" + out + "?=";
}

std::string rpc_error(const cmd::Json& id, std::string_view message) {
    return sorted_json(cmd::Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32000}, {"message", message}}}});
}

// Each non-empty data line becomes one text of its own; other fields of the stream, such as event
// or id, are ignored.
std::vector<std::string> from_sse(std::string_view body) {
    std::vector<std::string> out;
    text::for_each_line(body, [&](std::string_view line) {
        if (!line.starts_with("data:")) return;
        std::string t = trimmed(line.substr(5));
        if (!t.empty()) out.push_back(std::move(t));
    });
    return out;
}

// Accepts only plain http to this computer, with an optional port from 1 to 65535, and returns the
// address in its own spelling without trailing slashes.
std::optional<std::string> local_base(std::string_view url) {
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    // This check also guarantees seven characters, without which substr(7) could throw.
    if (ascii_lower(url.substr(0, 7)) != "http://") return std::nullopt;
    const std::string_view authority = url.substr(7);
    // Rules out a path, a query and user information, so what remains is only host and port.
    if (authority.find_first_of("/?#@\\") != std::string_view::npos) return std::nullopt;
    std::string_view host = authority, port;
    if (authority.starts_with("[")) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // The brackets stay with the host, so the colons inside an IPv6 address are not taken for
        // the port's: "[::1]:8080" splits into "[::1]" and ":8080".
        host = authority.substr(0, close + 1);
        port = authority.substr(close + 1);
    } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon);
    }
    const std::string h = ascii_lower(host);
    if (h != "127.0.0.1" && h != "localhost" && h != "[::1]") return std::nullopt;
    if (!port.empty()) {
        auto number = parse_port(port.substr(1));
        // The colon is checked here because anything may follow a closing bracket, as in
        // "[::1]8080". The plus sign is refused separately since parse_port allows it.
        if (!port.starts_with(":") || port.substr(1).starts_with("+") || !number || *number == 0) return std::nullopt;
    }
    return std::string(url);
}

int run_stdio() {
    std::signal(SIGPIPE, SIG_IGN);  // a client that closed our output must not end the bridge
    // Needed before libsodium is used; it returns 1 when already initialised, so only a negative
    // value is a failure.
    if (sodium_init() < 0) return 0;
    Bridge bridge;
    bridge.start();
    std::string line;
    while (std::getline(std::cin, line)) bridge.relay(line);
    return 0;
}

}  // namespace api::bridge
