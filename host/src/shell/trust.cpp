#include "shell/trust.h"
#include "lib/text.h"

#include <array>

#include <sodium.h>

namespace shell::trust {

namespace {

bool starts_with_ci(std::string_view s, std::string_view prefix) { return text::ascii_istarts_with(s, prefix); }

// A clicked address that the system's handler opens: links in mail, chat and notes may open
// the web and mail, nothing else (the program's own external links go through `open_url`).
constexpr std::array<std::string_view, 3> kOutsideSchemes = {"http:", "https:", "mailto:"};

}  // namespace

bool is_app_address(std::string_view uri) {
    if (!uri.starts_with(kAppOrigin)) return false;
    const auto rest = uri.substr(kAppOrigin.size());
    // "drovanta://localhost.evil" or "drovanta://localhost:1" is another origin.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

Navigation navigation(std::string_view uri, bool clicked) {
    if (is_app_address(uri)) return Navigation::allow;
    // What a frame of the program's pages shows without leaving the origin: nothing, its inline
    // content, or a blob the page made. A main frame that ends up there is brought back.
    if (uri == "about:blank" || uri == "about:srcdoc") return Navigation::allow;
    if (uri.starts_with("blob:") && is_app_address(uri.substr(5))) return Navigation::allow;
    if (!clicked) return Navigation::refuse;
    // A control character could end the address early for the handler it goes to.
    for (char c : uri)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return Navigation::refuse;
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

std::string new_token() { return text::random_hex(16); }

}  // namespace shell::trust
