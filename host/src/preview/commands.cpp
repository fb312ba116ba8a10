#include "preview/commands.h"

#include <array>
#include <filesystem>

#include "desktop_paths.h"
#include "fsops/paths.h"
#include "lib/command.h"
#include "lib/services.h"

namespace preview {

std::optional<std::string> check(std::string_view path, const fsops::Roots& roots) {
    std::error_code a, b;
    auto real = std::filesystem::canonical(std::filesystem::path(path), a);
    auto folder = std::filesystem::canonical(desktop::preview_folder(), b);
    if (!a && !b && fsops::inside(real.native(), folder.native())) return std::nullopt;
    if (roots.contains(path)) return std::nullopt;
    return fsops::outside_text(path);
}

namespace {

cmd::Answer preview_shell_image(cmd::Call& call) {
    auto path = call.arg<std::string>("path");
    call.opt<std::uint32_t>("size");
    if (auto refused = check(path, services::get<fsops::Roots>())) return cmd::fail(*refused);
    return cmd::Bytes{};
}

constexpr std::array kRows{cmd::Row{"preview_shell_image", preview_shell_image}};

}  // namespace

std::span<const cmd::Row> commands() { return kRows; }

}  // namespace preview
