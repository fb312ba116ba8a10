/*
 * Spreads numbered parts of work over threads in two ways. The shared pool keeps a queue of jobs,
 * and helpers and the calling thread claim part numbers from a job's atomic counter until none is
 * left; the caller then waits for the parts others still run and takes the job off the queue. The
 * scoped way starts a thread for each part but the first and joins them all before it returns.
 */
#include "index/pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "index/build.h"

namespace drovanta_projects::index {

namespace {

// One call of `run_parts`: parts are claimed by number until none is left.
struct Job {
    // Points at the caller's function, which lives only until run returns. A helper that still
    // holds the job after that claims a number past the end and so never follows the pointer.
    const std::function<void(std::size_t)>* part;
    std::size_t parts;
    std::atomic<std::size_t> next{0};
    std::size_t done = 0;  // guarded by `lock`
    std::mutex lock;
    std::condition_variable finished;

    // Runs parts until none is left to claim; answers whether this call ran the last one.
    void work() {
        // Counted locally and added once under the lock, so the mutex is not taken for each part.
        std::size_t ran = 0;
        for (std::size_t i; (i = next.fetch_add(1)) < parts; ++ran) (*part)(i);
        if (ran == 0) return;
        std::lock_guard g(lock);
        done += ran;
        if (done == parts) finished.notify_all();
    }
};

class Pool {
public:
    static Pool& shared() {
        static Pool* pool = new Pool();  // never destroyed: its threads live as long as the process
        return *pool;
    }

    void run(std::size_t parts, const std::function<void(std::size_t)>& part) {
        auto job = std::make_shared<Job>();
        job->part = &part;
        job->parts = parts;
        {
            std::lock_guard g(lock_);
            jobs_.push_back(job);
        }
        wake_.notify_all();
        job->work();
        {
            std::unique_lock g(job->lock);
            // Waits for finished parts, not claimed ones: the last number may be taken while
            // another thread is still running it.
            job->finished.wait(g, [&] { return job->done == job->parts; });
        }
        std::lock_guard g(lock_);
        std::erase(jobs_, job);
    }

private:
    Pool() {
        const unsigned n = search_threads();
        // Starts at 1 because the calling thread is one of the workers: 8 workers mean 7 helpers.
        for (unsigned i = 1; i < n; ++i) {
            try {
                std::thread([this] { loop(); }).detach();
            } catch (const std::system_error&) {
                break;  // fewer helpers: the callers do more themselves
            }
        }
    }

    void loop() {
        name_thread("drovanta-search");
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock g(lock_);
                wake_.wait(g, [&] {
                    return std::any_of(jobs_.begin(), jobs_.end(), [](const auto& j) { return j->next.load() < j->parts; });
                });
                for (const auto& j : jobs_)
                    if (j->next.load() < j->parts) {
                        job = j;
                        break;
                    }
            }
            job->work();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> jobs_;
};

}  // namespace

unsigned search_threads() {
    unsigned t = std::thread::hardware_concurrency();
    if (t == 0) return 4;
    return std::min(t, 8u);
}

void start_search_pool() { (void)Pool::shared(); }

// If a thread cannot be started, the caller runs its part and all later ones. With 4 parts and a
// failure at part 3, the caller runs 0 and 3 and then joins the threads of 1 and 2.
void run_scoped(std::size_t parts, const std::function<void(std::size_t)>& part) {
    std::vector<std::thread> threads;
    std::size_t i = 1;
    for (; i < parts; ++i) {
        try {
            threads.emplace_back(part, i);
        } catch (const std::system_error&) {
            break;  // the rest runs here
        }
    }
    if (parts > 0) part(0);
    for (; i < parts; ++i) part(i);
    for (auto& t : threads) t.join();
}

void run_parts(std::size_t parts, const std::function<void(std::size_t)>& part) {
    if (parts == 0) return;
    // A single part gains nothing from the queue and runs directly, without waking a helper.
    if (parts == 1) {
        part(0);
        return;
    }
    Pool::shared().run(parts, part);
}

}  // namespace drovanta_projects::index
