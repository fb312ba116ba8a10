// The path primitives under the file operations: containment and equality of paths, the
// resolution that containment checks use against links, and copy, move and remove.
//
// Nothing here holds a lock or keeps state apart from the process-wide copy counter; every
// function blocks its calling thread on the disk and may run on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fsops/beneath.h"
#include "fsops/fsops.h"

namespace fsops {

// Bytes copied by file operations since the start of the process; only ever grows.
extern std::atomic<std::uint64_t> COPIED;

// Files below this size are copied in one system copy; larger ones in chunks.
inline constexpr std::uint64_t kWholeCopyBelow = 33'554'432;
inline constexpr std::size_t kCopyChunk = 4'194'304;

// The components of a path as containment compares them: "/" for the file-system root, then
// the names; repeated and trailing separators and "." components do not count.
std::vector<std::string_view> components(std::string_view path);

// Lexical containment: `path` is absolute, has no ".." component and `root`'s components are a
// leading run of its components (byte for byte). No link is resolved.
bool inside(std::string_view path, std::string_view root);

// The same path, component by component; no case folding, no link resolution.
bool same_path(std::string_view a, std::string_view b);

// The path as the system shows it in messages (invalid UTF-8 replaced).
std::string display(std::string_view path);

// The path with every link resolved, including a dangling link at any position (so that a link
// whose target does not exist yet still counts where it points); missing names are appended as
// written and ".." after them is applied to the text. An absolute path in, an absolute path out;
// an endless chain of links yields the empty text, which lies inside no root.
std::string resolve(std::string_view path);

// What a copy left out: pipes, devices and sockets have no content to copy (their paths).
struct CopyLog {
    std::vector<std::string> skipped;
};

// Copies the file or folder tree `src` (an O_PATH descriptor of the item itself) to the place
// `to`, which must not exist yet (a dangling link there counts as existing). Entries are read in
// the folder opened before them and created in the folder made before them. A link inside the
// tree is followed when it leads to something inside `roots` (any target when `roots` is null)
// that is not the copy itself, a folder being copied or a folder holding the source; otherwise
// the link is copied as a link. Pipes, devices and sockets are left out and listed in `log`.
// Error texts of its own: the target followed by " existiert bereits." / " already exists.".
Status copy_into(const RootSet* roots, int src, const std::string& src_shown, const Place& to,
                 const std::string& to_shown, CopyLog& log);

// Renames the entry of `from` to the place `to` without ever replacing an item there: an
// existing target is refused unless it is the source itself under another spelling. Across file
// systems: `copy_into`, then the source is removed.
Status move_places(const RootSet* roots, const Place& from, const std::string& from_shown, const Place& to,
                   const std::string& to_shown, CopyLog& log);

// The same for paths of the host's own folders (the trash, the data folder): parents are opened
// as the system resolves them and missing ones made. File commands use the forms above.
Status copy_recursive(const std::filesystem::path& source, const std::filesystem::path& target);
Status move_path(const std::filesystem::path& source, const std::filesystem::path& target);

// Removes a file, a link (never what it points to) or a folder with everything inside it; the
// removal never follows a link, even one swapped in while it runs.
Status remove_any(const std::filesystem::path& path);

// The refusal texts of existing targets.
std::string exists_text(std::string_view path);

}  // namespace fsops
