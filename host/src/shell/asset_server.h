// Serving the embedded assets under the application's own origin. Pure logic, no GTK: the
// scheme handler in the shell hands the answer to WebKit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct ServedAsset {
    int status = 200;
    std::string content_type;
    std::string body;
    std::optional<std::string> csp;  // set for HTML pages only
};

// The asset for a request path (query and fragment already removed). A path that names no
// asset answers the entry page "/index.html"; only a table without an entry page gives 404.
ServedAsset serve_asset(std::string_view path, std::string_view base_csp);

// The content type by signature, else by extension (an SVG always by its extension).
std::string content_type_for(std::string_view path, std::string_view bytes);

// `base_csp` with the page's script hashes appended to its script-src directive.
std::string page_csp(std::string_view base_csp, std::string_view page);

}  // namespace shell
