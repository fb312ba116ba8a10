/*
 * Copies the current snapshot and journal into a folder of their own under `backups/`, and later
 * finds, restores or deletes such folders by account. keep() puts the time and a label into the
 * folder's name and the account into a file inside it; kept_of() matches on that file, and the
 * query, restore and forget calls build on it. A restore only leaves a marker here, and the next
 * load does the copying. The methods that change files hold the journal lock meanwhile, so no
 * save, append or load runs in between.
 */
#include <cerrno>

#include <sys/stat.h>

#include <fmt/format.h>

#include "applog.h"
#include "lib/text.h"
#include "statefile/files.h"
#include "statefile/statefile.h"

namespace statefile {

namespace {

constexpr std::string_view KONTO = "konto.txt";
constexpr std::size_t KEPT_MAX = 5;
constexpr std::size_t LABEL_MAX = 40;

// Uses lstat, so a link counts as no file, even when it points to one.
bool is_regular(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool equal_ascii_nocase(std::string_view a, std::string_view b) { return text::ascii_iequal(a, b); }

// The digits between the prefix and the next dash: "1700000000-reset-2" after the prefix gives
// 1700000000. The name must start with the prefix, as kept_dirs() ensures; a shorter one would
// make substr throw.
std::optional<std::uint64_t> kept_time(const fs::path& dir) {
    std::string name = files::name_text(dir);
    std::string_view rest = std::string_view(name).substr(KEPT_PREFIX.size());
    return parse_u64(rest.substr(0, rest.find('-')));
}

}  // namespace

// The label becomes part of a folder name, so everything but ASCII letters, digits and dashes is
// dropped: "Neu (2)/x" gives "Neu2x". The limit counts kept characters only, and the result may be
// empty.
std::string label_of(std::string_view reason) {
    std::string label;
    for (char c : reason) {
        if (label.size() == LABEL_MAX) break;
        bool keep = c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                    (c >= 'A' && c <= 'Z');
        if (keep) label.push_back(c);
    }
    return label;
}

std::vector<fs::path> StateFile::kept_dirs() const {
    return files::listed(dir_ / BACKUPS, [](const fs::path& p) {
        std::error_code ec;
        if (!fs::is_directory(p, ec)) return false;
        std::string name = files::name_text(p);
        return name.size() > 6 && name.compare(0, KEPT_PREFIX.size(), KEPT_PREFIX) == 0;
    });
}

// Keeps the order of kept_dirs(), since callers take the last entry as the one to use. A folder
// whose account file is missing, unreadable or not UTF-8 matches no account.
std::vector<fs::path> StateFile::kept_of(std::string_view account) const {
    const std::string_view key = text::trim(account);
    std::vector<fs::path> out;
    for (auto& dir : kept_dirs()) {
        auto konto = files::read_regular(dir / KONTO, 4096);
        if (!konto.ok() || !text::is_utf8(konto.bytes) || !equal_ascii_nocase(text::trim(konto.bytes), key))
            continue;
        // A restore needs a snapshot, so a folder holding only a journal is passed over.
        if (!is_regular(dir / STATE)) continue;
        out.push_back(dir);
    }
    return out;
}


std::optional<std::uint64_t> StateFile::kept_for(std::string_view account) const {
    auto dirs = kept_of(account);
    if (dirs.empty()) return std::nullopt;
    return kept_time(dirs.back());
}

fsops::Result<std::optional<fs::path>> StateFile::keep(std::string_view reason,
                                                       std::optional<std::string_view> account) {
    std::unique_lock journal(journal_lock_);
    // Makes a state packed ahead before this call stale, so that take_packed_ahead() does not
    // answer it.
    ++operations_;
    const bool has_state = is_regular(file(STATE));
    const bool has_journal = is_regular(file(JOURNAL));
    if (!has_state && !has_journal) {
        journal.unlock();
        applog::info(fmt::format("[zustand] gesichert vor Neubeginn ({}): nichts gespeichert", reason));
        return std::optional<fs::path>{};
    }

    const std::string base =
        fmt::format("{}{}-{}", KEPT_PREFIX, files::unix_seconds(now()), label_of(reason));
    const fs::path backups = dir_ / BACKUPS;
    if (auto st = files::make_dirs(backups); !st) return st.error();
    // A second keep within the same second gets a folder of its own instead of mixing its
    // files into the first one's.
    std::string name = base;
    // mkdir is itself the test for a free name; only EEXIST leads on to "-2", "-3" and so on.
    for (int n = 2;; ++n) {
        if (::mkdir((backups / name).c_str(), 0777) == 0) break;
        if (errno != EEXIST) return fsops::last_os_error();
        name = fmt::format("{}-{}", base, n);
    }
    const fs::path folder = backups / name;

    if (has_state)
        if (auto st = files::copy_whole(file(STATE), folder / STATE); !st) return st.error();
    if (has_journal)
        if (auto st = files::copy_whole(file(JOURNAL), folder / JOURNAL); !st) return st.error();
    if (account && !account->empty())
        if (auto st = fsops::replace_file(folder / KONTO, *account); !st) return st.error();

    auto all = kept_dirs();
    // The limit spans all accounts. With 7 folders, entries 0 and 1 go and 5 stay; a failed
    // removal does not fail the keep.
    for (std::size_t i = 0; all.size() - i > KEPT_MAX; ++i) {
        std::error_code ec;
        fs::remove_all(all[i], ec);
    }
    journal.unlock();
    applog::info(fmt::format("[zustand] gesichert vor Neubeginn ({}): {}", reason, name));
    return std::optional<fs::path>(folder);
}

fsops::Result<bool> StateFile::restore_on_next_load(std::string_view account) {
    std::unique_lock journal(journal_lock_);
    ++operations_;
    auto dirs = kept_of(account);
    if (dirs.empty() || !kept_time(dirs.back())) {
        journal.unlock();
        applog::info("[zustand] Wiederherstellen angefordert: keine Sicherung");
        return false;
    }
    if (auto st = files::make_dirs(dir_); !st) return st.error();
    // Only the folder's name is stored, which apply_marker() looks up among the kept folders.
    // Until then, saves and appends succeed without writing.
    if (auto st = fsops::replace_file(file(MARKER), dirs.back().filename().native()); !st)
        return st.error();
    journal.unlock();
    applog::info("[zustand] Wiederherstellen angefordert: ja");
    return true;
}

std::size_t StateFile::forget(std::string_view account) {
    std::unique_lock journal(journal_lock_);
    ++operations_;
    std::size_t count = 0;
    for (auto& dir : kept_of(account)) {
        std::error_code ec;
        fs::remove_all(dir, ec);
        if (!ec) ++count;
    }
    // Rolling backups are removed whatever the account, and each one removed adds to the count.
    for (auto& backup : backup_files())
        if (files::remove_file(backup) == 0) ++count;
    journal.unlock();
    applog::info(fmt::format("[zustand] Daten eines Kontos gelöscht: {} Sicherungen", count));
    return count;
}

}  // namespace statefile
