/*
 * Answers the interface's preview commands: file slices, temporary copies, point clouds and
 * drawings. Handlers that take a path first pass it to `check`, which admits the preview folder
 * and the storage roots, and touch the file only afterwards. Errors come back as text through
 * `cmd::fail`. The table at the end ties each command name to its handler and is what the rest of
 * the program gets.
 */
#include "preview/commands.h"

#include <array>
#include <chrono>
#include <filesystem>

#include "desktop/paths.h"
#include "fsops/paths.h"
#include "lib/command.h"
#include "lib/services.h"
#include "i18n.h"
#include "lib/text.h"
#include "preview/isolated.h"
#include "preview/points.h"
#include "preview/temp.h"

namespace preview {

// Returns the refusal text, or nothing when the path may be used. Links are resolved on both sides
// before the comparison, so a link in the preview folder counts by its target. `canonical` fails
// for a path that does not exist; the decision then rests with the roots.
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

// `preview_points`: the summary and top view of a point cloud, made in the reader child; the
// record keeps its key order.
cmd::Answer preview_points(cmd::Call& call) {
    auto path = call.arg<std::string>("path");
    auto size = call.opt<std::uint32_t>("size").value_or(768);
    if (auto refused = check(path, services::get<fsops::Roots>())) return cmd::fail(*refused);
    auto result = points_isolated(path, size);
    if (auto* err = std::get_if<fsops::Error>(&result)) return cmd::fail(err->text);
    return cmd::JsonText{std::move(std::get<std::string>(result))};
}

// `preview_temp_file`: bytes the interface holds, written where path-based previews can read them.
cmd::Answer preview_temp_file(cmd::Call& call) {
    // This name stays when the header is missing or its percent encoding is broken; neither stops
    // the command.
    std::string decoded = "datei";
    if (auto header = call.header("x-drovanta-name"))
        if (auto d = text::percent_decode(*header, text::BadEscape::fail)) decoded = std::move(*d);
    auto body = call.body_bytes();
    if (!body) return cmd::fail(i18n::tr("Inhalt als Rohdaten erwartet.", "Expected content as raw data."));
    auto folder = private_folder();
    if (!folder) return cmd::fail(folder.error().text);
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    clean_old(*folder, now);
    // The name comes from the caller, so it passes through `safe_name` before it becomes part of a
    // path.
    auto written = write_temp(*folder, safe_name(decoded), *body);
    if (!written) return cmd::fail(written.error().text);
    return cmd::Json(*written);
}

// `files_read_range`: a slice of a file, at most 64 MiB.
cmd::Answer files_read_range(cmd::Call& call) {
    auto path = call.arg<std::string>("path");
    auto offset = call.arg<std::uint64_t>("offset");
    auto length = call.arg<std::uint64_t>("length");
    if (auto refused = check(path, services::get<fsops::Roots>())) return cmd::fail(*refused);
    auto bytes = read_range(path, offset, length);
    if (!bytes) return cmd::fail(bytes.error().text);
    // `*bytes` is a member of a local object, so without the move the slice would be copied into
    // the answer.
    return std::move(*bytes);
}

// `preview_dwg`: the drawing as DXF text, as raw bytes, converted in the reader child.
cmd::Answer preview_dwg(cmd::Call& call) {
    auto path = call.arg<std::string>("path");
    if (auto refused = check(path, services::get<fsops::Roots>())) return cmd::fail(*refused);
    auto dxf = dwg_isolated(path);
    if (auto* err = std::get_if<fsops::Error>(&dxf)) return cmd::fail(err->text);
    const auto& bytes = std::get<std::string>(dxf);
    return cmd::Bytes(bytes.begin(), bytes.end());
}

// A new command needs a row here besides its handler. The array has static storage, so the span
// from `commands` stays valid for the whole run.
constexpr std::array kRows{cmd::Row{"preview_shell_image", preview_shell_image}, cmd::Row{"preview_points", preview_points},
                           cmd::Row{"preview_temp_file", preview_temp_file}, cmd::Row{"files_read_range", files_read_range},
                           cmd::Row{"preview_dwg", preview_dwg}};

}  // namespace

std::span<const cmd::Row> commands() { return kRows; }

}  // namespace preview
