// The OCR pass at the end of an indexing pass: scanned PDF pages and image files, newest files
// first, recognised on two threads of which the load policy lets one work; the texts become OCR
// documents of their files.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <thread>

#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "applog.h"
#include "fulltext/fulltext.h"
#include "index/build.h"
#include "lib/text.h"
#include "ocr/ocr.h"
#include "tokenize/tokenize.h"

namespace fulltext {
namespace {

using Clock = std::chrono::steady_clock;

// Upper bound on OCR threads; each thread compares its index with policy.ocr_threads to see
// whether it may work now.
constexpr unsigned kOcrThreads = 2;
constexpr auto kPauseStep = std::chrono::seconds(5);
constexpr auto kCommitEvery = std::chrono::seconds(10);
// A page that fails in passing is left listed after its first and second failure and given up on
// the third.
constexpr unsigned kTransientPasses = 3;

// One page to recognise. Page 0 stands for a whole image file; a scanned PDF page carries its own
// number.
struct Job {
    std::string key, place, rel, path;
    std::uint32_t page = 0;
};

// The outcome of one job: text is set on success, transient on a passing failure, and neither on a
// lasting failure, which takes the page off the list without a document.
struct Result {
    Job job;
    std::optional<std::string> text;
    std::optional<std::string> transient;  // a passing failure: the page stays listed
};

// Hand-over from the OCR threads to the collecting loop. The running count starts at the full
// thread number, so the loop cannot see zero before the threads have started.
struct Results {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<Result> items;
    unsigned running = kOcrThreads;
};

}  // namespace

// Queues the pages still listed in the stamps, lets the OCR threads work them off and collects the
// texts on the calling thread. Only the calling thread touches w, whose lease sync_with holds; the
// OCR threads just push results. Returns how many pages were settled, with or without text.
fsops::Result<std::uint64_t> Fulltext::run_ocr(Writer& w, const OcrFiles& files) {
    struct Entry {
        bool whole;
        std::uint64_t mtime;
        Job job;
    };
    std::vector<Entry> order;
    // A stamp whose file is not in the map gives no jobs, as there is no path to read it from.
    for (const auto& [key, stamp] : w.stamps()) {
        auto it = files.find(key);
        if (it == files.end()) continue;
        const auto& f = it->second;
        for (auto page : stamp.ocr_pages)
            order.push_back({page == 0, f.mtime,
                             Job{key, f.place, f.rel, (std::filesystem::path(f.base) / f.rel).string(), page}});
    }
    // PDF pages go before whole images, then newer files before older, then lower pages first.
    // Page 9 of time 700, page 3 of time 500, page 2 of time 500 and an image of time 900 run as
    // 9, 2, 3, image.
    std::stable_sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) {
        if (a.whole != b.whole) return !a.whole;
        if (a.mtime != b.mtime) return a.mtime > b.mtime;
        return a.job.page < b.job.page;
    });
    std::mutex queue_lock;
    std::deque<Job> queue;
    for (auto& e : order) queue.push_back(std::move(e.job));
    std::atomic<bool> stop{false};
    auto results = std::make_shared<Results>();
    std::optional<worker::Reader::Options> options;
    {
        std::lock_guard g(reader_options_lock_);
        options = reader_options_;
    }

    // Takes queue_lock itself, so it must not be called while that lock is held.
    const auto empty_queue = [&] {
        std::lock_guard g(queue_lock);
        return queue.empty();
    };
    // The body of one OCR thread. It refers to locals of run_ocr, so every path out of run_ocr has
    // to join the threads first.
    const auto ocr_thread = [&, results](unsigned i) {
        drovanta_projects::index::name_thread(fmt::format("drovanta-ocr-{}", i));
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
        worker::Reader reader(options ? *options : worker::Reader::Options{});
        while (!stop) {
            // A new kick ends the OCR early so that changed files are read first. Jobs left in the
            // queue are still in their stamps, and a later pass queues them again.
            if (!enabled() || kicked() || empty_queue()) break;
            const auto policy = load_->policy();
            if (i == 0)
                set_status([&](Status& s) {
                    if (policy.pause) s.paused = std::string(load::pause_name(*policy.pause));
                    else s.paused.reset();
                });
            if (policy.pause || i >= policy.ocr_threads) {
                const auto until = Clock::now() + kPauseStep;
                // Waiting in steps of 100 ms lets stop take effect quickly. A thread beyond the
                // allowed number also leaves once the queue is empty, so it does not hold up the
                // end of the pass.
                while (Clock::now() < until && !stop && !(i >= policy.ocr_threads && empty_queue()))
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            Job job;
            {
                std::lock_guard g(queue_lock);
                // The other thread may have taken the last job since the check at the top of the
                // loop.
                if (queue.empty()) break;
                job = std::move(queue.front());
                queue.pop_front();
            }
            Result r{job, std::nullopt, std::nullopt};
            auto got = job.page == 0 ? ocr::imp::run(job.path) : reader.ocr_pdf(job.path, job.page);
            if (got) r.text = job.page == 0 ? tokenize::join_ocr_numbers(*got) : *got;
            else if (worker::transient(got.error().text)) r.transient = got.error().text;
            {
                std::lock_guard g(results->lock);
                results->items.push_back(std::move(r));
            }
            results->ready.notify_one();
        }
        {
            // Each way out of the loop above leads here. Without this count and the notify after
            // it, the collecting loop would wait forever.
            std::lock_guard g(results->lock);
            --results->running;
        }
        results->ready.notify_one();
    };

    std::vector<std::thread> threads;
    for (unsigned i = 0; i < kOcrThreads; ++i) {
        try {
            threads.emplace_back(ocr_thread, i);
        } catch (const std::system_error&) {
            // A thread that could not start is counted out here; with none started, the loop below
            // ends at once and the pages stay listed.
            std::lock_guard g(results->lock);
            --results->running;
        }
    }
    const auto finish = [&] {
        for (auto& t : threads) t.join();
    };

    std::uint64_t handled = 0;
    auto last_commit = Clock::now();
    while (true) {
        std::unique_lock g(results->lock);
        // Results are drained before the running count matters, so what the last thread pushed
        // before ending is still stored.
        results->ready.wait(g, [&] { return !results->items.empty() || results->running == 0; });
        if (results->items.empty()) break;
        Result r = std::move(results->items.front());
        results->items.pop_front();
        g.unlock();

        auto it = w.stamps().find(r.job.key);
        if (it == w.stamps().end()) continue;
        // Page 4 of a file counts its failures under the key followed by #4, apart from the plain
        // key under which sync_with counts failed reads.
        const std::string retry_key = fmt::format("{}#{}", r.job.key, r.job.page);
        if (r.transient) {
            if (++w.transient_failures[retry_key] < kTransientPasses) continue;
            applog::warn(fmt::format("[volltext] Texterkennung nach {} Versuchen aufgegeben ({}): {} S. {}",
                                     kTransientPasses, *r.transient, r.job.rel, r.job.page));
        }
        w.transient_failures.erase(retry_key);
        std::erase(it->second.ocr_pages, r.job.page);
        // A page without text has already left the list, so a blank scan is not recognised again
        // in each pass.
        if (r.text && !text::trim(*r.text).empty()) {
            // Code 1 is what unit_name in search.cpp turns into "page".
            const std::uint64_t unit = it->second.unit_page ? 1 : 0;
            if (auto st = w.add_pages(r.job.place, r.job.rel, {Page{*r.text, r.job.page}}, unit, 1); !st) {
                stop = true;
                finish();
                return st.error();
            }
        }
        ++handled;
        w.ocr_dirty = true;
        set_status([](Status& s) {
            // set() can zero the counter while a pass is running, so it is checked before it is
            // lowered.
            if (s.ocr_pending > 0) --s.ocr_pending;
        });
        if (Clock::now() - last_commit > kCommitEvery) {
            if (auto st = commit(w, false); !st) {
                stop = true;
                finish();
                return st.error();
            }
            last_commit = Clock::now();
        }
        // The loop goes on after this until the threads have ended and their last results are
        // taken.
        if (!enabled()) stop = true;
    }
    finish();
    // Once full text is off, set() discards the index, so a last commit would be wasted.
    if (w.ocr_dirty && enabled())
        if (auto st = commit(w, true); !st) return st.error();
    return handled;
}

}  // namespace fulltext
