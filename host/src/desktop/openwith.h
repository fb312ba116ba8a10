// The desktop file operations that only the Windows host performs: file-type facts, the
// applications that open a file, opening with one of them, the system's open-with dialog,
// printing, the properties sheet and keeping a synced file on the device. On this desktop no
// system service stands behind them; the commands keep their names and answer fixed results.
//
// Every command runs on the blocking pool. The type cache is the only shared state, behind its
// own lock, held only while looking up, storing or emptying.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"

namespace cmd {
struct Row;
}

namespace openwith {

// Facts about one file extension; on this platform only `ext` and `can_print` (false).
struct TypeInfo {
    std::string ext;
    bool can_print = false;
};
void to_json(cmd::Json& j, const TypeInfo& t);

// The lower-cased extension after the last dot of the last path component; empty when there is
// no dot or the dot is the first or last character.
std::string ext_of(std::string_view path);

// 1 to 16 bytes of ASCII letters, digits, "-" and "_".
bool usable_ext(std::string_view ext);

// One record per usable extension: cached ones first (input order, every occurrence), then the
// newly computed ones (order of first occurrence), which go into the cache.
std::vector<TypeInfo> file_types(const std::vector<std::string>& exts);

// "„Öffnen mit“ gibt es hier nur unter Windows." / "“Open with” is only available on Windows here."
std::string open_with_text();

// `files_open_with`: "Keine Dateiendung." / "No file extension." without a usable extension,
// else the open-with text.
std::string open_with(std::string_view path);

// `files_open_with_dialog`: the open-with text; the type cache is emptied.
std::string choose();

// `files_set_offline` given the synced-library folders: "Geht nur unter Windows." inside one of
// them, else "Geht nur in einem OneDrive-Ordner." (or the English texts).
std::string set_offline(std::string_view path, const std::vector<std::string>& sync_folders);

// The commands of the family (`files_drag_out` lives with the desktop paths).
std::span<const cmd::Row> commands();

}  // namespace openwith
