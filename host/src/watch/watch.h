// Folder watching: one recursive inotify watch per place, notifications batched in a quiet
// window, the file index re-reading the folders that changed, "files-changed" to every window,
// and sweeps of the places whose notifications cannot be trusted or that lie on a network file
// system (and of every place not swept lately when a window gains focus).
//
// `watch::Watchers` is a shared service created empty before the window shell starts. Its six
// members each have a mutex; where several are held the order is `watches`, `parents`,
// `health`; no lock of it is held while the file index is called, an event is emitted or a
// place is handed to the sweeper. Threads (started by `start`): a ticker (every 15 s), the batch
// thread and the sweeper; each watch object delivers on a thread of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "lib/json.h"

#include "fsops/links.h"
#include "index/index.h"
#include "places.h"
#include "watch/inotify.h"

namespace watch {

namespace index = drovanta_projects::index;
using Clock = std::chrono::steady_clock;

// One changed folder below a root: "/"-separated, empty for the root's own folder; none when
// anything in the root may have changed.
struct Change {
    std::string root_id;
    std::optional<std::string> rel;
    bool operator==(const Change&) const = default;
};
void to_json(cmd::Json& j, const Change& c);

// A message to the batch thread. `lost`: the place's watch is gone (its folder deleted, moved or
// unmounted, or events dropped); it is made again and the place read again, as for a rescan.
struct Msg {
    enum class Kind { path, rescan, tick, focus, lost };
    Kind kind;
    std::string text;  // the absolute path, or the place id of a rescan or a lost watch
};

// One raw notification as a watch delivered it, kept for diagnostics.
struct RawEvent {
    Clock::time_point at;
    std::string place;  // the place id
    std::uint32_t mask = 0;
    std::string path;   // the first path it names, if any
};

// The most recent raw notifications of every watch, oldest first; older ones fall out.
class EventRing {
public:
    static constexpr std::size_t kSize = 256;
    void add(RawEvent e);
    std::vector<RawEvent> recent() const;

private:
    mutable std::mutex lock_;
    std::vector<RawEvent> ring_;
    std::size_t next_ = 0;
};

struct Health {
    std::optional<Clock::time_point> watched_at, swept_at, retry_at;
    bool network = false;
    bool failed = false;
};

// An unbounded first-in-first-out channel with many senders; closing it ends the receiver.
template <class T>
class Channel {
public:
    bool send(T v) {
        {
            std::lock_guard g(lock_);
            if (closed_) return false;
            items_.push_back(std::move(v));
        }
        cv_.notify_one();
        return true;
    }
    // The next item; nothing when the channel is closed (or, with a deadline, when it passed:
    // `timed_out` tells which).
    std::optional<T> recv(std::optional<Clock::time_point> until = std::nullopt, bool* timed_out = nullptr) {
        std::unique_lock g(lock_);
        auto ready = [&] { return closed_ || !items_.empty(); };
        if (until) {
            if (!cv_.wait_until(g, *until, ready)) {
                if (timed_out) *timed_out = true;
                return std::nullopt;
            }
        } else {
            cv_.wait(g, ready);
        }
        if (items_.empty()) return std::nullopt;
        T v = std::move(items_.front());
        items_.pop_front();
        return v;
    }
    void close() {
        {
            std::lock_guard g(lock_);
            closed_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable cv_;
    std::deque<T> items_;
    bool closed_ = false;
};

// Where the batch thread and the sweeper find the file index (the registered service by
// default); nothing means there is none yet.
using IndexSource = std::function<std::shared_ptr<index::FileIndex>()>;

class Watchers {
public:
    struct Timing {
        Clock::duration tick = std::chrono::seconds(15);
        Clock::duration quiet = std::chrono::milliseconds(300);
        // A batch is processed at the latest this long after its first message, or when it
        // holds `most` messages, however busy the disk: a file written more often than the
        // quiet window must not hold back every other update.
        Clock::duration longest = std::chrono::seconds(2);
        std::size_t most = 100000;
        Clock::duration retry = std::chrono::seconds(300);
    };

    Watchers();
    explicit Watchers(Timing timing);
    // Ends the threads and drops every watch (the program never does; tests do).
    ~Watchers();
    Watchers(const Watchers&) = delete;
    Watchers& operator=(const Watchers&) = delete;

    // Creates the channels and starts the ticker, the batch thread and the sweeper. Answers
    // "failed to spawn thread" when a thread cannot be started (start-up then ends).
    std::optional<std::string> start(IndexSource source = {});
    // Installs a layout: prunes health records and watches, then makes the missing watches.
    void set(places::Shared layout);
    // A window gained focus: places not swept for a while are swept.
    void focus();
    // False while the place's watch is marked failed; else whether it has a recursive watch.
    bool watching(const std::string& place_id) const;
    // Makes the missing watches; answers the places whose ancestor watch it dropped because
    // their folder exists now. The folders are walked with no lock of the service held.
    std::vector<std::string> revalidate();
    // The most recent raw notifications, oldest first (diagnostics).
    std::vector<RawEvent> recent_events() const { return ring_->recent(); }

    places::Shared layout() const;
    std::optional<Health> health(const std::string& place_id) const;

    // The sweep decision after a batch: queues the flood places and every place that is due.
    void queue_sweeps(const std::vector<std::string>& flood, bool focus);
    // One sweep of a place (the sweeper's body for one place id).
    void sweep(const std::string& place_id);
    // Handles one closed batch (the batch thread's body for one batch).
    void handle(const std::vector<Msg>& batch);

private:
    struct Watched {
        std::string path;
        std::unique_ptr<Notifier> watch;
    };
    std::shared_ptr<index::FileIndex> find_index() const;
    // Drops the watches of places whose watch was lost; the next revalidation makes them again.
    void drop_lost(const std::set<std::string>& places);
    void batch_loop_on(const std::shared_ptr<Channel<Msg>>& chan);
    void sweep_loop();
    void ticker_loop_on(const std::shared_ptr<Channel<Msg>>& chan);
    void emit(const std::vector<Change>& changes) const;

    const Timing timing_;
    IndexSource source_;

    mutable std::mutex layout_lock_;
    places::Shared layout_;
    mutable std::mutex watches_lock_;
    std::map<std::string, Watched> watches_;
    mutable std::mutex parents_lock_;
    std::map<std::string, Watched> parents_;
    mutable std::mutex health_lock_;
    std::map<std::string, Health> health_;
    mutable std::mutex queued_lock_;
    std::set<std::string> queued_;
    mutable std::mutex sender_lock_;
    std::shared_ptr<Channel<Msg>> sender_;
    // Serialises revalidations, which make watches with none of the locks above held.
    std::mutex revalidate_lock_;
    const std::shared_ptr<EventRing> ring_ = std::make_shared<EventRing>();

    std::shared_ptr<Channel<std::string>> sweeps_;
    std::mutex stop_lock_;
    std::condition_variable stop_cv_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// What one batch came to.
struct Processed {
    std::vector<Change> changes;
    std::vector<std::string> flood;  // places with 1000 notifications or more
    bool tick = false;
    bool focus = false;
};

// Places the batch's paths, has the index re-read the changed folders (or rebuild a place) and
// answers the changes per root.
Processed process(const std::vector<Msg>& batch, const places::Layout& layout, index::FileIndex& index);

// The place holding an absolute path and the path below it; nothing for junk names and paths
// outside every place.
std::optional<std::pair<const places::Place*, std::string>> locate(std::string_view path,
                                                                  const std::vector<places::Place>& places);

// Changed place-relative folders as changes of the place's roots.
std::vector<Change> changes_for_dirs(const places::Layout& layout, std::string_view place_id,
                                     const std::vector<std::string>& dirs);

// The folder's time now when it differs from the stamp; nothing when it is the same or cannot
// be read.
std::optional<std::uint64_t> sweep_check(const std::string& place_path, const std::string& rel, std::uint64_t stamp);

// Whether the path lies on a network file system, by the mount table (given as text).
bool is_network(const std::string& path);
bool is_network_in(std::string_view mountinfo, std::string_view path);

// The watchers as the file operations reach them (`fsops::WatchLink`).
std::shared_ptr<fsops::WatchLink> link(std::shared_ptr<Watchers> watchers);

}  // namespace watch
