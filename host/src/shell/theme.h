// The windows follow the desktop's light or dark setting: the colour scheme of the desktop
// settings portal (org.freedesktop.portal.Settings, "org.freedesktop.appearance"
// "color-scheme"), read at start and followed while the program runs. Spoken over GDBus, which
// GIO already links in; without a portal the toolkit's own default stays. Main thread.
#pragma once

#include <cstdint>
#include <optional>

namespace shell {

// The portal's colour-scheme value (0 no preference, 1 prefer dark, 2 prefer light) as a
// choice: true for dark, false for light, nullopt to leave the toolkit's default.
std::optional<bool> dark_from_color_scheme(std::uint32_t value);

// Reads the setting once (asynchronously) and follows its changes.
void follow_desktop_theme();

}  // namespace shell
