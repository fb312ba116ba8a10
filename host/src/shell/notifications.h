#pragma once
// The web view's notifications on the desktop's notification service
// (org.freedesktop.Notifications on the session bus). A click on one (its
// default action) brings the window to the front and tells the page, whose
// handler opens the notification's target.
#include <functional>

#include <webkit2/webkit2.h>

namespace shell::notifications {

/// Sends the notification; `focus` runs on the main loop when it is clicked. Answers whether the
/// desktop took it (otherwise the web view's own handling stays).
bool show(WebKitNotification* notification, std::function<void()> focus);

}  // namespace shell::notifications
