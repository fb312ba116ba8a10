#include "shell/bridge.h"

#include <algorithm>
#include <cctype>

#include "lib/text.h"
#include "shell/trust.h"

namespace shell {

namespace {

using text::ascii_lower;
bool starts_with_ci(std::string_view s, std::string_view prefix) { return text::ascii_istarts_with(s, prefix); }

std::string dump(const cmd::Json& j) { return j.dump(-1, ' ', false, cmd::Json::error_handler_t::replace); }

}  // namespace

std::optional<std::string> bridge_command_name(std::string_view path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    return text::percent_decode(path.substr(1), text::BadEscape::fail);
}

std::variant<cmd::Request, std::string> bridge_request(std::string name, std::string_view content_type,
                                                       cmd::Bytes&& body, const std::vector<RawHeader>& headers,
                                                       std::string_view window) {
    cmd::Request req;
    req.release = cmd::ReleaseAfter(body.size());
    req.name = std::move(name);
    req.window = std::string(window);
    for (const auto& h : headers) {
        if (!starts_with_ci(h.name, "x-drovanta-")) continue;
        std::string n = ascii_lower(h.name);
        if (n != trust::kTokenHeader) req.headers.push_back({std::move(n), h.value});
    }
    if (starts_with_ci(content_type, "application/octet-stream")) {
        req.payload = std::move(body);
    } else if (body.empty()) {
        // A call without arguments (the page's script sends no body for one).
        req.payload = cmd::Json::object();
    } else {
        cmd::Json j = cmd::parse_json(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
        if (j.is_discarded()) return std::string("invalid JSON payload");
        req.payload = std::move(j);
    }
    return req;
}

const char* BridgeAnswer::data() const {
    if (auto* s = std::get_if<std::string>(&body)) return s->data();
    return reinterpret_cast<const char*>(std::get<cmd::Bytes>(body).data());
}

std::size_t BridgeAnswer::size() const {
    if (auto* s = std::get_if<std::string>(&body)) return s->size();
    return std::get<cmd::Bytes>(body).size();
}

BridgeAnswer bridge_answer(cmd::Answer&& answer) {
    if (auto* bytes = std::get_if<cmd::Bytes>(&answer)) return {200, "application/octet-stream", std::move(*bytes)};
    if (auto* err = std::get_if<cmd::Error>(&answer)) return {400, "application/json", dump(cmd::Json(err->text))};
    if (auto* text = std::get_if<cmd::JsonText>(&answer)) return {200, "application/json", std::move(text->text)};
    return {200, "application/json", dump(std::get<cmd::Json>(answer))};
}

}  // namespace shell
