// How the web view paints. Without a GPU its GL is Mesa's software rasteriser, and painting
// through GL there compiles its shaders for over a second before the window's first composite
// and makes every later frame dearer than painting on the CPU; the compositing stays on GL.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace shell {

// Whether the web view's GL would be a software rasteriser: it is forced (LIBGL_ALWAYS_SOFTWARE
// set to anything but "0" or "false"), or `dri` (the DRM device folder) holds no render node.
bool software_gl(std::optional<std::string_view> always_software, const std::filesystem::path& dri);

// Before WebKit starts: lets the web view paint on the CPU where GL is a software rasteriser.
// A choice the user made in WEBKIT_SKIA_ENABLE_CPU_RENDERING is kept.
void choose_painting();

}  // namespace shell
