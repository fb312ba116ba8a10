// The parallel walk that reads a place's folders into a new tree (`build_counted`).
#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_map>

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

#include "applog.h"
#include "fsops/beneath.h"
#include "fsops/fd.h"
#include "fsops/paths.h"
#include "index/index.h"
#include "index/build.h"
#include "index/codec.h"
#include "index/pool.h"

namespace drovanta_projects::index {

namespace {

// A growing run of plain values in memory straight from the system: it grows in place or is
// moved by the kernel (no copy, no fresh pages for what it holds) and is given back the moment
// it goes. A build's batches are large and short-lived: in a walk thread's malloc arena they
// would stay with the process after the build, as the free top of an arena that trimming does
// not return.
template <class T>
class MappedRun {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    MappedRun() = default;
    MappedRun(MappedRun&& o) noexcept : p_(o.p_), size_(o.size_), cap_(o.cap_) { o.p_ = nullptr, o.size_ = o.cap_ = 0; }
    MappedRun& operator=(MappedRun&& o) noexcept {
        std::swap(p_, o.p_), std::swap(size_, o.size_), std::swap(cap_, o.cap_);
        return *this;
    }
    ~MappedRun() {
        if (p_) ::munmap(p_, cap_ * sizeof(T));
    }
    std::size_t size() const { return size_; }
    const T* begin() const { return p_; }
    const T* end() const { return p_ + size_; }
    T& back() { return p_[size_ - 1]; }
    void push_back(const T& v) { append(&v, 1); }
    void append(const T* v, std::size_t n) {
        if (size_ + n > cap_) grow(size_ + n);
        std::memcpy(p_ + size_, v, n * sizeof(T));
        size_ += n;
    }

private:
    void grow(std::size_t need) {
        std::size_t cap = std::max<std::size_t>({need, cap_ * 2, (std::size_t{256} << 10) / sizeof(T)});
        void* p = p_ ? ::mremap(p_, cap_ * sizeof(T), cap * sizeof(T), MREMAP_MAYMOVE)
                     : ::mmap(nullptr, cap * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        p_ = static_cast<T*>(p);
        cap_ = cap;
    }
    T* p_ = nullptr;
    std::size_t size_ = 0, cap_ = 0;
};

// What one walk found below its job's folder. Folded names and names as the tree stores them
// (`stored_form`) are kept in one text, made here on the walk workers so that the merge on the
// building thread only copies them; a record's local parent is 0 for the job's folder, else the
// position (from 1) of its parent.
struct Batch {
    struct Rec {
        std::size_t folded_at, stored_at;
        std::uint32_t folded_len;
        std::uint16_t stored_len;
        bool edited;
        std::uint64_t size, mtime, birth;
        std::uint32_t attrs, local_parent;
        std::uint8_t state;
        bool is_dir;
    };
    MappedRun<char> text;
    MappedRun<Rec> recs;
    std::uint64_t names_with[256] = {};  // `Tree::names_with` of the batch's folded names
    std::string_view text_at(std::size_t at, std::size_t n) const { return {text.begin() + at, n}; }
};

struct Job {
    std::uint32_t slot;
    std::string path;  // absolute, as the disk spells it
    std::string rel;   // place-relative, stored names
    bool excluded;
};

std::uint64_t files_in(const std::vector<fsops::Listed>& listing) {
    std::uint64_t n = 0;
    for (const auto& e : listing) n += !e.is_dir;
    return n;
}

std::string child_path(const std::string& dir, const std::string& disk_name) {
    std::string out = dir;
    if (out.empty() || out.back() != '/') out.push_back('/');
    out += disk_name;
    return out;
}

// Where a batch's walk began: a folder of the tree (a job of the frontier), or a folder that
// another batch found (its local index there), whose walk gave it away to an idle worker.
struct Origin {
    std::uint32_t slot = 0;
    std::size_t batch = 0;  // 1 + the giving batch's number, or 0 for a folder of the tree
    std::uint32_t local = 0;
};

// The walks of one build. Each walk goes depth first below one folder; unreadable folders are
// skipped. A walk's stack is shared with the other workers: a worker that finds no job left
// takes the oldest folder waiting on the stack of another walk (the one nearest that walk's
// start, whose subtree is the largest to expect) and walks it as a batch of its own, so that
// one large job does not leave the other workers idle at the end of a build.
//
// A folder is opened in its parent's descriptor, one name looked up instead of the whole path
// again: the parent stays open while folders of its listing wait on the stack, and those
// parents are always the folders on the way down to the one being listed, so no more of them
// are open than the walk is deep (and at most `kHeldFolders`; deeper ones, and folders taken
// over by another worker, open by their path). Every step refuses links as opening by the path
// does.
class Walks {
public:
    Walks(const std::vector<Job>& jobs, const scope::Scope& rules, const fsops::AttributeReader& reader,
          std::atomic<std::uint64_t>& progress)
        : jobs_(jobs), rules_(rules), reader_(reader), progress_(progress) {}

    // One worker: jobs first, then folders given away by other walks, until every walk ended.
    void work() {
        for (;;) {
            if (std::size_t i = claimed_.fetch_add(1); i < jobs_.size()) {
                const Job& job = jobs_[i];
                walk({job.path, job.rel, {}, 0, 0, job.excluded}, {job.slot, 0, 0});
                continue;
            }
            if (std::optional<std::pair<Item, Origin>> given = take()) {
                walk(std::move(given->first), given->second);
                continue;
            }
            if (running_.load() == 0) return;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    struct Result {
        Origin origin;
        Batch batch;
    };
    // The batches in the order they ended, each with its number (`Origin::batch` - 1).
    std::vector<std::pair<std::size_t, Result>> results;

private:
    struct Item {
        std::string path, rel, disk_name;
        std::uint32_t local;
        std::uint32_t parent;  // 1 + its parent's place in `held`, or 0: opened by path
        bool excluded;
    };
    struct Held {
        fsops::Fd fd;
        std::size_t waiting;  // folders of its listing still on the stack
    };
    // What a running walk shares with the other workers.
    struct Running {
        std::mutex lock;
        std::deque<Item> stack;
        std::vector<Held> held;
        std::size_t batch = 0;
    };
    static constexpr std::size_t kHeldFolders = 64;

    // Gives up a place in `held` (under the walk's lock): the descriptor goes once no folder of
    // its listing waits any more.
    static void release(Running& w, std::uint32_t parent) {
        if (parent == 0) return;
        Held& p = w.held[parent - 1];
        if (--p.waiting == 0) p.fd.close();
        while (!w.held.empty() && !w.held.back().fd.valid()) w.held.pop_back();
    }

    std::optional<std::pair<Item, Origin>> take() {
        std::lock_guard g(walks_lock_);
        for (Running* w : walks_) {
            std::lock_guard wg(w->lock);
            // The last folder stays with its walk, which is about to take it.
            if (w->stack.size() < 2) continue;
            Item it = std::move(w->stack.front());
            w->stack.pop_front();
            release(*w, it.parent);
            it.parent = 0;
            Origin from{0, w->batch + 1, it.local};
            it.local = 0;
            running_.fetch_add(1);  // before the giving walk can end: a worker never stops early
            return std::make_pair(std::move(it), from);
        }
        return std::nullopt;
    }

    void walk(Item first, Origin origin) {
        Running w;
        Batch b;
        std::string folded, edit;
        std::vector<Item> found;
        {
            std::lock_guard g(walks_lock_);
            w.batch = batches_++;
            w.stack.push_back(std::move(first));
            walks_.push_back(&w);
            if (origin.batch == 0) running_.fetch_add(1);
        }
        for (;;) {
            Item it;
            fsops::Fd dir;
            {
                std::lock_guard g(w.lock);
                if (w.stack.empty()) break;
                it = std::move(w.stack.back());
                w.stack.pop_back();
                if (it.parent)
                    dir = fsops::Fd(::openat(w.held[it.parent - 1].fd.get(), it.disk_name.c_str(),
                                             O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                release(w, it.parent);
            }
            if (!dir.valid()) {
                auto opened = fsops::open_dir_no_links(it.path);
                if (!opened) continue;
                dir = std::move(*opened);
            }
            auto listing = fsops::list_dir_at(dir.get(), it.path, reader_);
            if (!listing) continue;
            progress_.fetch_add(files_in(*listing), std::memory_order_relaxed);
            found.clear();
            for (auto& e : *listing) {
                Batch::Rec r{};
                fold_into(e.name, folded);
                r.folded_at = b.text.size();
                r.folded_len = static_cast<std::uint32_t>(folded.size());
                b.text.append(folded.data(), folded.size());
                const StoredName stored = stored_form(e.name, folded, edit);
                r.stored_at = b.text.size();
                r.stored_len = static_cast<std::uint16_t>(stored.bytes.size());
                r.edited = stored.edited;
                b.text.append(stored.bytes.data(), stored.bytes.size());
                count_name_bytes(folded, b.names_with);
                r.size = e.size;
                r.mtime = e.mtime_ms;
                r.birth = e.birthtime_ms;
                r.attrs = e.attributes;
                r.local_parent = it.local;
                r.is_dir = e.is_dir;
                if (b.recs.size() >= 0xFFFFFFFFu) {
                    applog::write(applog::Level::panic, "Index zu groß");
                    std::abort();
                }
                b.recs.push_back(r);
                if (!e.is_dir) continue;
                auto local = static_cast<std::uint32_t>(b.recs.size());
                std::string rel = it.rel.empty() ? e.name : it.rel + "/" + e.name;
                auto dec = rules_.dir(rel, e.name, e.attributes, it.excluded);
                b.recs.back().state = !dec.out ? 0 : (dec.enter ? 3 : 1);
                if (dec.enter && !(e.attributes & kRecallOnOpen))
                    found.push_back({child_path(it.path, e.disk_name), std::move(rel), e.disk_name, local, 0, dec.out});
            }
            if (found.empty()) continue;
            std::lock_guard g(w.lock);
            std::uint32_t self = 0;  // this folder's place in `held`
            if (w.held.size() < kHeldFolders) {
                w.held.push_back({std::move(dir), found.size()});
                self = static_cast<std::uint32_t>(w.held.size());
            }
            for (auto& f : found) {
                f.parent = self;
                w.stack.push_back(std::move(f));
            }
        }
        {
            std::lock_guard g(walks_lock_);
            std::erase(walks_, &w);
        }
        {
            std::lock_guard g(results_lock_);
            results.emplace_back(w.batch, Result{origin, std::move(b)});
        }
        running_.fetch_sub(1);
    }

    const std::vector<Job>& jobs_;
    const scope::Scope& rules_;
    const fsops::AttributeReader& reader_;
    std::atomic<std::uint64_t>& progress_;
    std::atomic<std::size_t> claimed_{0};
    std::atomic<std::size_t> running_{0};  // walks begun and not ended, given-away ones included
    std::mutex walks_lock_;
    std::vector<Running*> walks_;
    std::size_t batches_ = 0;
    std::mutex results_lock_;
};

std::optional<std::uint64_t> folder_mtime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return fsops::millis(st.st_mtim);
}

}  // namespace

fsops::Result<Tree> build_counted(const std::string& base, const fsops::AttributeReader& reader, Rules rules,
                                  std::atomic<std::uint64_t>& progress) {
    const unsigned w = build_workers(std::thread::hardware_concurrency());
    Tree tree = Tree::scoped(base, rules);
    // The place folder's own time, taken before it is listed, so that a sweep compares it with
    // the disk like every other folder.
    auto own = folder_mtime(base);

    // Seeding: at most three levels here, until there are 4 jobs per worker.
    std::vector<std::pair<std::uint32_t, std::string>> frontier{{0, base}};
    std::vector<std::pair<std::uint32_t, std::string>> next;
    for (int level = 0;; ++level) {
        next.clear();
        for (const auto& [slot, path] : frontier) {
            auto listing = fsops::list_dir(path, reader);
            if (!listing) {
                if (slot == 0) return listing.error();
                continue;
            }
            progress.fetch_add(files_in(*listing), std::memory_order_relaxed);
            for (const auto& e : *listing) {
                auto d = tree.decide(e, slot);
                std::uint32_t s = tree.add_listed(e, d, slot);
                if (d.descend) next.emplace_back(s, child_path(path, e.disk_name));
            }
        }
        if (level == 2 || next.size() >= 4u * w || next.empty()) break;
        frontier.swap(next);
    }
    if (own) tree.node_mut(0).mtime = *own;

    std::vector<Job> jobs;
    jobs.reserve(next.size());
    for (auto& [slot, path] : next)
        jobs.push_back({slot, std::move(path), tree.rel_from(slot, 0), (tree.node(slot).state & 1) != 0});

    Walks walks(jobs, *tree.scope_rules, reader, progress);
    // The workers drop to the lowest priority; the calling thread walks at its own (a rebuild's
    // is the lowest already) and keeps it afterwards.
    if (!jobs.empty())
        run_scoped(std::min<std::size_t>(w, jobs.size()), [&](std::size_t part) {
            if (part > 0) lower_priority();
            walks.work();
        });
    auto& results = walks.results;

    // The batches are merged in the order they ended, except that a batch that was given a
    // folder of another one follows that one: the folder's slot must be known.
    std::vector<std::size_t> at_result(results.size());
    for (std::size_t i = 0; i < results.size(); ++i) at_result[results[i].first] = i;
    std::vector<std::size_t> order;
    std::vector<std::uint32_t> start(results.size(), 0), parent(results.size(), 0);
    std::vector<bool> placed(results.size(), false);
    std::size_t total = 0, stored_bytes = 0, folded_bytes = 0;
    for (std::size_t next = tree.slots(); order.size() < results.size();) {
        for (std::size_t i = 0; i < results.size(); ++i) {
            const Origin& o = results[i].second.origin;
            if (placed[i] || (o.batch && !placed[at_result[o.batch - 1]])) continue;
            parent[i] = o.batch ? start[at_result[o.batch - 1]] - 1 + o.local : o.slot;
            start[i] = static_cast<std::uint32_t>(next);
            placed[i] = true;
            order.push_back(i);
            const Batch& b = results[i].second.batch;
            next += b.recs.size();
            total += b.recs.size();
            for (const auto& r : b.recs) {
                stored_bytes += r.stored_len;
                folded_bytes += r.folded_len;
            }
        }
    }
    // Each folder's children are counted first, so that its list is made once at its size.
    // The tree has no free slots while it is built: the records take the next slots in order.
    std::vector<std::uint32_t> counts(tree.slots() + total, 0);
    for (std::size_t i : order)
        for (const auto& r : results[i].second.batch.recs) ++counts[r.local_parent == 0 ? parent[i] : start[i] - 1 + r.local_parent];
    const auto folders = static_cast<std::size_t>(std::count_if(counts.begin(), counts.end(), [](std::uint32_t c) { return c != 0; }));
    tree.reserve(total, stored_bytes, folded_bytes, folders);
    for (std::uint32_t s = 0; s < tree.slots(); ++s) tree.reserve_children(s, counts[s]);
    for (std::size_t i : order) {
        const Batch& b = results[i].second.batch;
        const std::uint32_t first = start[i];
        for (const auto& r : b.recs) {
            Fresh f;
            f.folded = b.text_at(r.folded_at, r.folded_len);
            f.size = r.size;
            f.mtime = r.mtime;
            f.birth = r.birth;
            f.attrs = r.attrs;
            f.state = r.state;
            f.is_dir = r.is_dir;
            f.parent = r.local_parent == 0 ? parent[i] : first - 1 + r.local_parent;
            const std::uint32_t s = tree.add_stored(f, {b.text_at(r.stored_at, r.stored_len), r.edited});
            if (s < counts.size()) tree.reserve_children(s, counts[s]);
        }
        tree.add_name_counts(b.names_with);
    }
    std::vector<std::uint32_t>().swap(counts);
    std::vector<std::pair<std::size_t, Walks::Result>>().swap(results);
    tree.sort_all();
    tree.index_names();
    return tree;
}

}  // namespace drovanta_projects::index
