#include "preview/commands.h"

#include <array>
#include <filesystem>

#include "desktop/paths.h"
#include "fsops/paths.h"
#include "lib/command.h"
#include "lib/services.h"
#include "preview/points.h"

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

// `preview_points`: the summary and top view of a point cloud; the record keeps its key order.
cmd::Answer preview_points(cmd::Call& call) {
    auto path = call.arg<std::string>("path");
    auto size = call.opt<std::uint32_t>("size").value_or(768);
    if (auto refused = check(path, services::get<fsops::Roots>())) return cmd::fail(*refused);
    auto result = points::analyze(path, size);
    if (auto* err = std::get_if<std::string>(&result)) return cmd::fail(*err);
    return cmd::JsonText{points::to_json(std::get<points::PointCloudInfo>(result)).dump()};
}

constexpr std::array kRows{cmd::Row{"preview_shell_image", preview_shell_image}, cmd::Row{"preview_points", preview_points}};

}  // namespace

std::span<const cmd::Row> commands() { return kRows; }

}  // namespace preview
