// The bridge's one trust policy: which pages, frames and requests may reach the host. Pure
// logic, no GTK; the window and scheme code ask these questions and act on the answers.
//
// The rules:
// - The main frame of every window stays on the application's own origin. The web view asks
//   before every navigation, and one anywhere else never starts: a web or mail address the user
//   clicked goes to the system's handler instead, everything else opens nothing. That covers the
//   navigations nobody asked for, above all the web view loading a dropped file or address in
//   place of the program when no page target took the drop. Frames may show the empty page,
//   their inline content or the page's own blobs; a main frame that shows anything but the
//   application's pages, however it got there, is brought back to them.
// - The bridge script is injected only into the top frame, and only into pages of the
//   application's origin; it holds the call token in a closure, and the token is renewed for
//   every page load, so a page that came and went leaves no usable token behind.
// - A call reaches the host only as a POST from the application's origin that carries the
//   current token of its window, while that window shows a page of the application's origin.
//   Frames never get the token; sandboxed frames have the opaque origin "null". A frame of the
//   application's origin could still call the top frame's shell object through `parent` or
//   `top`, so while the page holds any frame the shell object is withheld and refuses.
// - Host events are delivered only to a top frame showing the application's origin.
// - Clipboard reads need the user's gesture (the web view enforces it) and are granted only
//   to the application's pages; scripts get no clipboard access of their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell::trust {

// The origin of the application's pages.
inline constexpr std::string_view kAppOrigin = "drovanta://localhost";
// The address pattern of the application's pages, as the web view matches user scripts.
inline constexpr const char* kAppPages = "drovanta://localhost/*";
// The header that carries the per-page call token of the injected script.
inline constexpr std::string_view kTokenHeader = "x-drovanta-bridge";

// Whether an address belongs to the application's origin.
bool is_app_address(std::string_view uri);

enum class Navigation {
    allow,         // a page of the application
    open_outside,  // stop it; the system's handler opens the address
    refuse,        // stop it; nothing opens
};

// What happens to a navigation to `uri`, asked before it starts. `clicked` says the user
// clicked a link to it (a link click with the user's gesture); scripts, drops, form posts and
// redirects are not clicks.
Navigation navigation(std::string_view uri, bool clicked);

// Whether a request of the command bridge may reach the host: the method, its Origin header,
// its token header, the window's current token and the address its main frame shows.
bool call_allowed(std::string_view method, std::optional<std::string_view> origin,
                  std::optional<std::string_view> token_header, std::string_view token, std::string_view page_uri);

// Whether host events and clipboard reads are granted to a window whose main frame shows
// `page_uri`.
bool page_trusted(std::string_view page_uri);

// The shell's own operations are granted to the windows "main" and "fenster-*".
bool shell_operations_allowed(std::string_view window_label);

// A fresh call token: 32 hexadecimal digits from the system's random source.
std::string new_token();

}  // namespace shell::trust
