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

// Before WebKit starts, where GL is a software rasteriser: lets the web view paint on the CPU, and
// hands its frames to the window without the DMA-buffer renderer, whose every frame (a clock's
// tick among them) costs the rasteriser a whole window's copy: a page that changes once a second
// used several percent of a core that way, under one percent without it (not under the test
// driver, whose screenshots need that renderer). A choice the user made in
// WEBKIT_SKIA_ENABLE_CPU_RENDERING or WEBKIT_DISABLE_DMABUF_RENDERER is kept.
void choose_painting();

}  // namespace shell
