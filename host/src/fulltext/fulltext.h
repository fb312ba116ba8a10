// The full-text index of the indexed roots: one shared service that owns the folder
// "<cache>/fulltext" with the engine's files in `index/`, the stamps of the indexed files in
// `stamps.json`, the layout version in `version` and, while full text is off, the marker `aus`.
// The index is a cache that can always be built again from the files: whenever its parts could
// be out of step with each other it is deleted and rebuilt.
//
// One stored page is one engine document; every page of a file carries its document key (the
// place id, U+001F, the place-relative path), so deleting by the key removes the whole file.
//
// Threads: the indexing pass (the full-text worker), the four commands and the searches come
// here. Locks, always taken in this order: the writer slot (held while opening and for a whole
// indexing pass), the reader slot, the status, the change notifier. The status lock is held only
// to copy or change the record. Searches take the reader slot's lock only to look it up; each
// search then opens its own engine searcher.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsops/fsops.h"
#include "lib/command.h"
#include "load/load.h"
#include "worker/worker.h"
#include "tokenize/tokenize.h"

namespace drovanta_projects::index {
class FileIndex;
}

namespace fulltext {

namespace index = drovanta_projects::index;

namespace engine {
class Writer;
class Turns;
}

// The layout version of the folder; written to `version` at every open.
inline constexpr std::string_view kVersion = "2";

// What the indexing pass knew about one file when it read it.
struct Stamp {
    std::uint64_t size = 0;                // "s"
    std::uint64_t mtime = 0;               // "m", milliseconds since 1970 as the file index has it
    std::vector<std::uint32_t> ocr_pages;  // "o", pages still awaiting OCR (0: the whole file)
    bool unit_page = false;                // "unit_page"
};
using Stamps = std::map<std::string, Stamp>;

// `stamps.json` as text: one compact object of document key to stamp, "o" and "unit_page" only
// when they say something.
std::string stamps_text(const Stamps& stamps);
// The stamps of a `stamps.json`, or nothing when the text is unreadable: not JSON, a member
// given twice, a stamp that is not an object or lacks "s" or "m", a number out of range.
std::optional<Stamps> read_stamps(std::string_view text);

// The state the interface shows.
struct Status {
    bool enabled = false;
    std::uint64_t documents = 0;
    std::uint64_t pending = 0;
    std::uint64_t ocr_pending = 0;
    bool running = false;
    std::optional<std::string> paused;  // "battery", "fullscreen" or "busy"
    std::uint64_t bytes = 0;
    bool pdf = false;
    std::optional<std::string> ocr_missing;
    std::optional<std::string> error;
};
void to_json(cmd::Json& j, const Status& s);

// The document key of a file: the place id, U+001F, the place-relative path.
std::string document_key(std::string_view place, std::string_view rel);

// One page as the indexing pass stores it.
struct Page {
    std::string text;
    std::uint64_t number = 0;  // 0 when the extraction gives none
};

// The open index as the pass writes it: the engine's writer, the stamps and when they were
// last saved. Reached only through `Fulltext::WriterLease`, that is with the writer slot held.
class Writer {
public:
    Writer(std::unique_ptr<engine::Writer> engine, Stamps stamps);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Removes every stored page of the file.
    fsops::Status delete_key(std::string_view key);
    // Stores the pages of one file under its key, one document per page whose text is not
    // blank; `unit` is the code of `extract::Unit`, `ocr` 0 for extracted text. Text that is not
    // UTF-8 is stored with its faults replaced.
    fsops::Status add_pages(std::string_view place, std::string_view rel, const std::vector<Page>& pages,
                            std::uint64_t unit, std::uint64_t ocr = 0);

    Stamps& stamps() { return stamps_; }
    const Stamps& stamps() const { return stamps_; }
    // Set by the OCR pass while it holds added pages that are not committed; cleared by commit.
    bool ocr_dirty = false;
    // Passes in a row in which a file failed for a passing reason (the reader child ended,
    // memory or I/O ran short); at the third it is stored as empty.
    std::map<std::string, unsigned> transient_failures;

private:
    friend class Fulltext;
    std::unique_ptr<engine::Writer> engine_;
    Stamps stamps_;
    std::chrono::steady_clock::time_point saved_;
    tokenize::DvTokenizer tokenizer_;
};

// What a searcher needs to reach the committed index: its folder and the turns it takes with
// the writer's commits.
struct Reader {
    std::filesystem::path dir;
    std::shared_ptr<engine::Turns> turns;
};

// ---------------------------------------------------------------------------------------------
// Search answers
// ---------------------------------------------------------------------------------------------

struct Hit {
    std::string root_id;
    std::string rel;
    std::string name;
    float score = 0;
    std::string unit;  // "page", "slide", "sheet" or "none"
    std::vector<tokenize::Spot> spots;
    std::uint64_t more = 0;
};
void to_json(cmd::Json& j, const Hit& h);

struct Found {
    std::vector<Hit> hits;
    std::uint64_t total = 0;
    bool capped = false;
    std::uint64_t micros = 0;
};
void to_json(cmd::Json& j, const Found& f);

struct PageText {
    std::optional<std::uint32_t> page;
    bool ocr = false;
    std::string text;
};
void to_json(cmd::Json& j, const PageText& p);

// Page hits a search asks the engine for; files a search answers by default and at most.
inline constexpr std::size_t kPageHits = 600, kDefaultLimit = 50, kMaxLimit = 500;
// Stored pages the page text of one file answers at most.
inline constexpr std::size_t kMaxPages = 5000;

// ---------------------------------------------------------------------------------------------
// The service
// ---------------------------------------------------------------------------------------------

class Fulltext {
public:
    // The service for "<cache>/fulltext"; on unless the marker `aus` is there. Opens nothing.
    // `probe` answers whether to pause (tests give one over trees of their own).
    explicit Fulltext(std::filesystem::path cache, std::unique_ptr<load::Load> probe = nullptr);
    Fulltext(const Fulltext&) = delete;
    Fulltext& operator=(const Fulltext&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path index_dir() const { return folder_ / "index"; }
    std::filesystem::path stamps_path() const { return folder_ / "stamps.json"; }

    // The callback after every commit (the host's "files-fulltext" event).
    void set_notifier(std::function<void()> notify);

    // Starts the worker thread "drovanta-fulltext" (nice 19) for the file index: it probes the
    // OCR program and the PDF library once, then runs one indexing pass 2 seconds after each
    // kick while full text is on. A thread that cannot be started leaves indexing off.
    void start(std::shared_ptr<index::FileIndex> files);

    // One indexing pass: reads the listed files that are new or changed (PDFs through a reader
    // child), removes the files no longer listed, commits in batches of 500 files or 10 s and
    // answers the number of files read and removed. With `throttle` it pauses while the load
    // probe says so and sleeps briefly after each file. Runs on the worker's thread.
    fsops::Result<std::uint64_t> sync_with(const index::FileIndex& files, bool throttle, bool ocr);

    // The reader children of the passes (tests put another program in the child's place).
    void set_reader_options(worker::Reader::Options options);
    load::Load& load() { return *load_; }

    // Opens the index unless it is open. A layout version other than "2" or a missing or
    // unreadable `stamps.json` discards the index; an index the engine cannot open (damaged, or
    // another engine's or layout's files) is deleted and made anew once, with a log line. Does
    // not look at the enabled flag. Any thread; waits for a running pass.
    fsops::Status ensure_open();

    // The writer slot, held for as long as the lease lives; empty when the index is not open.
    class WriterLease {
    public:
        explicit operator bool() const { return slot_ != nullptr && *slot_ != nullptr; }
        Writer& operator*() const { return **slot_; }
        Writer* operator->() const { return slot_->get(); }

    private:
        friend class Fulltext;
        WriterLease(std::unique_lock<std::mutex> lock, std::unique_ptr<Writer>* slot)
            : lock_(std::move(lock)), slot_(slot) {}
        std::unique_lock<std::mutex> lock_;
        std::unique_ptr<Writer>* slot_;
    };
    WriterLease writer();

    // Makes the writer's additions and deletions durable and visible, then saves `stamps.json`
    // when `force` is set or 30 seconds have passed since the last save, clears the OCR-dirty
    // flag and calls the notifier. The caller holds the writer's lease. A failed save leaves
    // the committed pages in place and the next commit tries the save again.
    fsops::Status commit(Writer& writer, bool force);

    Status status() const;
    void set_status(const std::function<void(Status&)>& change);

    // Switches full text on or off and answers the new status. Switching off drops the writer
    // (waiting for a running pass), uncommitted pages with it, and deletes `index/` and
    // `stamps.json`; `version` stays. Blocks; never on the main thread.
    fsops::Result<Status> set(bool enabled);
    bool enabled() const { return enabled_.load(); }

    // Asks the worker for a pass; `kicked` tells whether one is asked for.
    void kick();
    bool kicked() const;

    // The best files for the query among the roots (none or empty: all), at most `limit`
    // (none: 50, at most 500), each named by the root that owns it, with its spots. Any
    // worker thread.
    fsops::Result<Found> search(const index::FileIndex& files, std::string_view query,
                                const std::optional<std::vector<std::string>>& roots,
                                std::optional<std::uint64_t> limit);

    // Every stored page of the file at rel in the root, in page order (text before OCR). Any
    // worker thread.
    fsops::Result<std::vector<PageText>> file_text(const index::FileIndex& files, const std::string& root_id,
                                                   const std::string& rel);

    // What the OCR pass knows of each file of the indexing pass, by document key.
    struct OcrFile {
        std::string place, base, rel;
        std::uint64_t mtime = 0;
    };
    using OcrFiles = std::map<std::string, OcrFile>;
    // The OCR pass over the pages the stamps list, with the writer's lease held by the caller:
    // answers the number of pages handled. A kick or switching off ends it after the page in
    // hand; what is left stays listed for the next pass.
    fsops::Result<std::uint64_t> run_ocr(Writer& writer, const OcrFiles& files);

private:
    // The open reader, opening the index first when it is not open; none when it still is not.
    fsops::Result<std::shared_ptr<const Reader>> reader();
    fsops::Status open_locked();
    void discard_files();

    const std::filesystem::path folder_;
    std::mutex writer_lock_;
    std::unique_ptr<Writer> writer_;
    mutable std::mutex reader_lock_;
    std::shared_ptr<const Reader> reader_;
    mutable std::mutex status_lock_;
    Status status_;
    std::mutex notify_lock_;
    std::function<void()> notify_;
    mutable std::mutex kick_lock_;
    std::condition_variable kick_cv_;
    bool kick_ = false;
    std::atomic<bool> enabled_;
    std::unique_ptr<load::Load> load_;
    std::mutex reader_options_lock_;
    std::optional<worker::Reader::Options> reader_options_;
    // A reader child read a PDF (or said the library is missing) since this process looked.
    std::atomic<int> child_pdf_{-1};
};

// The commands files_fulltext_status, files_fulltext_set, files_fulltext_search and
// files_fulltext_text.
std::span<const cmd::Row> commands();

// Fills the index from a JSON file of pages ({"pages": [{place, rel, page?, unit?, ocr?,
// text}]}) and commits: how the desktop tests of the query give the program an index of pages
// without files behind them; the worker is not started then. Only the test harness calls it.
fsops::Status fill_for_tests(Fulltext& service, const std::filesystem::path& pages);

}  // namespace fulltext
