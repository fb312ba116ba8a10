/*
 * Saves downloaded bytes under a free name in the downloads folder, opens or reveals files there,
 * and reports file sizes. A save cleans the requested name, writes and flushes a temporary file in
 * the target folder, then tries numbered names until a rename succeeds. The temporary file must be
 * in that same folder because the final step is a rename within one directory. The handlers turn
 * failures into answer texts and leave the work to the functions above them.
 */
#include "desktop/transfers.h"

#include <array>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


#include "desktop/paths.h"
#include "fsops/fd.h"
#include "fsops/paths.h"
#include "fsops/roots.h"
#include "i18n.h"
#include "lib/command.h"
#include "lib/host_app.h"
#include "lib/services.h"
#include "lib/text.h"
#include "lib/unicode_text.h"
#include "shell/platform.h"

namespace transfers {

namespace fs = std::filesystem;

namespace {

// Highest number tried, which bounds the search: after "a (9999).txt" the save gives up.
constexpr int kLastNumber = 9999;

// Moves `from` to the name `to` in the same folder unless an entry of that name exists (EEXIST).
int take_name(int dir, const std::string& from, const std::string& to) {
    // The kernel checks for the name and renames in one step, so two saves cannot both take it.
    if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These two codes mean the flag or the call is unsupported. Everything else, EEXIST included,
    // goes back to the caller, which uses EEXIST to move on to the next number.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // File systems without a no-replace rename: claim the name exclusively, then move the
    // finished file over the claim, which is ours.
    fsops::Fd claim(::openat(dir, to.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666));
    // O_EXCL makes an existing entry fail with EEXIST, the same code the rename gives, so the
    // caller need not know which way was taken.
    if (!claim.valid()) return errno;
    claim.close();
    if (::renameat(dir, from.c_str(), dir, to.c_str()) == 0) return 0;
    // Kept before the claim is removed, because unlinkat may overwrite errno.
    int error = errno;
    ::unlinkat(dir, to.c_str(), 0);
    return error;
}

}  // namespace

void to_json(cmd::Json& j, const Presence& p) {
    j = cmd::Json::object();
    j["size"] = p.size;
    j["onDisk"] = p.on_disk;
    j["remote"] = p.remote;
}

fsops::Result<fs::path> downloads_dir() {
    auto dir = shell::user_dir(shell::UserDir::download);
    if (!dir) return fsops::own_error("unknown path");
    return *dir;
}

bool in_downloads(std::string_view folder, std::string_view path) {
    // inside() alone is not enough, as the folder itself must be refused too.
    return fsops::inside(path, folder) && !fsops::same_path(path, folder);
}

std::string safe_name(std::string_view name) {
    // Only the last component survives, so "../../x.txt" becomes "x.txt" and cannot lead out of
    // the folder.
    auto cut = name.find_last_of("/\\");
    if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
    std::string clean;
    clean.reserve(name.size());
    std::size_t i = 0;
    while (i < name.size()) {
        std::size_t start = i;
        std::int32_t c = unicode_text::next(name, i);
        constexpr std::string_view kReserved = "<>:\"|?*";
        // The limit of 0x80 must come before the cast to char: U+013A would otherwise be cut to
        // 0x3A and be taken for ":". "a:b?.txt" becomes "a_b_.txt".
        if ((c >= 0 && c <= 0x1F) || (c >= 0x7F && c <= 0x9F) ||
            (c >= 0 && c < 0x80 && kReserved.find(static_cast<char>(c)) != std::string_view::npos)) {
            clean.push_back('_');
        } else {
            // Copies the original bytes of the character, so multi-byte names stay as they came.
            clean.append(name.substr(start, i - start));
        }
    }
    // Trimming comes after the replacement, and the loop below handles mixed endings: "a. ."
    // becomes "a", and ".." becomes empty and so "Download".
    std::string out(text::trim(clean));
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    return out.empty() ? std::string("Download") : out;
}

std::string numbered(std::string_view name, int n) {
    if (n <= 1) return std::string(name);
    // Only the last dot splits: "a.tar.gz" with 2 gives "a.tar (2).gz". A leading dot belongs to
    // the stem, so ".profile" gives ".profile (2)".
    auto dot = name.rfind('.');
    std::string_view stem = name, ext;
    if (dot != std::string_view::npos && dot != 0) {
        stem = name.substr(0, dot);
        ext = name.substr(dot);
    }
    return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(ext);
}

fsops::Result<fs::path> save_download(const fs::path& folder, std::string_view name,
                                      std::span<const std::uint8_t> bytes) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fsops::os_error(ec.value());
    // Later steps work relative to this descriptor, so the temporary file and the final name land
    // in the same directory even if the path is renamed meanwhile.
    fsops::Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return fsops::last_os_error();

    const std::string clean = safe_name(name);
    // Hidden and never listed (".drovanta-part"); unique, so parallel saves never share it.
    const std::string temp = ".drovanta-" + text::random_hex(8) + ".drovanta-part";
    fsops::Fd file(::openat(dir.get(), temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666));
    if (!file.valid()) return fsops::last_os_error();
    // The code arrives by value, so the cause of the failure is kept although closing and
    // unlinking may change errno.
    auto fail = [&](int code) -> fsops::Error {
        file.close();
        ::unlinkat(dir.get(), temp.c_str(), 0);
        return fsops::os_error(code);
    };
    if (int e = fsops::write_all(file.get(), bytes.data(), bytes.size())) return fail(e);
    // The answer tells the user the file is there: it must survive a power loss from then on.
    if (::fsync(file.get()) != 0) return fail(errno);
    // Some file systems report a write error only on close, so this must succeed before the file
    // gets its final name.
    if (int e = file.close()) return fail(e);

    // Each name is tried by taking it, not by looking first, since a look could be outdated a
    // moment later. If "a.txt" and "a (2).txt" exist, the third round takes "a (3).txt".
    for (int n = 1; n <= kLastNumber; ++n) {
        const std::string candidate = numbered(clean, n);
        int e = take_name(dir.get(), temp, candidate);
        if (e == EEXIST) continue;
        if (e) return fail(e);
        ::fsync(dir.get());  // a folder that cannot be flushed still holds the file
        return folder / candidate;
    }
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return fsops::own_error(i18n::english() ? "No free file name left for " + clean + "."
                                            : "Kein freier Dateiname mehr für " + clean + ".");
}

namespace {

cmd::Answer downloads_save(cmd::Call& call) {
    auto header = call.header("x-drovanta-name");
    if (!header) return cmd::fail(i18n::tr("Dateiname fehlt.", "File name missing."));
    // Decoding must come before the name is cleaned: "a%2Fb.txt" becomes "a/b.txt", which
    // safe_name then cuts to "b.txt".
    const std::string name = cmd::percent_decode(*header);
    auto body = call.body_bytes();
    if (!body) return cmd::fail(i18n::tr("Inhalt als Rohdaten erwartet.", "Expected content as raw data."));
    auto folder = downloads_dir();
    if (!folder) return cmd::fail(folder.error().text);
    auto saved = save_download(*folder, name, *body);
    if (!saved) return cmd::fail(saved.error().text);
    return cmd::Json(fsops::utf8_lossy(saved->native()));
}

cmd::Answer downloads_open(cmd::Call& call) {
    auto path = call.arg<std::string>("path");
    auto reveal = call.opt<bool>("reveal").value_or(false);
    auto folder = downloads_dir();
    if (!folder) return cmd::fail(folder.error().text);
    // Checked before the disk is asked, so a refused path gets the same answer whether or not it
    // exists.
    if (!in_downloads(folder->native(), path))
        return cmd::fail(i18n::tr("Nur Dateien im Download-Ordner.", "Only files in the downloads folder."));
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return cmd::fail(i18n::tr("Die Datei ist nicht mehr da (verschoben oder gelöscht).",
                                  "The file is gone (moved or deleted)."));
    // Both calls return an error text on failure and nothing on success.
    auto error = reveal ? desktop::show_in_file_manager(path) : host_app::get().open_path(path);
    if (error) return cmd::fail(*error);
    return cmd::ok();
}

cmd::Answer files_presence(cmd::Call& call) {
    auto path = call.arg<std::string>("path");
    if (!services::get<fsops::Roots>().contains(path)) return cmd::fail(fsops::outside_text(path));
    struct stat st {};
    // lstat does not follow links, so a link is reported with its own size, not its target's.
    if (::lstat(path.c_str(), &st) != 0) return cmd::fail(fsops::last_os_error().text);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    return cmd::Json(Presence{size, size, false});
}

constexpr std::array kRows{
    cmd::Row{"downloads_save", downloads_save},
    cmd::Row{"downloads_open", downloads_open},
    cmd::Row{"files_presence", files_presence},
};

}  // namespace

std::span<const cmd::Row> commands() { return kRows; }

}  // namespace transfers
