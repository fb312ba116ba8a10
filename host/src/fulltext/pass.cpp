// The indexing pass and the worker thread that runs it after each kick.
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "applog.h"
#include "extract/extract.h"
#include "fulltext/fulltext.h"
#include "index/build.h"
#include "index/index.h"
#include "ocr/ocr.h"
#include "pdf/pdf.h"
#include "watch/watch.h"

namespace fulltext {
namespace {

using Clock = std::chrono::steady_clock;

// A commit comes after 500 stored files or when more than 10 seconds have passed since the last
// one, whichever is first; the time is looked at only after a file is stored.
constexpr std::size_t kBatchFiles = 500;
constexpr auto kBatchTime = std::chrono::seconds(10);
constexpr auto kPauseStep = std::chrono::seconds(5);
constexpr auto kDebounce = std::chrono::seconds(2);
// Passes in a row with a passing failure after which a file is stored as empty.
constexpr unsigned kTransientPasses = 3;

// On Linux the nice value belongs to the thread, so passing the thread id slows only the calling
// thread and not the rest of the process.
void lowest_priority() { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19); }

// Counts pages and not files: an image file, listed as page 0, adds one, and a PDF with three
// scanned pages adds three.
std::uint64_t ocr_total(const Stamps& stamps) {
    std::uint64_t n = 0;
    for (const auto& [key, st] : stamps) n += st.ocr_pages.size();
    return n;
}

}  // namespace

void Fulltext::set_reader_options(worker::Reader::Options options) {
    std::lock_guard g(reader_options_lock_);
    reader_options_ = std::move(options);
}

// Brings the index in line with the file list: reads new and changed files, removes those no
// longer listed, then runs OCR if asked. Returns the number of files stored or removed plus the
// OCR pages settled, or 0 if full text was switched off meanwhile. The caller must not hold
// writer_lock_, as both ensure_open and the lease take it.
fsops::Result<std::uint64_t> Fulltext::sync_with(const index::FileIndex& files, bool throttle, bool ocr) {
    if (auto st = ensure_open(); !st) return st.error();
    {
        std::lock_guard r(reader_lock_);
        if (!reader_) return std::uint64_t{0};
    }
    // The lease keeps writer_lock_ for the whole pass, which is why set(false) has to wait for the
    // pass to end.
    auto lease = writer();
    if (!lease) return std::uint64_t{0};
    Writer& w = *lease;
    const bool pdf_here = pdf::pdfium();
    set_status([&](Status& s) {
        s.running = true;
        s.pdf = pdf_here || child_pdf_.load() == 1;
    });

    const auto list = files.local_files(extract::wanted);
    // Size and time must both equal the stamp; a file without a stamp counts as changed.
    const auto up_to_date = [&](const index::LocalFile& f, const std::string& key) {
        auto it = w.stamps().find(key);
        return it != w.stamps().end() && it->second.size == f.size && it->second.mtime == f.mtime;
    };
    std::uint64_t pending = 0;
    for (const auto& f : list)
        if (!up_to_date(f, document_key(f.place, f.rel))) ++pending;
    set_status([&](Status& s) { s.pending = pending; });

    // The network check is made once per base folder and not once per file.
    std::unordered_map<std::string, bool> network;
    for (const auto& f : list)
        if (!network.count(f.base)) network.emplace(f.base, watch::is_network(f.base));

    // Made at the first PDF or drawing and then shared by the rest of the pass.
    std::optional<worker::Reader> reader;
    std::unordered_set<std::string> seen;
    seen.reserve(list.size());
    std::uint64_t changed = 0, since_commit = 0;
    auto last_commit = Clock::now();

    for (const auto& f : list) {
        const std::string key = document_key(f.place, f.rel);
        // Marked before anything can skip the file, because the sweep below deletes every key not
        // in this set. A file that merely failed to be read must keep its old pages.
        seen.insert(key);
        if (up_to_date(f, key)) continue;
        if (!enabled()) return changed;
        if (throttle) {
            // Asks the load policy again every 5 seconds until it allows work or full text is
            // switched off.
            while (true) {
                const auto pause = load_->policy().pause;
                set_status([&](Status& s) {
                    if (pause) s.paused = std::string(load::pause_name(*pause));
                    else s.paused.reset();
                });
                if (!pause || !enabled()) break;
                std::this_thread::sleep_for(kPauseStep);
            }
        }
        const std::string path = (std::filesystem::path(f.base) / f.rel).string();
        const auto slash = f.rel.rfind('/');
        const std::string name = slash == std::string::npos ? f.rel : f.rel.substr(slash + 1);

        extract::Result<extract::Extracted> got = extract::Extracted{};
        if (extract::kind_of(name) == extract::Kind::Pdf) {
            if (!reader) {
                std::lock_guard g(reader_options_lock_);
                reader.emplace(reader_options_ ? *reader_options_ : worker::Reader::Options{});
            }
            got = reader->pdf(path);
            // Remembers whether the child can read PDFs, for the status of later passes. Other
            // errors say nothing about that and leave the value alone.
            if (got) child_pdf_ = 1;
            else if (got.error().text == extract::kPdfMissing) child_pdf_ = 0;
        } else if (extract::kind_of(name) == extract::Kind::Dwg) {
            // A drawing is an untrusted file like a PDF: its texts come from the child.
            if (!reader) {
                std::lock_guard g(reader_options_lock_);
                reader.emplace(reader_options_ ? *reader_options_ : worker::Reader::Options{});
            }
            auto texts = reader->dwg_texts(path, "en");
            if (texts) {
                extract::Extracted one;
                // The texts of a drawing become a single page without a number.
                one.pages.push_back(extract::Page{std::move(*texts), std::nullopt});
                one.unit = extract::Unit::none;
                got = std::move(one);
            } else {
                got = texts.error();
            }
        } else {
            got = extract::extract(path, name);
        }
        if (!got) {
            const auto& err = got.error().text;
            // The reader for the kind is not there yet: read it once it is.
            if (err == extract::kPdfMissing) continue;
            if (worker::transient(err)) {
                // Skipping leaves the old stamp and pages untouched, so the next pass finds the
                // file changed and tries again. With a limit of 3, the counts 1 and 2 skip, and 3
                // falls through to storing it empty.
                if (++w.transient_failures[key] < kTransientPasses) continue;
                applog::warn(fmt::format("[volltext] Datei nach {} Versuchen leer gespeichert ({}): {}",
                                         kTransientPasses, err, f.rel));
            }
            // A file that cannot be read is stored without pages but with a stamp, so it is not
            // tried again until its size or time changes.
            got = extract::Extracted{};
        }
        w.transient_failures.erase(key);
        // The old pages have to go first, since add_pages only adds and the file would otherwise
        // be found twice.
        if (auto st = w.delete_key(key); !st) return st.error();
        const auto unit = got->unit ? static_cast<std::uint64_t>(*got->unit) : 0;
        std::vector<Page> pages;
        pages.reserve(got->pages.size());
        // A missing number is stored as 0, which page_number in search.cpp turns back into none.
        for (auto& p : got->pages) pages.push_back(Page{std::move(p.text), p.number.value_or(0)});
        if (auto st = w.add_pages(f.place, f.rel, pages, unit); !st) return st.error();
        Stamp stamp{f.size, f.mtime, {}, got->unit == extract::Unit::page};
        // The list {0} asks run_ocr to recognise the file as a whole; otherwise it names the PDF
        // pages to recognise.
        if (got->ocr_whole) stamp.ocr_pages = {0};
        else stamp.ocr_pages = got->ocr_pages;
        // Set only after the pages were added, so an error before this point leaves the file due
        // for another read.
        w.stamps()[key] = std::move(stamp);
        if (pending > 0) --pending;
        ++since_commit;
        if (since_commit >= kBatchFiles || Clock::now() - last_commit > kBatchTime) {
            if (auto st = commit(w, false); !st) return st.error();
            const auto documents = w.stamps().size();
            set_status([&](Status& s) {
                s.documents = documents;
                s.pending = pending;
            });
            since_commit = 0;
            last_commit = Clock::now();
        }
        if (throttle)
            std::this_thread::sleep_for(std::chrono::milliseconds(network[f.base] ? 20 : 1));
        ++changed;
    }

    // Removes files that are no longer listed. The pages go before the stamp, because the stamp is
    // the only record by which this sweep finds them.
    for (auto it = w.stamps().begin(); it != w.stamps().end();) {
        if (seen.count(it->first)) {
            ++it;
            continue;
        }
        if (auto st = w.delete_key(it->first); !st) return st.error();
        w.transient_failures.erase(it->first);
        it = w.stamps().erase(it);
        ++changed;
    }
    // Forced, so that the stamps are written now and not left to the 30 second rule. A pass
    // without changes commits nothing and notifies nobody.
    if (changed > 0)
        if (auto st = commit(w, true); !st) return st.error();
    const auto documents = w.stamps().size();
    const auto waiting = ocr_total(w.stamps());
    set_status([&](Status& s) {
        s.pending = 0;
        s.documents = documents;
        s.ocr_pending = waiting;
    });
    const bool ocr_available = !status().ocr_missing;
    if (ocr && waiting > 0 && ocr_available) {
        OcrFiles map;
        // Stamps carry no paths, so run_ocr gets place, base, rel and time from the same file
        // list.
        for (const auto& f : list) map[document_key(f.place, f.rel)] = OcrFile{f.place, f.base, f.rel, f.mtime};
        auto handled = run_ocr(w, map);
        if (!handled) return handled.error();
        changed += *handled;
    }
    return changed;
}

// Starts the worker and returns at once. The thread is detached, never leaves its loop and uses
// this, so the service has to live as long as the process works with it; the file index is kept
// alive by the captured shared pointer.
void Fulltext::start(std::shared_ptr<index::FileIndex> files) {
    try {
        std::thread([this, files] {
            drovanta_projects::index::name_thread("drovanta-fulltext");
            lowest_priority();
            // OCR is looked for once, at thread start; sync_with runs no OCR while ocr_missing is
            // set.
            auto langs = ocr::imp::langs();
            const bool pdf_here = pdf::pdfium();
            set_status([&](Status& s) {
                if (langs) s.ocr_missing.reset();
                else s.ocr_missing = langs.error().text;
                s.pdf = pdf_here;
            });
            while (true) {
                {
                    std::unique_lock g(kick_lock_);
                    kick_cv_.wait(g, [&] { return kick_; });
                    // Cleared before the pass, so a kick that arrives during the delay or the pass
                    // is kept and brings another pass. Several kicks before this point become one.
                    kick_ = false;
                }
                std::this_thread::sleep_for(kDebounce);
                if (!enabled()) continue;
                auto result = sync_with(*files, true, true);
                set_status([&](Status& s) {
                    // A good pass clears the error of an earlier one; running and paused are reset
                    // either way, as sync_with can return from many places.
                    if (result) s.error.reset();
                    else s.error = result.error().text;
                    s.running = false;
                    s.paused.reset();
                });
            }
        }).detach();
    } catch (const std::system_error& e) {
        applog::warn(fmt::format("[volltext] Arbeitsthread nicht gestartet: {}", e.what()));
    }
}

}  // namespace fulltext
