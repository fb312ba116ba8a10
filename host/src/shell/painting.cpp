#include "shell/painting.h"

#include <glib.h>

#include <system_error>

namespace shell {

bool software_gl(std::optional<std::string_view> always_software, const std::filesystem::path& dri) {
    if (always_software && !always_software->empty() && *always_software != "0" && *always_software != "false")
        return true;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with("renderD")) return false;
    return true;
}

void choose_painting() {
    const char* forced = g_getenv("LIBGL_ALWAYS_SOFTWARE");
    if (!software_gl(forced ? std::optional<std::string_view>(forced) : std::nullopt, "/dev/dri")) return;
    // Not overwriting keeps what the user set.
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
    // Under the test driver the DMA-buffer renderer stays: without it the driver's screenshot of
    // a page that paints no new frame never comes back.
    if (!g_getenv("DROVANTA_E2E")) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

}  // namespace shell
