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

// Decides, for a link met inside a copied tree, whether the copy may follow it: gets the link's
// resolved target. A link that may not be followed is copied as a link.
using FollowLink = std::function<bool(const std::string& resolved)>;

// Copies a file or a folder tree to `target`, which must not exist yet (a dangling link at the
// target counts as existing). Links inside the tree are followed when `follow` allows it (no
// filter: always), except links back into a folder the copy is inside of or has created, which
// are copied as links so that the copy always ends. Error texts of its own: the target followed
// by " existiert bereits." / " already exists.".
Status copy_recursive(const std::filesystem::path& source, const std::filesystem::path& target,
                      const FollowLink& follow = {});

// Moves `source` to `target` without ever replacing an item at the target: an existing target
// is refused unless it is the source itself under another spelling (same file system object, as
// in a change of letter case on a volume that ignores case), and the rename itself does not
// replace what appeared after the check. Across file systems: copy, then remove the source.
Status move_path(const std::filesystem::path& source, const std::filesystem::path& target,
                 const FollowLink& follow = {});

// Removes a file, a link (never what it points to) or a folder with everything inside it; the
// removal never follows a link, even one swapped in while it runs.
Status remove_any(const std::filesystem::path& path);

// The refusal texts of existing targets.
std::string exists_text(std::string_view path);

}  // namespace fsops
