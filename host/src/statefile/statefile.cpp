#include "statefile/statefile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <fmt/format.h>

#include "applog.h"
#include "fsops/fd.h"
#include "lib/text.h"
#include "statefile/files.h"

namespace statefile {

using files::Read;

namespace {

constexpr std::size_t ROLLING_KEPT = 24;
constexpr std::int64_t BACKUP_EVERY_S = 3600;

// True when `p` is a regular file itself (a link to one does not count).
bool is_regular(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool exists_at_all(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// A journal line that a load can use: UTF-8 and a seq line.
bool usable_line(std::string_view line) { return text::is_utf8(line) && seq_line(line).has_value(); }

// The snapshot's sequence number: its envelope's `seq`, 0 without one.
std::uint64_t snapshot_seq(std::string_view snapshot) {
    const auto first = snapshot.substr(0, snapshot.find('\n'));
    auto s = seq_line(first);
    return s ? s->seq : 0;
}

// A name that can be a kept snapshot folder's: "vorher-" and more, no "/" and no NUL.
bool plain_kept_name(std::string_view name) {
    return name.size() > KEPT_PREFIX.size() && name.starts_with(KEPT_PREFIX) &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

constexpr std::size_t kWritePiece = 1024 * 1024;

// The atomic replace of the snapshot (a flushed sibling renamed over it, then the folder
// flushed), with the object test's answer taken between the flush and the rename: a body that
// fails it never takes the snapshot's place. `invalid` tells that it failed. The old snapshot
// is held through the rename and goes to `releaser`, so that freeing its blocks is not part of
// the save.
fsops::Status replace_checked(const fs::path& target, std::span<const std::uint8_t> body, ObjectCheck& check,
                              files::Releaser& releaser, bool& invalid) {
    fsops::Fd dir(::open(target.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return fsops::last_os_error();
    const std::string name = target.filename().native();
    const std::string part = fsops::part_name(name);
    auto drop_part = [&] { ::unlinkat(dir.get(), part.c_str(), 0); };
    auto abandon = [&](int code) -> fsops::Status {
        drop_part();
        return fsops::os_error(code);
    };
    // A leftover part is from a save that died; a link planted there is never written through.
    drop_part();
    fsops::Fd fd(::openat(dir.get(), part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) return abandon(errno);
    // Written a piece at a time, each piece handed to the disk at once: the disk writes the
    // first pieces while the later ones are still copied, and the flush waits only for the rest.
    for (std::size_t at = 0; at < body.size();) {
        const std::size_t n = std::min(kWritePiece, body.size() - at);
        if (int e = fsops::write_all(fd.get(), body.data() + at, n)) return abandon(e);
        if (body.size() > kWritePiece)
            (void)::sync_file_range(fd.get(), static_cast<off_t>(at), static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
        at += n;
    }
    if (::fsync(fd.get()) != 0) return abandon(errno);
    if (!check.ok()) {
        invalid = true;
        drop_part();
        return {};
    }
    // The snapshot keeps its permissions; a change of mode only when they differ, so that the
    // flushed file is not dirtied again for nothing.
    fsops::Fd old_file(::openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat old {}, mine {};
    if (old_file.valid() && ::fstat(old_file.get(), &old) == 0 && S_ISREG(old.st_mode) &&
        (::fstat(fd.get(), &mine) != 0 || (mine.st_mode & 07777) != (old.st_mode & 07777)) &&
        ::fchmod(fd.get(), old.st_mode & 07777) != 0)
        return abandon(errno);
    if (::renameat(dir.get(), part.c_str(), dir.get(), name.c_str()) != 0) return abandon(errno);
    fd.close();
    if (S_ISREG(old.st_mode)) releaser.release(std::move(old_file));
    fsops::Fd flush(::openat(dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!flush.valid()) return fsops::last_os_error();
    if (::fsync(flush.get()) != 0 && errno != EINVAL && errno != ENOTSUP) return fsops::last_os_error();
    return {};
}

}  // namespace

namespace {

constexpr std::size_t ZLIB_CHUNK = 1u << 30;  // zlib counts in 32-bit units
// A state answer of tens of megabytes took a third of a second to pack on one core, while the
// window waited for it. Larger inputs are packed in pieces on several threads; below this size
// the threads would cost more than they save.
constexpr std::size_t PIECES_FROM = 4u << 20;
constexpr std::size_t MIN_PIECE = 1u << 20;
constexpr unsigned MAX_PIECES = 8;

std::size_t piece_count(std::size_t size) {
    if (size < PIECES_FROM) return 1;
    const std::size_t cores = std::clamp(std::thread::hardware_concurrency(), 1u, MAX_PIECES);
    return std::min(cores, size / MIN_PIECE);
}

// Raw deflate of one piece at the fastest level. Every piece but the last ends in a sync flush,
// an empty block that is not the final one and ends on a byte boundary: the pieces joined in
// order are one deflate stream, as no piece refers back into the one before it.
Bytes deflate_piece(std::span<const std::uint8_t> piece, bool last) {
    z_stream zs{};
    if (deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip: deflateInit2 failed");
    Bytes out(deflateBound(&zs, piece.size()) + 16);
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    std::size_t in_pos = 0, out_pos = 0;
    for (;;) {
        if (zs.avail_in == 0 && in_pos < piece.size()) {
            std::size_t n = std::min(ZLIB_CHUNK, piece.size() - in_pos);
            zs.next_in = const_cast<Bytef*>(piece.data() + in_pos);
            zs.avail_in = static_cast<uInt>(n);
            in_pos += n;
        }
        if (out_pos == out.size()) out.resize(out.size() * 2);
        std::size_t room = std::min(ZLIB_CHUNK, out.size() - out_pos);
        zs.next_out = out.data() + out_pos;
        zs.avail_out = static_cast<uInt>(room);
        const int rc = deflate(&zs, in_pos == piece.size() ? flush : Z_NO_FLUSH);
        out_pos += room - zs.avail_out;
        if (rc == Z_STREAM_ERROR) {
            deflateEnd(&zs);
            throw std::runtime_error("gzip: deflate failed");
        }
        // A sync flush is complete once deflate leaves output room unused.
        if (in_pos == piece.size() && (last ? rc == Z_STREAM_END : zs.avail_in == 0 && zs.avail_out != 0)) break;
    }
    deflateEnd(&zs);
    out.resize(out_pos);
    return out;
}

void put_le32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

Bytes gzip(std::span<const std::uint8_t> data) { return testing::gzip_in_pieces(data, piece_count(data.size())); }

Bytes testing::gzip_in_pieces(std::span<const std::uint8_t> data, std::size_t pieces) {
    if (data.empty()) return {};
    const std::size_t n = std::clamp<std::size_t>(pieces, 1, data.size());
    const std::size_t step = (data.size() + n - 1) / n;
    auto piece_of = [&](std::size_t i) { return data.subspan(i * step, std::min(step, data.size() - i * step)); };
    std::vector<Bytes> packed(n);
    std::vector<uLong> crcs(n);
    auto pack = [&](std::size_t i) {
        const auto piece = piece_of(i);
        packed[i] = deflate_piece(piece, i + 1 == n);
        crcs[i] = crc32_z(0, piece.data(), piece.size());
    };
    std::vector<std::future<void>> helpers;
    for (std::size_t i = 1; i < n; ++i) {
        try {
            helpers.push_back(std::async(std::launch::async, pack, i));
        } catch (const std::system_error&) {
            pack(i);  // no thread to be had: this one packs it
        }
    }
    pack(0);
    for (auto& h : helpers) h.get();

    // Header: no name, comment or time stamp; the fastest level; Unix. Pieces packed apart are
    // listed in an extra field ("DV": per piece its packed size, its size and its CRC-32, each
    // 32 bits, little-endian), so that a reader may unpack them side by side; any other reader
    // skips it.
    const bool listed = n > 1 && 4 + 12 * n <= 0xffff;
    Bytes out{0x1f, 0x8b, 8, static_cast<std::uint8_t>(listed ? 4 : 0), 0, 0, 0, 0, 4, 3};
    if (listed) {
        const auto put_le16 = [&](std::size_t v) {
            out.push_back(static_cast<std::uint8_t>(v));
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        };
        put_le16(4 + 12 * n);
        out.push_back('D');
        out.push_back('V');
        put_le16(12 * n);
        for (std::size_t i = 0; i < n; ++i) {
            put_le32(out, static_cast<std::uint32_t>(packed[i].size()));
            put_le32(out, static_cast<std::uint32_t>(piece_of(i).size()));
            put_le32(out, static_cast<std::uint32_t>(crcs[i]));
        }
    }
    std::size_t total = out.size() + 8;
    for (const auto& p : packed) total += p.size();
    out.reserve(total);
    uLong crc = crcs[0];
    for (std::size_t i = 0; i < n; ++i) {
        out.insert(out.end(), packed[i].begin(), packed[i].end());
        Bytes().swap(packed[i]);
        if (i > 0) crc = crc32_combine(crc, crcs[i], static_cast<z_off_t>(piece_of(i).size()));
    }
    put_le32(out, static_cast<std::uint32_t>(crc));
    put_le32(out, static_cast<std::uint32_t>(data.size()));  // the size modulo 2^32, as gzip keeps it
    return out;
}

std::optional<std::string> readable(const fs::path& path) {
    auto r = files::read_regular(path);
    if (!r.ok() || !is_object(r.bytes)) return std::nullopt;
    return std::move(r.bytes);
}

// ---------------------------------------------------------------------------------------------
// StateFile

StateFile::StateFile(fs::path data_dir, Clock clock)
    : dir_(std::move(data_dir)),
      journal_file_(dir_ / JOURNAL),
      marker_file_(dir_ / MARKER),
      clock_(std::move(clock)),
      releaser_(std::make_unique<files::Releaser>()) {}

StateFile::~StateFile() = default;

void StateFile::wait_released() { releaser_->wait_idle(); }

std::chrono::system_clock::time_point StateFile::now() const {
    return clock_ ? clock_() : std::chrono::system_clock::now();
}

bool StateFile::from_backup() const {
    std::lock_guard g(state_lock_);
    return from_backup_;
}

LoadReport StateFile::load_report() const {
    std::lock_guard g(state_lock_);
    return report_;
}

bool StateFile::hold_for_exit(std::chrono::milliseconds limit) {
    // Every write holds the journal lock for its whole work; taking it for good lets a running
    // write end and keeps the next from starting. It is never released: the process is ending.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (journal_lock_.try_lock()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<fs::path> StateFile::backup_files() const {
    return files::listed(dir_ / BACKUPS, [](const fs::path& p) {
        // The extension as path libraries define it: after the last dot, which must not be
        // the name's first character.
        const std::string name = p.filename().native();
        auto dot = name.rfind('.');
        return dot != std::string::npos && dot > 0 && name.compare(dot + 1, 4, "json") == 0 &&
               name.size() == dot + 5;
    });
}

// --- load ------------------------------------------------------------------------------------

// The kept snapshot folder that a marker's name stands for: a folder of `backups/` whose name
// is exactly that name. A path ("../x", "/etc"), or a name of something else, stands for none.
std::optional<fs::path> StateFile::marker_target(std::string_view name) const {
    if (!plain_kept_name(name)) return std::nullopt;
    for (const auto& dir : kept_dirs())
        if (dir.filename().native() == name) return dir;
    return std::nullopt;
}

void StateFile::apply_marker() {
    const fs::path marker = file(MARKER);
    auto r = files::read_regular(marker, 4096);
    if (r.kind == Read::Kind::missing) return;
    if (!r.ok() || !text::is_utf8(r.bytes)) {
        // A marker that cannot be read would otherwise stay for ever and turn every later save
        // into a no-op; it is dropped like a failed restore.
        if (files::remove_file(marker) == 0)
            applog::warn("[zustand] Wiederherstellungsmarke unlesbar, verworfen");
        return;
    }
    const std::string name(text::trim(r.bytes));
    if (!plain_kept_name(name)) {
        applog::warn("[zustand] Wiederherstellungsmarke nennt keine gesicherte Sicherung, verworfen");
        files::remove_file(marker);
        return;
    }
    auto kept = marker_target(name);
    if (auto snapshot = kept ? readable(*kept / STATE) : std::nullopt) {
        bool ok = fsops::replace_file(file(STATE), *snapshot).ok();
        if (ok) {
            auto journal = files::read_regular(*kept / JOURNAL);
            if (journal.ok()) {
                ok = fsops::replace_file(file(JOURNAL), journal.bytes).ok();
            } else {
                int e = files::remove_file(file(JOURNAL));
                ok = e == 0 || e == ENOENT;
            }
        }
        applog::info(fmt::format("[zustand] Sicherung {} wiederhergestellt: {}", name,
                                 ok ? "ok" : "gescheitert"));
    }
    files::remove_file(marker);
}

// An append cut short by a crash leaves a last line without its line feed; the next append
// would glue its own line onto it and make an answered line unreadable. A complete seq line
// gets its line feed; anything else of the cut line is dropped (it was never answered).
void StateFile::mend_journal_tail() {
    const fs::path path = file(JOURNAL);
    fsops::Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid()) return;
    struct stat st {};
    char last = '\n';
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 ||
        ::pread(fd.get(), &last, 1, st.st_size - 1) != 1 || last == '\n')
        return;
    // Find the start of the last line, reading backwards.
    off_t start = 0;
    std::string tail;
    char buf[65536];
    for (off_t end = st.st_size; end > 0;) {
        off_t from = std::max<off_t>(0, end - static_cast<off_t>(sizeof buf));
        ssize_t n = ::pread(fd.get(), buf, static_cast<std::size_t>(end - from), from);
        if (n != end - from) return;
        std::string_view chunk(buf, static_cast<std::size_t>(n));
        auto nl = chunk.rfind('\n');
        if (nl != std::string_view::npos) {
            start = from + static_cast<off_t>(nl) + 1;
            tail.insert(0, chunk.substr(nl + 1));
            break;
        }
        tail.insert(0, chunk);
        end = from;
    }
    const bool complete = usable_line(tail);
    const bool done =
        complete ? ::pwrite(fd.get(), "\n", 1, st.st_size) == 1 : ::ftruncate(fd.get(), start) == 0;
    if (done) ::fdatasync(fd.get());
    if (done)
        applog::warn(complete ? std::string("[zustand] letzte Journalzeile ohne Zeilenende ergänzt")
                              : fmt::format("[zustand] abgebrochene Journalzeile verworfen ({} Bytes)",
                                            static_cast<long long>(st.st_size - start)));
}

// Lines that no load can use (not UTF-8, not a seq line) must not stop the lines after them
// from being replayed, nor stay in front of the lines appended from now on. They go to a file
// of their own beside the journal, which is then rewritten with the readable lines.
void StateFile::clean_journal(LoadReport& report) {
    const fs::path path = file(JOURNAL);
    auto r = files::read_regular(path);
    if (r.kind == Read::Kind::not_regular) {
        set_journal_aside(report);
        return;
    }
    if (!r.ok()) return;
    std::string good, bad;
    good.reserve(r.bytes.size());
    text::for_each_line(r.bytes, [&](std::string_view line) {
        if (text::trim(line).empty()) return;
        std::string& to = usable_line(line) ? good : bad;
        to.append(line);
        to.push_back('\n');
    });
    if (bad.empty()) return;
    auto aside = files::write_aside(path, bad, now());
    if (!aside) return;  // the bad lines stay; the journal answers the readable ones
    if (!fsops::replace_file(path, good)) return;
    applog::warn(fmt::format("[zustand] unlesbare Journalzeilen beiseitegelegt: {}", *aside));
    report.set_aside.push_back(*aside);
}

// The journal of a snapshot that was lost must never be replayed over the backup or the fresh
// state the interface now starts from, nor survive a later compaction because its numbers lie
// above the new snapshot's. It goes aside under a name of its own; where that fails it is
// withheld and tried again at the next save or append.
std::optional<std::string> StateFile::set_journal_aside(LoadReport& report) {
    const fs::path journal = file(JOURNAL);
    if (!exists_at_all(journal)) {
        orphan_journal_ = false;
        return std::nullopt;
    }
    if (auto aside = files::set_aside(journal, now())) {
        orphan_journal_ = false;
        applog::warn(fmt::format("[zustand] Journal ohne lesbaren Schnappschuss beiseitegelegt: {}", *aside));
        report.set_aside.push_back(*aside);
        return aside;
    }
    orphan_journal_ = true;
    return std::nullopt;
}

// True when the journal's lines above `seq` start right at `seq` + 1: they were appended to
// that very snapshot and can be replayed over it.
bool StateFile::journal_continues(std::uint64_t seq) const {
    auto r = files::read_regular(file(JOURNAL));
    if (!r.ok()) return false;
    std::optional<std::uint64_t> lowest;
    text::for_each_line(r.bytes, [&](std::string_view line) {
        if (!text::is_utf8(line)) return;
        if (auto s = seq_line(line); s && s->seq > seq && (!lowest || s->seq < *lowest)) lowest = s->seq;
    });
    return lowest && *lowest == seq + 1;
}

namespace {

// Checks `text` on threads of their own while `alongside` works on it here.
bool checked_alongside(std::string_view text, const StateFile::Alongside& alongside) {
    ObjectCheck check(text);
    if (alongside) alongside(text);
    return check.ok();
}

}  // namespace

fsops::Result<std::string> StateFile::load(const Alongside& alongside) {
    std::lock_guard journal(journal_lock_);
    ++operations_;
    return load_held(alongside);
}

void StateFile::pack_ahead() {
    std::lock_guard ahead(ahead_lock_);
    if (ahead_.valid()) return;
    try {
        ahead_ = std::async(std::launch::async, [this]() -> std::optional<Ahead> {
            std::lock_guard journal(journal_lock_);
            Bytes packed;
            auto text = load_held([&](std::string_view t) { packed = gzip(fsops::as_bytes(t)); });
            if (!text) return std::nullopt;
            return Ahead{std::move(packed), ++operations_};
        });
    } catch (const std::system_error&) {
        // No thread to be had: the first load reads the state itself.
    }
}

std::optional<Bytes> StateFile::take_packed_ahead() {
    std::optional<Ahead> ahead;
    {
        std::lock_guard lock(ahead_lock_);
        if (!ahead_.valid()) return std::nullopt;
        ahead = ahead_.get();
    }
    std::lock_guard journal(journal_lock_);
    if (!ahead || ahead->after != operations_) return std::nullopt;
    return std::move(ahead->packed);
}

void StateFile::wait_packed_ahead() {
    std::lock_guard lock(ahead_lock_);
    if (ahead_.valid()) ahead_.wait();
}

fsops::Result<std::string> StateFile::load_held(const Alongside& alongside) {
    apply_marker();
    LoadReport report;

    // A read error is not damage: answering an older backup would let the next save overwrite
    // a snapshot that is fine.
    auto current = files::read_regular_settled(file(STATE));
    if (current.kind == Read::Kind::failed) return fsops::os_error(current.error);

    // The whole load stays under the journal lock, so that the decision about the journal
    // cannot race an append or a save.
    if (current.ok() && checked_alongside(current.bytes, alongside)) {
        orphan_journal_ = false;
        mend_journal_tail();
        clean_journal(report);
        std::lock_guard state(state_lock_);
        from_backup_ = false;
        report_ = std::move(report);
        return std::move(current.bytes);
    }

    // Damaged (not a regular file, not UTF-8, no run of objects): set aside, so that the next
    // load does not meet it again and no rolling backup copies it.
    const bool damaged = current.kind != Read::Kind::missing;
    if (damaged) {
        current.bytes.clear();
        if (auto aside = files::set_aside(file(STATE), now())) {
            applog::warn(fmt::format("[zustand] beschädigter Schnappschuss beiseitegelegt: {}", *aside));
            report.set_aside.push_back(*aside);
        }
    }

    std::optional<std::string> answer;
    auto backups = backup_files();
    for (auto it = backups.rbegin(); it != backups.rend() && !answer; ++it) {
        answer = readable(*it);
        if (answer) report.backup = files::name_text(*it);
    }
    if (!answer && (damaged || !backups.empty())) {
        // A snapshot existed and none of it can be read: the journal's changes belong to it and
        // are lost to this start. It goes aside now, so that the start can name it to the user.
        report.lost_journal = set_journal_aside(report);
    } else if (!answer) {
        // Nothing to replay it over: the interface does not ask for the journal, which stays
        // as it is until the first save or append sets it aside.
        orphan_journal_ = exists_at_all(file(JOURNAL));
    } else if (journal_continues(snapshot_seq(*answer))) {
        orphan_journal_ = false;
        mend_journal_tail();
        clean_journal(report);
    } else {
        set_journal_aside(report);
    }
    if (answer)
        applog::warn(fmt::format("[zustand] Schnappschuss aus Sicherung {} geladen", *report.backup));
    {
        std::lock_guard state(state_lock_);
        from_backup_ = answer.has_value();
        report_ = std::move(report);
    }
    std::string text = answer ? std::move(*answer) : std::string();
    if (alongside) alongside(text);
    return text;
}

Bytes StateFile::journal() {
    std::lock_guard journal(journal_lock_);
    if (orphan_journal_ && from_backup()) return {};
    auto r = files::read_regular(file(JOURNAL));
    if (!r.ok()) return {};
    if (text::is_utf8(r.bytes)) return files::to_bytes(r.bytes);
    // Lines the load could not set aside: answer the readable ones.
    std::string out;
    text::for_each_line(r.bytes, [&](std::string_view line) {
        if (!usable_line(line)) return;
        out.append(line);
        out.push_back('\n');
    });
    return files::to_bytes(out);
}

// --- save and append ---------------------------------------------------------------------------

// While a readable marker waits for the next load, saves and appends must not overwrite what
// is about to be restored. A marker that cannot be read will never be applied; it is removed
// here instead of silently swallowing every save that follows.
bool StateFile::marker_pending() {
    const fs::path& marker = marker_file_;
    // Looking costs less than a failed open, which makes a file first: every append asks.
    struct stat st {};
    if (::lstat(marker.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return false;
    auto r = files::read_regular(marker, 4096);
    if (r.kind == Read::Kind::missing) return false;
    if (r.ok() && text::is_utf8(r.bytes)) return true;
    if (files::remove_file(marker) == 0)
        applog::warn("[zustand] Wiederherstellungsmarke unlesbar, verworfen");
    return false;
}

void StateFile::retry_journal_aside() {
    if (!orphan_journal_) return;
    LoadReport ignored;
    set_journal_aside(ignored);
    // Still in place: a journal of a lost snapshot is better gone than replayed.
    if (orphan_journal_ && files::remove_file(file(JOURNAL)) == 0) {
        orphan_journal_ = false;
        applog::warn("[zustand] Journal ohne lesbaren Schnappschuss gelöscht");
    }
}

bool StateFile::backup_due() const {
    std::lock_guard backup(backup_lock_);
    if (!last_backup_) return true;
    const auto t = now();
    if (t < *last_backup_) return false;
    return std::chrono::duration_cast<std::chrono::seconds>(t - *last_backup_).count() >= BACKUP_EVERY_S;
}

fsops::Status StateFile::rolling_backup() {
    if (!backup_due()) return {};
    std::lock_guard backup(backup_lock_);
    const auto t = now();
    if (!is_regular(file(STATE))) return {};
    const fs::path folder = dir_ / BACKUPS;
    if (auto st = files::make_dirs(folder); !st) return st;
    if (auto st = files::copy_whole(file(STATE), folder / fmt::format("state-{}.json", files::unix_seconds(t)));
        !st)
        return st;
    last_backup_ = t;
    auto all = backup_files();
    for (std::size_t i = 0; all.size() - i > ROLLING_KEPT; ++i) files::remove_file(all[i]);
    return {};
}

fsops::Status StateFile::compact(std::optional<std::uint64_t> seq) {
    if (!seq) {
        int e = files::remove_file(file(JOURNAL));
        if (e != 0 && e != ENOENT) return fsops::os_error(e);
        return {};
    }
    auto r = files::read_regular(file(JOURNAL));
    if (!r.ok()) return {};
    std::string kept;
    text::for_each_line(r.bytes, [&](std::string_view line) {
        if (!text::is_utf8(line)) return;
        auto s = seq_line(line);
        if (s && s->seq > *seq) {
            kept.append(line);
            kept.push_back('\n');
        }
    });
    if (kept.empty()) {
        files::remove_file(file(JOURNAL));
        return {};
    }
    return fsops::replace_file(file(JOURNAL), kept);
}

fsops::Status StateFile::save(std::span<const std::uint8_t> body, std::optional<std::uint64_t> seq) {
    // The object test runs while the body is written. A body that fails it answers its error
    // whatever else happens, and neither the snapshot nor a backup changes: a rolling backup
    // that is due, or moving aside what blocks the snapshot, waits for the test's answer.
    ObjectCheck check(fsops::as_chars(body));
    const auto answer = [&](fsops::Status st) {
        return check.ok() ? std::move(st) : fsops::Status(fsops::own_error("state is not a JSON object"));
    };
    {
        // A whole snapshot makes the parts of any upload left unfinished (a page reloaded while
        // it sent one) stale: they are let go instead of waiting for the next upload.
        std::lock_guard lock(upload_lock_);
        upload_id_.clear();
        Bytes().swap(upload_);
    }
    std::lock_guard journal(journal_lock_);
    ++operations_;
    if (marker_pending()) return answer({});
    retry_journal_aside();
    if (auto st = files::make_dirs(dir_); !st) return answer(std::move(st));
    // Something that is no file (a folder, a FIFO) where the snapshot belongs would make every
    // replace fail; it goes aside like a damaged snapshot.
    if (exists_at_all(file(STATE)) && !is_regular(file(STATE))) {
        if (!check.ok()) return answer({});
        if (auto aside = files::set_aside(file(STATE), now()))
            applog::warn(fmt::format("[zustand] beschädigter Schnappschuss beiseitegelegt: {}", *aside));
    }
    if (backup_due() && !check.ok()) return answer({});
    if (auto st = rolling_backup(); !st) return answer(std::move(st));
    bool invalid = false;
    if (auto st = replace_checked(file(STATE), body, check, *releaser_, invalid); !st) return answer(std::move(st));
    if (invalid) return answer({});
    applog::info(fmt::format("[speichern] Schnappschuss {} kB", body.size() / 1024));
    {
        std::lock_guard state(state_lock_);
        from_backup_ = false;
    }
    return compact(seq);
}

namespace {
// More than any state the page holds: a larger upload is a fault, not a company's data.
constexpr std::size_t kMaxUpload = std::size_t{4} << 30;
}  // namespace

fsops::Status StateFile::add_part(std::string_view upload, std::span<const std::uint8_t> part) {
    std::lock_guard lock(upload_lock_);
    if (upload_id_ != upload) {
        upload_id_ = std::string(upload);
        Bytes().swap(upload_);
    }
    if (part.size() > kMaxUpload - upload_.size()) {
        upload_id_.clear();
        Bytes().swap(upload_);
        return fsops::own_error("snapshot too large");
    }
    upload_.insert(upload_.end(), part.begin(), part.end());
    return {};
}

fsops::Status StateFile::save_upload(std::string_view upload, std::span<const std::uint8_t> tail,
                                     std::optional<std::uint64_t> seq) {
    Bytes body;
    {
        std::lock_guard lock(upload_lock_);
        const bool ours = !upload.empty() && upload_id_ == upload;
        upload_id_.clear();
        body.swap(upload_);
        if (!ours) return fsops::own_error("snapshot parts missing");
    }
    body.insert(body.end(), tail.begin(), tail.end());
    return save(body, seq);
}

// Opens the journal for appending, never through a link and never blocking on a FIFO; what
// stands there and is no regular file goes aside. `created` tells whether the file is new.
fsops::Result<int> StateFile::open_journal(bool& created) {
    const fs::path& path = journal_file_;
    created = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd >= 0) {
            struct stat st {};
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
            ::close(fd);
        } else if (errno == ENOENT) {
            fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd >= 0) {
                created = true;
                return fd;
            }
            if (errno == EEXIST) continue;
            // The data folder is made when it is missing, not looked for at every append.
            if (errno == ENOENT) {
                if (auto st = files::make_dirs(dir_); !st) return st.error();
                continue;
            }
            return fsops::last_os_error();
        } else if (errno != ELOOP && errno != ENXIO && errno != EISDIR && errno != ENODEV) {
            return fsops::last_os_error();
        }
        if (auto aside = files::set_aside(path, now()))
            applog::warn(fmt::format("[zustand] Journal ist keine Datei, beiseitegelegt: {}", *aside));
        else
            return fsops::os_error(EEXIST);
    }
    return fsops::os_error(EEXIST);
}

fsops::Status StateFile::append(std::span<const std::uint8_t> body) {
    const std::string_view lines = fsops::as_chars(body);
    if (auto fault = text::utf8_fault(lines)) return fsops::own_error(fault->text());
    bool all_seq = true;
    text::for_each_line(lines, [&](std::string_view line) {
        if (text::trim(line).empty()) return true;
        all_seq = seq_line(line).has_value();
        return all_seq;
    });
    if (!all_seq) return fsops::own_error("journal line without seq");

    std::lock_guard journal(journal_lock_);
    ++operations_;
    if (marker_pending()) return {};
    retry_journal_aside();

    // One write of the whole text and its line feed, so that a crash leaves at most the tail
    // of this one append behind.
    std::string out(text::trim_end(lines));
    out.push_back('\n');
    bool created = false;
    auto opened = open_journal(created);
    if (!opened) return opened.error();
    fsops::Fd fd(*opened);
    int e = fsops::write_all(fd.get(), out.data(), out.size());
    if (e == 0 && ::fdatasync(fd.get()) != 0) e = errno;
    if (e != 0) return fsops::os_error(e);
    // A journal made anew exists on the disk only once its folder entry is flushed too.
    if (created)
        if (auto st = fsops::sync_dir(dir_); !st) return st;
    return {};
}

}  // namespace statefile
