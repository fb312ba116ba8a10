// The full-text service: opening and versioning the index, committing with the stamps, the
// status and switching full text on and off.
#include <fmt/format.h>

#include "applog.h"
#include "fulltext/engine.h"
#include "fulltext/fulltext.h"
#include "lib/text.h"
#include "lib/unicode_text.h"

namespace fulltext {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Unforced commits write the stamps only when the last write is more than 30 seconds old, since
// the whole stamp file is rewritten each time.
constexpr auto kStampsEvery = std::chrono::seconds(30);

fsops::Error error_of(const std::error_code& ec) { return fsops::os_error(ec.value()); }

}  // namespace

// Builds the key under which stamps and index know a file. The separator keeps place "a" with rel
// "bc" apart from place "ab" with rel "c".
std::string document_key(std::string_view place, std::string_view rel) {
    std::string key;
    key.reserve(place.size() + 1 + rel.size());
    return key.append(place).append(1, '\x1f').append(rel);
}

// paused, ocrMissing and error appear only when set.
void to_json(cmd::Json& j, const Status& s) {
    j = cmd::Json::object();
    j["enabled"] = s.enabled;
    j["documents"] = s.documents;
    j["pending"] = s.pending;
    j["ocrPending"] = s.ocr_pending;
    j["running"] = s.running;
    if (s.paused) j["paused"] = *s.paused;
    j["bytes"] = s.bytes;
    j["pdf"] = s.pdf;
    if (s.ocr_missing) j["ocrMissing"] = *s.ocr_missing;
    if (s.error) j["error"] = *s.error;
}

// ---------------------------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------------------------

Writer::Writer(std::unique_ptr<engine::Writer> engine, Stamps stamps)
    : engine_(std::move(engine)), stamps_(std::move(stamps)), saved_(Clock::now()) {}

Writer::~Writer() = default;

fsops::Status Writer::delete_key(std::string_view key) { return engine_->delete_key(key); }

// Adds one document per page and replaces nothing, so a caller that stores a file anew has to call
// delete_key first. Blank pages are skipped; nothing is durable until commit.
fsops::Status Writer::add_pages(std::string_view place, std::string_view rel, const std::vector<Page>& pages,
                                std::uint64_t unit, std::uint64_t ocr) {
    const std::string key = document_key(place, rel);
    const auto slash = rel.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
    // Lives outside the loop body because body is a view into it while the engine adds the page.
    std::string repaired;
    for (const auto& page : pages) {
        if (text::trim(page.text).empty()) continue;
        std::string_view body = page.text;
        // The stored text goes back to the page as JSON, which must be UTF-8.
        if (!text::is_utf8(body)) body = repaired = unicode_text::valid(body);
        engine::PageDoc doc{key, place, rel, name, page.number, unit, ocr, body};
        if (auto st = engine_->add(doc, tokenizer_); !st) return st;
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// The service
// ---------------------------------------------------------------------------------------------

Fulltext::Fulltext(fs::path cache, std::unique_ptr<load::Load> probe)
    : folder_(std::move(cache) / "fulltext"), load_(probe ? std::move(probe) : std::make_unique<load::Load>()) {
    std::error_code ec;
    (void)fs::symlink_status(folder_ / "aus", ec);
    enabled_ = static_cast<bool>(ec);  // on exactly when the marker cannot be looked at
    status_.enabled = enabled_;
}

void Fulltext::set_notifier(std::function<void()> notify) {
    std::lock_guard g(notify_lock_);
    notify_ = std::move(notify);
}

// Removes the index and its stamps together, since neither is of use alone. The version file
// stays, and errors are ignored.
void Fulltext::discard_files() {
    std::error_code ec;
    fs::remove_all(index_dir(), ec);
    fs::remove(stamps_path(), ec);
}

// Takes writer_lock_, so it must not be called by a thread that holds a writer lease.
fsops::Status Fulltext::ensure_open() {
    std::lock_guard g(writer_lock_);
    if (writer_) return {};
    return open_locked();
}

// Needs writer_lock_ held. The old index is kept only if the version matches and the stamps can be
// read; otherwise it starts empty and the next pass reads every file again.
fsops::Status Fulltext::open_locked() {
    std::optional<Stamps> stamps;
    if (auto version = fsops::read_text(folder_ / "version"); version && text::trim(*version) == kVersion)
        if (auto text = fsops::read_text(stamps_path()))  // a missing or unreadable file rebuilds
            stamps = read_stamps(*text);
    // An index without stamps cannot be kept: the sweep in sync_with goes by stamps and would
    // never remove the pages of files that are gone.
    if (!stamps) {
        discard_files();
        stamps.emplace();
    }
    std::error_code ec;
    fs::create_directories(index_dir(), ec);
    if (ec) return error_of(ec);
    // Written only after outdated files were discarded. Stopping before this line leaves the old
    // version in place, and the next opening discards again.
    if (auto st = fsops::replace_file(folder_ / "version", kVersion); !st) return st;

    // The writer and every reader of this index share this object, which with_searcher receives
    // together with the folder.
    auto turns = std::make_shared<engine::Turns>();
    auto opened = engine::Writer::open(index_dir(), turns);
    if (!opened) {
        // A cache that cannot be read is rebuilt, once, instead of failing every pass.
        applog::warn(fmt::format("[volltext] Index unlesbar, wird neu aufgebaut: {}", opened.error().text));
        discard_files();
        stamps->clear();
        fs::create_directories(index_dir(), ec);
        if (ec) return error_of(ec);
        opened = engine::Writer::open(index_dir(), turns);
        if (!opened) return opened.error();
    }
    if ((*opened)->created() && !stamps->empty()) {
        // Stamps of pages that a new index does not hold would keep their files from being read.
        stamps->clear();
        fs::remove(stamps_path(), ec);
    }
    {
        // Taken while writer_lock_ is held, so no code may ask for writer_lock_ while holding
        // reader_lock_.
        std::lock_guard r(reader_lock_);
        reader_ = std::make_shared<const Reader>(Reader{index_dir(), turns});
    }
    // Set last: if an earlier step fails, writer_ stays empty and the next ensure_open tries
    // again.
    writer_ = std::make_unique<Writer>(std::move(*opened), std::move(*stamps));
    return {};
}

// Blocks until the current holder is done. writer_ may still be empty then, so callers have to
// test the lease.
Fulltext::WriterLease Fulltext::writer() { return WriterLease(std::unique_lock(writer_lock_), &writer_); }

// Commits the index first and the stamps after it. Stopping in between leaves a changed file with
// its old stamp, so it is read again; the other order could mark files as read whose pages were
// never stored.
fsops::Status Fulltext::commit(Writer& writer, bool force) {
    if (auto st = writer.engine_->commit(); !st) return st;
    const auto now = Clock::now();
    if (force || now - writer.saved_ > kStampsEvery) {
        if (auto st = fsops::replace_file(stamps_path(), stamps_text(writer.stamps_)); !st) return st;
        writer.saved_ = now;
    }
    writer.ocr_dirty = false;
    // The notifier runs under notify_lock_ and, during a pass, under the writer lease. It must not
    // call set_notifier or anything that waits for the writer.
    std::lock_guard g(notify_lock_);
    if (notify_) notify_();
    return {};
}

// Copies the status under its lock and adds up the index size afterwards, so the walk over the
// folder does not hold up a running pass.
Status Fulltext::status() const {
    Status out;
    {
        std::lock_guard g(status_lock_);
        out = status_;
    }
    if (!out.enabled) return out;
    out.bytes = 0;
    std::error_code ec;
    for (fs::directory_iterator it(index_dir(), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        // The engine can remove files during the walk; such an entry is skipped and the rest still
        // counts.
        if (!it->is_regular_file(entry_ec) || entry_ec) continue;
        const auto size = it->file_size(entry_ec);
        if (!entry_ec) out.bytes += size;
    }
    return out;
}

// The change runs under status_lock_, so it must not call status() or set_status() itself.
void Fulltext::set_status(const std::function<void(Status&)>& change) {
    std::lock_guard g(status_lock_);
    change(status_);
}

// Switches full text on or off and keeps the choice in the marker file "aus". Switching off also
// deletes the index, so switching on again builds it anew.
fsops::Result<Status> Fulltext::set(bool enabled) {
    // Set before any waiting, so that a running pass sees it and gives up the writer lock soon.
    enabled_.store(enabled);
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) return error_of(ec);
    if (enabled) {
        fs::remove(folder_ / "aus", ec);
        kick();
    } else {
        // The marker comes before the deletion, so if the process ends in between, full text stays
        // off at the next start.
        if (auto st = fsops::replace_file(folder_ / "aus", std::string_view()); !st) return st.error();
        std::unique_ptr<Writer> dropped;
        {
            std::lock_guard g(writer_lock_);  // waits for a running pass
            dropped = std::move(writer_);
        }
        dropped.reset();  // closes the engine's writer; what was not committed is lost
        {
            std::lock_guard r(reader_lock_);
            reader_.reset();
        }
        discard_files();
    }
    set_status([&](Status& s) {
        s.enabled = enabled;
        s.documents = s.pending = s.ocr_pending = s.bytes = 0;
        s.running = false;
        s.paused.reset();
        s.error.reset();
    });
    return status();
}

// Asks for a pass. The flag outlasts the notify, so a kick while the worker is busy is not lost.
void Fulltext::kick() {
    {
        std::lock_guard g(kick_lock_);
        kick_ = true;
    }
    kick_cv_.notify_one();
}

// Looks at the flag without clearing it; run_ocr uses it to make way for the pass that is due.
bool Fulltext::kicked() const {
    std::lock_guard g(kick_lock_);
    return kick_;
}

// Returns the current reader and opens the index if there is none yet. Once a reader exists, a
// search does not wait for the writer lock. The result is null when set(false) comes between
// opening and the second look.
fsops::Result<std::shared_ptr<const Reader>> Fulltext::reader() {
    {
        std::lock_guard r(reader_lock_);
        if (reader_) return reader_;
    }
    // reader_lock_ has been released by now; open_locked takes it as well, and holding it here
    // would deadlock.
    if (auto st = ensure_open(); !st) return st.error();
    std::lock_guard r(reader_lock_);
    return reader_;
}

}  // namespace fulltext
