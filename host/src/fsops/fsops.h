// The host's file layer: the error values of file work, small UTF-8 helpers that file names and
// file texts need, and the one atomic replace through which every durable file is written.
//
// Everything here is free of shared state except the per-target serialisation of
// `replace_file`, which is internal and safe on any thread.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <sys/stat.h>
#include <vector>

#include "lib/text.h"

namespace fsops {

using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------------------------

// The failure of a file operation. `code` is the system's error number, or 0 for the host's
// own messages; `text` is what reaches the interface: the system's description followed by
// " (os error N)", or the own message as it stands.
struct Error {
    int code = 0;
    std::string text;

    bool not_found() const { return code == ENOENT; }
    // Something stands at the name that is not a regular file (see `read_file`).
    bool not_regular() const { return code == ELOOP || code == EISDIR || code == ENODEV; }
};

// The error for a system error number, with the system's description.
Error os_error(int code);
// The current `errno` as an error.
Error last_os_error();
// One of the host's own messages (no error number).
Error own_error(std::string text);

// Success or one error.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error error) : error_(std::move(error)) {}  // NOLINT: implicit by design

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *error_; }

private:
    std::optional<Error> error_;
};

// A value or one error.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::move(value)) {}      // NOLINT: implicit by design
    Result(Error error) : v_(std::move(error)) {}  // NOLINT: implicit by design

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

// ---------------------------------------------------------------------------------------------
// UTF-8
// ---------------------------------------------------------------------------------------------

// UTF-8 validation, shared with the rest of the host.
using text::Utf8Fault;
using text::is_utf8;
using text::utf8_fault;

// The text with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

inline std::string_view as_chars(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// ---------------------------------------------------------------------------------------------
// Reading and replacing whole files
// ---------------------------------------------------------------------------------------------

// The most that `read_file` and `read_text` read unless told otherwise: every small file of the
// data folder (settings, account files, logs rotated at 2 MiB) lies far below it.
inline constexpr std::size_t READ_CAP = 16u << 20;

// The whole content of a small file, read so that nothing planted at the name can hang or
// redirect the caller: the last component is not followed when it is a link, the open does
// not wait for a FIFO's writer or a device, only a regular file is read, and a file larger than
// `max` bytes is refused before it is read. Blocks only for the read itself; any thread.
//
// Errors: ENOENT when nothing is there; ELOOP, EISDIR or ENODEV with "<path>: keine
// gewöhnliche Datei" / "<path>: not a regular file" for a link, a folder, or a FIFO, device or
// socket (`Error::not_regular`); EFBIG with "<path>: größer als N Bytes" / "<path>: larger
// than N bytes"; the system's error for anything else.
Result<Bytes> read_file(const std::filesystem::path& path, std::size_t max = READ_CAP);

// The whole content of a file when it is UTF-8 text, read as `read_file` reads; invalid UTF-8
// is the error EINVAL ("Invalid argument (os error 22)"), like a text read that fails.
Result<std::string> read_text(const std::filesystem::path& path, std::size_t max = READ_CAP);

// True when `path` names a regular file, following links; false for anything else, including
// a path that cannot be examined.
bool is_file(const std::filesystem::path& path);

// The temporary sibling that `replace_file` writes before the rename: a dot, the target's file
// name (invalid UTF-8 replaced) and ".drovanta-part". Listings hide such names.
std::filesystem::path part_path(const std::filesystem::path& target);

// Replaces the whole content of `target` so that no reader and no crash ever sees it half
// written: creates missing parent folders (mode 0777 before the umask), writes the content to
// the temporary sibling (mode 0666 before the umask), flushes it to the disk, gives it the
// permission bits of the current target (links followed) when there is one, renames it over
// the target and then flushes the folder, so that a replace that has answered survives a power
// loss.
//
// Replaces of one target within this process run one after another, because they share the
// one temporary name; replaces of different targets run side by side. Blocks the calling
// thread; any thread.
//
// Errors: the failing system call's error; "Ziel ohne Dateinamen." / "Destination has no file
// name." for a path without a last component (nothing is touched). On any failure before the
// rename the temporary file is removed and the target keeps its old content. A failure to
// flush the folder after the rename is reported although the target already holds the new
// content: the rename may not survive a power loss.
Status replace_file(const std::filesystem::path& target, std::span<const std::uint8_t> content);
inline Status replace_file(const std::filesystem::path& target, std::string_view content) {
    return replace_file(target, as_bytes(content));
}

// The name of the temporary sibling of `name` (see `part_path`).
std::string part_name(std::string_view name);

// How `replace_at` replaces.
struct ReplaceHow {
    bool no_replace = false;      // an entry standing at the name is never replaced (EEXIST)
    std::optional<unsigned> mode;  // permission bits for the new file; nothing: 0666 before the umask
};

// The atomic replace inside an open folder (any descriptor of it, O_PATH included): writes the
// temporary sibling there, flushes it, renames it over `name` in the same folder and flushes the
// folder. Nothing is looked up by path, so a folder swapped after it was opened cannot redirect
// the write. `written`, when given, receives the new file's metadata; a failure to read it is
// reported although the content is in place.
Status replace_at(int dir, const std::string& name, std::span<const std::uint8_t> content, const ReplaceHow& how,
                  struct stat* written = nullptr);

// Flushes a folder's entries to the disk (after a rename or unlink inside it). File systems that
// cannot flush folders count as success.
Status sync_dir(const std::filesystem::path& dir);

}  // namespace fsops
