#include "app_config.h"

#include <array>

#include <fmt/format.h>

namespace config {

namespace {

// One policy of nine directives. The page's script hashes are appended to script-src when the
// shell serves an HTML page. connect-src admits the bridge's two origins, Microsoft Graph, the
// SharePoint and OneDrive content hosts, the identity platform, Outlook on the web and any
// loopback port.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kPolicy{{
    {"default-src", "'self'"},
    {"script-src", "'self' 'wasm-unsafe-eval'"},
    {"style-src", "'self' 'unsafe-inline'"},
    {"connect-src",
     "'self' ipc: http://ipc.localhost data: blob: https://graph.microsoft.com https://*.sharepoint.com "
     "https://*.1drv.com https://*.svc.ms https://login.microsoftonline.com https://outlook.office.com "
     "https://outlook.office365.com http://127.0.0.1:*"},
    {"img-src", "'self' data: blob: https:"},
    {"font-src", "'self' data:"},
    {"media-src", "'self' blob:"},
    {"frame-src", "'self' blob: https://*.sharepoint.com"},
    {"object-src", "'none'"},
}};

std::string policy_text() {
    std::string out;
    for (const auto& [directive, sources] : kPolicy) {
        if (!out.empty()) out += "; ";
        out += fmt::format("{} {}", directive, sources);
    }
    return out;
}

}  // namespace

const shell::Config& app() {
    static const shell::Config c = [] {
        shell::Config c;
        c.identifier = "app.drovanta.projects";
        c.product_name = "drovanta Zivevuve";
        c.version = "0.1.21";
        shell::WindowConfig main;
        main.label = "main";
        main.page = "index.html";
        main.title = "drov:anta Zivevuve";
        main.width = 1440;
        main.height = 900;
        main.min_width = 900;
        main.min_height = 600;
        main.visible = false;
        main.decorated = false;
        main.resizable = true;
        c.windows.push_back(main);
        c.csp = policy_text();
        return c;
    }();
    return c;
}

}  // namespace config
