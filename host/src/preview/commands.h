// The preview commands' shared guard and the ones whose answer is fixed on this desktop.
// Runs on a runtime worker; no shared state.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fsops/roots.h"

namespace cmd {
struct Row;
}

namespace preview {

// Admits a path whose resolved form lies below the resolved preview temporary folder, or that
// lies inside the storage roots as written; otherwise the "outside the storage location" text.
std::optional<std::string> check(std::string_view path, const fsops::Roots& roots);

// `preview_shell_image` (the system thumbnail, which this desktop does not offer: empty bytes),
// `preview_points`, `preview_temp_file`, `files_read_range` and `preview_dwg`.
std::span<const cmd::Row> commands();

}  // namespace preview
