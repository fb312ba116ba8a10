#include "shell/trust.h"

#include <array>

#include <sodium.h>

namespace shell::trust {

namespace {

bool starts_with_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// The addresses that the opener hands to the system, as the link rule of every page names them.
constexpr std::array<std::string_view, 4> kOutsideSchemes = {"http:", "https:", "mailto:", "tel:"};

}  // namespace

bool is_app_address(std::string_view uri) {
    if (!uri.starts_with(kAppOrigin)) return false;
    const auto rest = uri.substr(kAppOrigin.size());
    // "drovanta://localhost.evil" or "drovanta://localhost:1" is another origin.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

Navigation main_frame_navigation(std::string_view uri) {
    if (is_app_address(uri)) return Navigation::allow;
    for (auto scheme : kOutsideSchemes)
        if (starts_with_ci(uri, scheme)) return Navigation::open_outside;
    return Navigation::refuse;
}

bool call_allowed(std::string_view method, std::optional<std::string_view> origin,
                  std::optional<std::string_view> token_header, std::string_view token, std::string_view page_uri) {
    if (method != "POST") return false;
    // The page calls the bridge's own scheme, so the web view always names the page's origin.
    if (!origin || *origin != kAppOrigin) return false;
    if (token.empty() || !token_header || *token_header != token) return false;
    return is_app_address(page_uri);
}

bool page_trusted(std::string_view page_uri) { return is_app_address(page_uri); }

bool shell_operations_allowed(std::string_view window_label) {
    return window_label == "main" || window_label.starts_with("fenster-");
}

std::string new_token() {
    unsigned char raw[16];
    randombytes_buf(raw, sizeof raw);
    char hex[sizeof raw * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    return hex;
}

}  // namespace shell::trust
