#include "statefile/statefile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "applog.h"
#include "fsops/fd.h"
#include "i18n.h"
#include "lib/services.h"
#include "lib/text.h"

namespace statefile {

namespace {

constexpr std::string_view STATE = "state.json";
constexpr std::string_view JOURNAL = "state.journal";
constexpr std::string_view BACKUPS = "backups";
constexpr std::string_view MARKER = "wiederherstellen.txt";
constexpr std::string_view KONTO = "konto.txt";
constexpr std::string_view KEPT_PREFIX = "vorher-";
// Where the journal goes when the snapshot it belongs to could not be read.
constexpr std::string_view JOURNAL_ASIDE = "state.journal.verworfen";

constexpr int MAX_DEPTH = 128;
constexpr std::size_t ROLLING_KEPT = 24;
constexpr std::size_t KEPT_MAX = 5;
constexpr std::int64_t BACKUP_EVERY_S = 3600;
constexpr std::size_t LABEL_MAX = 40;

using Json = nlohmann::json;

bool equal_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lo = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lo(a[i]) != lo(b[i])) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// JSON scanning without building values

// Follows one JSON value's events: enforces the nesting limit and notes the top-level member
// "seq" (a duplicate of it counts as unreadable, like any record reader would refuse it).
class Scan {
public:
    using string_t = Json::string_t;

    bool null() { return scalar(false, 0); }
    bool boolean(bool) { return scalar(false, 0); }
    bool number_integer(Json::number_integer_t v) {
        return scalar(v >= 0, static_cast<std::uint64_t>(v));
    }
    bool number_unsigned(Json::number_unsigned_t v) { return scalar(true, v); }
    bool number_float(Json::number_float_t, const string_t&) { return scalar(false, 0); }
    bool string(string_t&) { return scalar(false, 0); }
    bool binary(Json::binary_t&) { return scalar(false, 0); }
    bool start_object(std::size_t) { return open(true); }
    bool end_object() { return --depth_, true; }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return --depth_, true; }
    bool key(string_t& k) {
        if (depth_ == 1) at_seq_ = k == "seq";
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

    bool top_object() const { return top_object_; }
    std::optional<std::uint64_t> seq() const {
        if (!top_object_ || seq_members_ != 1 || seq_bad_) return std::nullopt;
        return seq_;
    }

private:
    void member(bool usable, std::uint64_t v) {
        if (depth_ != 1 || !at_seq_) return;
        at_seq_ = false;
        ++seq_members_;
        if (usable)
            seq_ = v;
        else
            seq_bad_ = true;
    }
    bool scalar(bool usable, std::uint64_t v) {
        started_ = true;
        member(usable, v);
        return true;
    }
    bool open(bool object) {
        if (!started_) top_object_ = object;
        started_ = true;
        member(false, 0);
        return ++depth_ <= MAX_DEPTH;
    }

    int depth_ = 0;
    bool started_ = false;
    bool top_object_ = false;
    bool at_seq_ = false;
    int seq_members_ = 0;
    bool seq_bad_ = false;
    std::optional<std::uint64_t> seq_;
};

// A strict syntax check of JSON values that builds nothing. Snapshots run to many megabytes
// and are checked at every load and save; the general JSON reader spends most of its time
// collecting the texts of strings and tokens that this check has no use for.
class Syntax {
public:
    Syntax(const char* begin, const char* end)
        : p_(reinterpret_cast<const unsigned char*>(begin)),
          end_(reinterpret_cast<const unsigned char*>(end)) {}

    void blanks() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }
    bool at_end() const { return p_ == end_; }
    unsigned char peek() const { return p_ < end_ ? *p_ : 0; }

    // One complete value, nesting at most MAX_DEPTH containers deep.
    bool value() {
        char closers[MAX_DEPTH + 1];
        int depth = 0;
        while (true) {
            // A value starts here.
            blanks();
            if (p_ == end_) return false;
            const unsigned char c = *p_;
            if (c == '{' || c == '[') {
                if (++depth > MAX_DEPTH) return false;
                closers[depth] = c == '{' ? '}' : ']';
                ++p_;
                blanks();
                if (peek() == closers[depth]) {
                    ++p_;
                    --depth;
                } else if (c == '{') {
                    if (!member_key()) return false;
                    continue;
                } else {
                    continue;
                }
            } else if (c == '"') {
                if (!string()) return false;
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                if (!number()) return false;
            } else if (!literal("true") && !literal("false") && !literal("null")) {
                return false;
            }
            // A value ended: close containers or go on to the next element.
            while (true) {
                if (depth == 0) return true;
                blanks();
                const unsigned char d = peek();
                if (d == ',') {
                    ++p_;
                    if (closers[depth] == '}' && !member_key()) return false;
                    break;
                }
                if (d != static_cast<unsigned char>(closers[depth])) return false;
                ++p_;
                --depth;
            }
        }
    }

private:
    // A member's key and colon; the value follows.
    bool member_key() {
        blanks();
        if (peek() != '"' || !string()) return false;
        blanks();
        if (peek() != ':') return false;
        ++p_;
        return true;
    }

    static bool hex(unsigned char c) { return ::text::hex_value(static_cast<char>(c)) >= 0; }

    bool string() {
        ++p_;  // the opening quote
        while (p_ < end_) {
            const unsigned char c = *p_++;
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') continue;
            if (p_ == end_) return false;
            const unsigned char e = *p_++;
            if (e == 'u') {
                if (end_ - p_ < 4 || !hex(p_[0]) || !hex(p_[1]) || !hex(p_[2]) || !hex(p_[3]))
                    return false;
                p_ += 4;
            } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' &&
                       e != 'r' && e != 't') {
                return false;
            }
        }
        return false;
    }

    bool digits() {
        const auto* start = p_;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        return p_ != start;
    }

    bool number() {
        if (peek() == '-') ++p_;
        if (peek() == '0')
            ++p_;
        else if (!digits())
            return false;
        if (peek() == '.') {
            ++p_;
            if (!digits()) return false;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++p_;
            if (peek() == '+' || peek() == '-') ++p_;
            if (!digits()) return false;
        }
        return true;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() ||
            std::memcmp(p_, word.data(), word.size()) != 0)
            return false;
        p_ += word.size();
        return true;
    }

    const unsigned char* p_;
    const unsigned char* end_;
};

// ---------------------------------------------------------------------------------------------
// Files

Bytes to_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

fsops::Status make_dirs(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fsops::os_error(ec.value());
    return {};
}

// Copies a file so that the copy is either complete or absent, even after a crash: a rolling
// backup or kept snapshot cut short at a line boundary would still pass the object test and
// be served as if whole.
fsops::Status copy_whole(const fs::path& from, const fs::path& to) {
    auto bytes = fsops::read_file(from);
    if (!bytes) return bytes.error();
    return fsops::replace_file(to, *bytes);
}

// Removes a file; answers the error number, 0 on success.
int remove_file(const fs::path& p) { return ::unlink(p.c_str()) == 0 ? 0 : errno; }


std::string name_text(const fs::path& p) { return fsops::utf8_lossy(p.filename().native()); }

// Sorted entries of `dir` that pass `keep`; a folder that cannot be listed has none.
template <class F>
std::vector<fs::path> listed(const fs::path& dir, F&& keep) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (keep(it->path())) out.push_back(it->path());
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().native() < b.filename().native();
    });
    return out;
}

std::int64_t unix_seconds(std::chrono::system_clock::time_point t) {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    return s < 0 ? 0 : s;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Free functions

bool is_object(std::string_view text) {
    // A snapshot that is not UTF-8 could never be read back.
    if (!fsops::is_utf8(text)) return false;
    Syntax syntax(text.data(), text.data() + text.size());
    bool any = false;
    while (true) {
        syntax.blanks();
        if (syntax.at_end()) return any;
        // Every value must be an object: it starts with a brace.
        if (syntax.peek() != '{' || !syntax.value()) return false;
        any = true;
    }
}

std::optional<std::string> readable(const fs::path& path) {
    auto text = fsops::read_text(path);
    if (!text || !is_object(*text)) return std::nullopt;
    return std::move(*text);
}

std::optional<Seq> seq_line(std::string_view line) {
    if (line.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
    Scan scan;
    if (!Json::sax_parse(line.begin(), line.end(), &scan)) return std::nullopt;
    auto seq = scan.seq();
    if (!seq) return std::nullopt;
    return Seq{*seq};
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

Bytes gzip(std::span<const std::uint8_t> data) {
    if (data.empty()) return {};
    z_stream zs{};
    if (deflateInit2(&zs, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip: deflateInit2 failed");
    Bytes out(std::max<std::size_t>(data.size() / 6, 64));
    std::size_t in_pos = 0, out_pos = 0;
    constexpr std::size_t CHUNK = 1u << 30;  // zlib counts in 32-bit units
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (zs.avail_in == 0 && in_pos < data.size()) {
            std::size_t n = std::min(CHUNK, data.size() - in_pos);
            zs.next_in = const_cast<Bytef*>(data.data() + in_pos);
            zs.avail_in = static_cast<uInt>(n);
            in_pos += n;
        }
        if (out_pos == out.size()) out.resize(out.size() * 2);
        std::size_t room = std::min(CHUNK, out.size() - out_pos);
        zs.next_out = out.data() + out_pos;
        zs.avail_out = static_cast<uInt>(room);
        rc = deflate(&zs, in_pos == data.size() ? Z_FINISH : Z_NO_FLUSH);
        out_pos += room - zs.avail_out;
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            deflateEnd(&zs);
            throw std::runtime_error("gzip: deflate failed");
        }
    }
    deflateEnd(&zs);
    out.resize(out_pos);
    return out;
}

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

// ---------------------------------------------------------------------------------------------
// StateFile

StateFile::StateFile(fs::path data_dir, Clock clock)
    : dir_(std::move(data_dir)), clock_(std::move(clock)) {}

std::chrono::system_clock::time_point StateFile::now() const {
    return clock_ ? clock_() : std::chrono::system_clock::now();
}

bool StateFile::from_backup() const {
    std::lock_guard g(state_lock_);
    return from_backup_;
}

std::vector<fs::path> StateFile::backup_files() const {
    return listed(dir_ / BACKUPS, [](const fs::path& p) {
        // The extension as path libraries define it: after the last dot, which must not be
        // the name's first character.
        const std::string name = p.filename().native();
        auto dot = name.rfind('.');
        return dot != std::string::npos && dot > 0 && name.compare(dot + 1, 4, "json") == 0 &&
               name.size() == dot + 5;
    });
}

// --- load ------------------------------------------------------------------------------------

void StateFile::apply_marker() {
    const fs::path marker = file(MARKER);
    auto text = fsops::read_text(marker);
    if (!text) {
        const auto code = text.error().code;
        if (code == ENOENT || code == EISDIR || code == ENOTDIR) return;
        // A marker that exists but cannot be read would otherwise stay for ever and turn
        // every later save into a no-op; it is dropped like a failed restore.
        if (remove_file(marker) == 0)
            applog::warn("[zustand] Wiederherstellungsmarke unlesbar, verworfen");
        return;
    }
    const std::string name(::text::trim(*text));
    const fs::path kept = dir_ / BACKUPS / name;
    if (auto snapshot = readable(kept / STATE)) {
        bool ok = fsops::replace_file(file(STATE), *snapshot).ok();
        if (ok) {
            auto journal = fsops::read_file(kept / JOURNAL);
            if (journal) {
                ok = fsops::replace_file(file(JOURNAL), *journal).ok();
            } else {
                int e = remove_file(file(JOURNAL));
                ok = e == 0 || e == ENOENT;
            }
        }
        applog::info(fmt::format("[zustand] Sicherung {} wiederhergestellt: {}", name,
                                 ok ? "ok" : "gescheitert"));
    }
    remove_file(marker);
}

// An append cut short by a crash leaves a last line without its line feed; the next append
// would glue its own line onto it and make an answered line unreadable. A complete seq line
// gets its line feed; anything else of the cut line is dropped (it was never answered).
void StateFile::mend_journal_tail() {
    const fs::path path = file(JOURNAL);
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    char last = '\n';
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 ||
        ::pread(fd, &last, 1, st.st_size - 1) != 1 || last == '\n') {
        ::close(fd);
        return;
    }
    // Find the start of the last line, reading backwards.
    off_t start = 0;
    std::string tail;
    char buf[65536];
    for (off_t end = st.st_size; end > 0;) {
        off_t from = std::max<off_t>(0, end - static_cast<off_t>(sizeof buf));
        ssize_t n = ::pread(fd, buf, static_cast<std::size_t>(end - from), from);
        if (n != end - from) {
            ::close(fd);
            return;
        }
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
    bool complete = fsops::is_utf8(tail) && seq_line(tail).has_value();
    bool done = complete ? ::pwrite(fd, "\n", 1, st.st_size) == 1 : ::ftruncate(fd, start) == 0;
    if (done) ::fdatasync(fd);
    ::close(fd);
    if (done)
        applog::warn(complete ? std::string("[zustand] letzte Journalzeile ohne Zeilenende ergänzt")
                              : fmt::format("[zustand] abgebrochene Journalzeile verworfen ({} Bytes)",
                                            static_cast<long long>(st.st_size - start)));
}

// After a load that could not answer `state.json`, the journal belongs to the snapshot that
// was lost. Its lines must never be replayed over the backup or the fresh state the interface
// now starts from, nor survive a later compaction because their numbers lie above the new
// snapshot's. It stays readable until the interface writes again (the interface asks for it
// only when it has a snapshot to apply it to), and the first save or append sets it aside.
void StateFile::set_journal_aside() {
    if (!orphan_journal_) return;
    orphan_journal_ = false;
    const fs::path journal = file(JOURNAL);
    struct stat st {};
    if (::lstat(journal.c_str(), &st) != 0) return;
    const fs::path aside = file(JOURNAL_ASIDE);
    if (::rename(journal.c_str(), aside.c_str()) == 0) {
        (void)fsops::sync_dir(dir_);
        applog::warn(fmt::format("[zustand] Journal ohne lesbaren Schnappschuss beiseitegelegt: {}",
                                 JOURNAL_ASIDE));
    } else if (remove_file(journal) == 0) {
        applog::warn("[zustand] Journal ohne lesbaren Schnappschuss gelöscht");
    }
}

Bytes StateFile::load() {
    std::lock_guard journal(journal_lock_);
    apply_marker();

    // Unlike a plain read-then-answer, the whole load stays under the journal lock, so that
    // the decision about the journal cannot race an append or a save.
    if (auto text = readable(file(STATE))) {
        orphan_journal_ = false;
        mend_journal_tail();
        std::lock_guard state(state_lock_);
        from_backup_ = false;
        return to_bytes(*text);
    }

    std::optional<std::string> answer;
    auto backups = backup_files();
    for (auto it = backups.rbegin(); it != backups.rend() && !answer; ++it) answer = readable(*it);
    orphan_journal_ = true;
    std::lock_guard state(state_lock_);
    from_backup_ = answer.has_value();
    return answer ? to_bytes(*answer) : Bytes{};
}

Bytes StateFile::journal() {
    std::lock_guard journal(journal_lock_);
    {
        std::lock_guard state(state_lock_);
        if (from_backup_) return {};
    }
    auto text = fsops::read_text(file(JOURNAL));
    return text ? to_bytes(*text) : Bytes{};
}

// --- save and append ---------------------------------------------------------------------------

// While a readable marker waits for the next load, saves and appends must not overwrite what
// is about to be restored. A marker that cannot be read will never be applied; it is removed
// here instead of silently swallowing every save that follows.
bool StateFile::marker_pending() {
    const fs::path marker = file(MARKER);
    if (!fsops::is_file(marker)) return false;
    if (fsops::read_text(marker)) return true;
    if (remove_file(marker) == 0)
        applog::warn("[zustand] Wiederherstellungsmarke unlesbar, verworfen");
    return false;
}

fsops::Status StateFile::rolling_backup() {
    std::lock_guard backup(backup_lock_);
    const auto t = now();
    if (last_backup_) {
        if (t < *last_backup_) return {};
        auto since = std::chrono::duration_cast<std::chrono::seconds>(t - *last_backup_).count();
        if (since < BACKUP_EVERY_S) return {};
    }
    if (!fsops::is_file(file(STATE))) return {};
    const fs::path folder = dir_ / BACKUPS;
    if (auto st = make_dirs(folder); !st) return st;
    if (auto st = copy_whole(file(STATE), folder / fmt::format("state-{}.json", unix_seconds(t)));
        !st)
        return st;
    last_backup_ = t;
    auto all = backup_files();
    for (std::size_t i = 0; all.size() - i > ROLLING_KEPT; ++i) remove_file(all[i]);
    return {};
}

fsops::Status StateFile::compact(std::optional<std::uint64_t> seq) {
    if (!seq) {
        int e = remove_file(file(JOURNAL));
        if (e != 0 && e != ENOENT) return fsops::os_error(e);
        return {};
    }
    auto text = fsops::read_text(file(JOURNAL));
    if (!text) return {};
    std::string kept;
    ::text::for_each_line(*text, [&](std::string_view line) {
        auto s = seq_line(line);
        if (s && s->seq > *seq) {
            kept.append(line);
            kept.push_back('\n');
        }
        return true;
    });
    if (kept.empty()) {
        remove_file(file(JOURNAL));
        return {};
    }
    return fsops::replace_file(file(JOURNAL), kept);
}

fsops::Status StateFile::save(std::span<const std::uint8_t> body, std::optional<std::uint64_t> seq) {
    if (!is_object(fsops::as_chars(body))) return fsops::own_error("state is not a JSON object");
    std::lock_guard journal(journal_lock_);
    if (marker_pending()) return {};
    set_journal_aside();
    if (auto st = make_dirs(dir_); !st) return st;
    if (auto st = rolling_backup(); !st) return st;
    if (auto st = fsops::replace_file(file(STATE), body); !st) return st;
    applog::info(fmt::format("[speichern] Schnappschuss {} kB", body.size() / 1024));
    {
        std::lock_guard state(state_lock_);
        from_backup_ = false;
    }
    return compact(seq);
}

fsops::Status StateFile::append(std::span<const std::uint8_t> body) {
    const std::string_view text = fsops::as_chars(body);
    if (auto fault = fsops::utf8_fault(text)) return fsops::own_error(fault->text());
    bool all_seq = true;
    ::text::for_each_line(text, [&](std::string_view line) {
        if (::text::trim(line).empty()) return true;
        all_seq = seq_line(line).has_value();
        return all_seq;
    });
    if (!all_seq) return fsops::own_error("journal line without seq");

    std::lock_guard journal(journal_lock_);
    if (marker_pending()) return {};
    set_journal_aside();
    if (auto st = make_dirs(dir_); !st) return st;

    // One write of the whole text and its line feed, so that a crash leaves at most the tail
    // of this one append behind.
    std::string out(::text::trim_end(text));
    out.push_back('\n');
    int fd = ::open(file(JOURNAL).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return fsops::last_os_error();
    int e = fsops::write_all(fd, out.data(), out.size());
    if (e == 0 && ::fdatasync(fd) != 0) e = errno;
    ::close(fd);
    if (e != 0) return fsops::os_error(e);
    return {};
}

// --- kept snapshots ----------------------------------------------------------------------------

std::vector<fs::path> StateFile::kept_dirs() const {
    return listed(dir_ / BACKUPS, [](const fs::path& p) {
        std::error_code ec;
        if (!fs::is_directory(p, ec)) return false;
        std::string name = name_text(p);
        return name.size() > 6 && name.compare(0, KEPT_PREFIX.size(), KEPT_PREFIX) == 0;
    });
}

std::vector<fs::path> StateFile::kept_of(std::string_view account) const {
    const std::string_view key = ::text::trim(account);
    std::vector<fs::path> out;
    for (auto& dir : kept_dirs()) {
        auto konto = fsops::read_text(dir / KONTO);
        if (!konto || !equal_ascii_nocase(::text::trim(*konto), key)) continue;
        if (!fsops::is_file(dir / STATE)) continue;
        out.push_back(dir);
    }
    return out;
}

namespace {
std::optional<std::uint64_t> kept_time(const fs::path& dir) {
    std::string name = name_text(dir);
    std::string_view rest = std::string_view(name).substr(KEPT_PREFIX.size());
    return parse_u64(rest.substr(0, rest.find('-')));
}
}  // namespace

std::optional<std::uint64_t> StateFile::kept_for(std::string_view account) const {
    auto dirs = kept_of(account);
    if (dirs.empty()) return std::nullopt;
    return kept_time(dirs.back());
}

fsops::Result<std::optional<fs::path>> StateFile::keep(std::string_view reason,
                                                       std::optional<std::string_view> account) {
    std::unique_lock journal(journal_lock_);
    const bool has_state = fsops::is_file(file(STATE));
    const bool has_journal = fsops::is_file(file(JOURNAL));
    if (!has_state && !has_journal) {
        journal.unlock();
        applog::info(fmt::format("[zustand] gesichert vor Neubeginn ({}): nichts gespeichert", reason));
        return std::optional<fs::path>{};
    }

    const std::string base =
        fmt::format("{}{}-{}", KEPT_PREFIX, unix_seconds(now()), label_of(reason));
    const fs::path backups = dir_ / BACKUPS;
    if (auto st = make_dirs(backups); !st) return st.error();
    // A second keep within the same second gets a folder of its own instead of mixing its
    // files into the first one's.
    std::string name = base;
    for (int n = 2;; ++n) {
        if (::mkdir((backups / name).c_str(), 0777) == 0) break;
        if (errno != EEXIST) return fsops::last_os_error();
        name = fmt::format("{}-{}", base, n);
    }
    const fs::path folder = backups / name;

    if (has_state)
        if (auto st = copy_whole(file(STATE), folder / STATE); !st) return st.error();
    if (has_journal)
        if (auto st = copy_whole(file(JOURNAL), folder / JOURNAL); !st) return st.error();
    if (account && !account->empty())
        if (auto st = fsops::replace_file(folder / KONTO, *account); !st) return st.error();

    auto all = kept_dirs();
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
    auto dirs = kept_of(account);
    if (dirs.empty() || !kept_time(dirs.back())) {
        journal.unlock();
        applog::info("[zustand] Wiederherstellen angefordert: keine Sicherung");
        return false;
    }
    if (auto st = make_dirs(dir_); !st) return st.error();
    if (auto st = fsops::replace_file(file(MARKER), dirs.back().filename().native()); !st)
        return st.error();
    journal.unlock();
    applog::info("[zustand] Wiederherstellen angefordert: ja");
    return true;
}

std::size_t StateFile::forget(std::string_view account) {
    std::unique_lock journal(journal_lock_);
    std::size_t count = 0;
    for (auto& dir : kept_of(account)) {
        std::error_code ec;
        fs::remove_all(dir, ec);
        if (!ec) ++count;
    }
    for (auto& backup : backup_files())
        if (remove_file(backup) == 0) ++count;
    journal.unlock();
    applog::info(fmt::format("[zustand] Daten eines Kontos gelöscht: {} Sicherungen", count));
    return count;
}

// ---------------------------------------------------------------------------------------------
// Commands

namespace {

cmd::Answer raw(Bytes bytes) { return cmd::Answer(std::in_place_type<cmd::Bytes>, std::move(bytes)); }

cmd::Answer body_error() {
    return cmd::fail(i18n::tr("Zustand als Rohdaten erwartet.", "Expected state as raw data."));
}

cmd::Answer answer(const fsops::Status& st) { return st ? cmd::ok() : cmd::fail(st.error().text); }

cmd::Answer state_load(cmd::Call& call) {
    const bool compress = call.opt<bool>("gzip").value_or(false);
    auto bytes = services::get<StateFile>().load();
    return raw(compress ? gzip(bytes) : std::move(bytes));
}

cmd::Answer state_journal(cmd::Call&) { return raw(services::get<StateFile>().journal()); }

cmd::Answer state_save(cmd::Call& call) {
    std::optional<std::uint64_t> seq;
    if (auto header = call.header("x-drovanta-seq")) seq = parse_u64(*header);
    auto body = call.body_bytes();
    if (!body) return body_error();
    return answer(services::get<StateFile>().save(*body, seq));
}

cmd::Answer state_append(cmd::Call& call) {
    auto body = call.body_bytes();
    if (!body) return body_error();
    return answer(services::get<StateFile>().append(*body));
}

cmd::Answer state_keep(cmd::Call& call) {
    auto reason = call.arg<std::string>("reason");
    auto account = call.opt<std::string>("account");
    std::optional<std::string_view> key;
    if (account) key = *account;
    auto kept = services::get<StateFile>().keep(reason, key);
    if (!kept) return cmd::fail(kept.error().text);
    if (!*kept) return cmd::ok();
    return cmd::ok(fsops::utf8_lossy((*kept)->native()));
}

cmd::Answer state_kept(cmd::Call& call) {
    auto account = call.arg<std::string>("account");
    auto at = services::get<StateFile>().kept_for(account);
    return at ? cmd::ok(*at) : cmd::ok();
}

cmd::Answer state_restore_kept(cmd::Call& call) {
    auto account = call.arg<std::string>("account");
    auto requested = services::get<StateFile>().restore_on_next_load(account);
    if (!requested) return cmd::fail(requested.error().text);
    return cmd::ok(*requested);
}

cmd::Answer state_forget(cmd::Call& call) {
    auto account = call.arg<std::string>("account");
    return cmd::ok(services::get<StateFile>().forget(account));
}

const cmd::Row ROWS[] = {
    {"state_load", &state_load},
    {"state_save", &state_save},
    {"state_journal", &state_journal},
    {"state_append", &state_append},
    {"state_keep", &state_keep},
    {"state_kept", &state_kept},
    {"state_restore_kept", &state_restore_kept},
    {"state_forget", &state_forget},
};

}  // namespace

std::span<const cmd::Row> commands() { return ROWS; }

}  // namespace statefile
