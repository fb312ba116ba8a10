#include "shell/bridge.h"

#include <algorithm>
#include <cctype>

#include "lib/text.h"

namespace shell {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

}  // namespace

bool bridge_allowed(std::optional<std::string_view> origin, std::optional<std::string_view> token_header,
                    std::string_view token) {
    // A same-origin request carries no Origin header; every other page names its own.
    if (origin && *origin != kAppOrigin) return false;
    return token_header && !token.empty() && *token_header == token;
}

std::variant<cmd::Request, std::string> bridge_request(std::string_view path, std::string_view content_type,
                                                       std::string_view body, const std::vector<RawHeader>& headers,
                                                       std::string_view window) {
    if (path.empty() || path.front() != '/') return std::string("bad command path");
    auto name = text::percent_decode(path.substr(1), text::BadEscape::fail);
    if (!name) return std::string("bad command path");

    cmd::Request req;
    req.name = std::move(*name);
    req.window = std::string(window);
    for (const auto& h : headers) {
        std::string n = lower(h.name);
        if (n.starts_with("x-drovanta-") && n != kTokenHeader) req.headers.push_back({std::move(n), h.value});
    }
    if (lower(content_type).starts_with("application/octet-stream")) {
        req.payload = cmd::Bytes(body.begin(), body.end());
    } else if (body.empty()) {
        req.payload = cmd::Json(nullptr);
    } else {
        cmd::Json j = cmd::Json::parse(body, nullptr, /*allow_exceptions=*/false);
        if (j.is_discarded()) return std::string("invalid JSON payload");
        req.payload = std::move(j);
    }
    return req;
}

BridgeAnswer bridge_answer(const cmd::Answer& answer) {
    if (auto* bytes = std::get_if<cmd::Bytes>(&answer))
        return {200, "application/octet-stream", std::string(bytes->begin(), bytes->end())};
    if (auto* err = std::get_if<cmd::Error>(&answer))
        return {400, "application/json", cmd::Json(err->text).dump(-1, ' ', false, cmd::Json::error_handler_t::replace)};
    return {200, "application/json",
            std::get<cmd::Json>(answer).dump(-1, ' ', false, cmd::Json::error_handler_t::replace)};
}

}  // namespace shell
