// The watchers service: watches and their upkeep, the three threads, the sweep decision and
// the sweep of one place.
#include "watch/watch.h"

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>

#include <fmt/format.h>

#include "applog.h"
#include "fsops/paths.h"
#include "lib/events.h"
#include "lib/services.h"

namespace watch {

namespace {

// Follows links; a path that cannot be examined counts as no folder.
bool is_dir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whole seconds, cut off rather than rounded: 119.9 s gives 119 and does not yet meet a limit of
// 120.
std::int64_t age_s(Clock::time_point now, Clock::time_point then) {
    return std::chrono::duration_cast<std::chrono::seconds>(now - then).count();
}

// Wall-clock time, because `sweep` compares it with folder modification times; a clock set before
// 1970 gives 0.
std::uint64_t wall_ms() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// An unknown processor count is taken as 4, and the result is kept between 2 and 8: one processor
// gives 2, sixteen give 8.
unsigned sweep_workers() {
    unsigned n = std::thread::hardware_concurrency();
    if (n == 0) n = 4;
    return std::clamp(n, 2u, 8u);
}

}  // namespace

// A null "rel" tells the receiver that the whole root changed, while an empty string names the
// root's top folder.
void to_json(cmd::Json& j, const Change& c) {
    j = cmd::Json::object();
    j["rootId"] = c.root_id;
    j["rel"] = c.rel ? cmd::Json(*c.rel) : cmd::Json(nullptr);
}

Watchers::Watchers() : Watchers(Timing{}) {}

// Starts with an empty layout, so `layout()` has something to return before the first `set`.
Watchers::Watchers(Timing timing) : timing_(timing), layout_(std::make_shared<const places::Layout>()) {}

// All three loops must be told to stop before the joins: the ticker through the condition
// variable, the batch and sweep loops through their closed channels. Notification handlers may
// still run at this point; they own a reference to the channel and the ring, so these outlive the
// members here.
Watchers::~Watchers() {
    {
        std::lock_guard g(stop_lock_);
        stopping_ = true;
    }
    stop_cv_.notify_all();
    {
        std::lock_guard g(sender_lock_);
        if (sender_) sender_->close();
    }
    if (sweeps_) sweeps_->close();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    // The watch objects end their threads as the maps go.
}

// Asked anew each time, because the index may not exist yet; callers have to handle null.
std::shared_ptr<index::FileIndex> Watchers::find_index() const { return source_ ? source_() : nullptr; }

// Answers nothing on success, else the error text. The source and both channels are set before the
// first thread starts, since the loops use them at once. If a later thread cannot be started, the
// earlier ones keep running until the destructor joins them.
std::optional<std::string> Watchers::start(IndexSource source) {
    source_ = source ? std::move(source) : IndexSource([] { return services::find<index::FileIndex>(); });
    auto chan = std::make_shared<Channel<Msg>>();
    {
        std::lock_guard g(sender_lock_);
        sender_ = chan;
    }
    sweeps_ = std::make_shared<Channel<std::string>>();
    try {
        threads_.emplace_back([this, chan] { ticker_loop_on(chan); });
        threads_.emplace_back([this] { sweep_loop(); });
        threads_.emplace_back([this, chan] { batch_loop_on(chan); });
    } catch (const std::system_error&) {
        return std::string("failed to spawn thread");
    }
    return std::nullopt;
}

void Watchers::ticker_loop_on(const std::shared_ptr<Channel<Msg>>& chan) {
    for (;;) {
        {
            std::unique_lock g(stop_lock_);
            // True means stopping; running into the timeout is the normal case and leads to the
            // next tick.
            if (stop_cv_.wait_for(g, timing_.tick, [this] { return stopping_; })) return;
        }
        if (!chan->send({Msg::Kind::tick, {}})) return;
    }
}

void Watchers::sweep_loop() {
    auto sweeps = sweeps_;
    while (auto place = sweeps->recv()) sweep(*place);
}

// Collects messages until none has come for `quiet`, until `longest` has passed since the first,
// or until `most` are gathered. Were quiet 1 s and longest 5 s, messages every half second would
// keep a batch open for 5 s and no longer, so steady activity cannot hold back its own report.
void Watchers::batch_loop_on(const std::shared_ptr<Channel<Msg>>& chan) {
    for (;;) {
        auto first = chan->recv();
        if (!first) return;
        std::vector<Msg> batch{std::move(*first)};
        const auto opened = Clock::now();
        for (;;) {
            auto until = std::min(Clock::now() + timing_.quiet, opened + timing_.longest);
            bool timed_out = false;
            auto m = chan->recv(until, &timed_out);
            if (!m) {
                if (timed_out) break;
                return;  // closed: the batch is dropped
            }
            batch.push_back(std::move(*m));
            if (batch.size() >= timing_.most) break;
        }
        handle(batch);
    }
}

// Works off one batch in a fixed order: lost watches are replaced, the paths processed, returned
// places revived on a tick, then sweeps queued and all changes sent as one event. It uses a single
// layout throughout, even if `set` replaces it meanwhile.
void Watchers::handle(const std::vector<Msg>& batch) {
    auto index = find_index();
    places::Shared layout = this->layout();
    // The places whose folder comes back get their roots reported whole and are read again.
    auto revive = [&](Processed& r, const std::set<std::string>& skip) {
        for (const auto& place : revalidate()) {
            if (skip.count(place)) continue;
            if (index) index->refresh_place(place, std::nullopt);
            for (const auto& [root, prefix] : layout->roles_in(place)) r.changes.push_back({std::string(root), std::nullopt});
        }
    };
    // A lost watch is made again before its place is read again, so that nothing made
    // meanwhile goes unseen; the batch then treats the place as one to rescan.
    std::set<std::string> lost;
    for (const auto& m : batch)
        if (m.kind == Msg::Kind::lost) lost.insert(m.text);
    Processed r;
    if (!lost.empty()) {
        drop_lost(lost);
        // Calls `revalidate`, which makes the dropped watches again. The lost places are skipped
        // here because `process` reads them whole and reports their roots.
        revive(r, lost);
    }
    Processed p;
    if (index) {
        p = process(batch, *layout, *index);
    } else {
        // Without an index the path messages are dropped, but ticks and focus still count, so
        // watches are kept up and sweeps queued.
        for (const auto& m : batch) {
            p.tick |= m.kind == Msg::Kind::tick;
            p.focus |= m.kind == Msg::Kind::focus;
        }
    }
    p.changes.insert(p.changes.begin(), r.changes.begin(), r.changes.end());
    // Ticks are what retries failed watches and notices folders that came back; the watch above a
    // missing place sends one too.
    if (p.tick) revive(p, {});
    queue_sweeps(p.flood, p.focus);
    emit(p.changes);
}

void Watchers::emit(const std::vector<Change>& changes) const {
    if (changes.empty()) return;
    cmd::Json payload = cmd::Json::array();
    for (const auto& c : changes) payload.push_back(c);
    events::emit(events::files_changed, payload);
}

// Hands out a shared pointer, so a caller can go on reading its layout without the lock after
// `set` has put another in place.
places::Shared Watchers::layout() const {
    std::lock_guard g(layout_lock_);
    return layout_;
}

std::optional<Health> Watchers::health(const std::string& place_id) const {
    std::lock_guard g(health_lock_);
    auto it = health_.find(place_id);
    if (it == health_.end()) return std::nullopt;
    return it->second;
}

// Takes over a new layout: state of places that are gone is discarded, watches whose place is gone
// or has another path are dropped, and `revalidate` makes the ones now lacking. A null layout
// counts as an empty one.
void Watchers::set(places::Shared layout) {
    if (!layout) layout = std::make_shared<const places::Layout>();
    {
        std::lock_guard g(layout_lock_);
        layout_ = layout;
    }
    auto find = [&](const std::string& id) -> const places::Place* {
        for (const auto& p : layout->places)
            if (p.id == id) return &p;
        return nullptr;
    };
    {
        std::lock_guard g(health_lock_);
        std::erase_if(health_, [&](const auto& kv) { return !find(kv.first); });
        // Places already known keep their health record, with its retry and sweep times.
        for (const auto& p : layout->places)
            if (!health_.count(p.id)) health_[p.id].network = is_network(p.path);
    }
    {
        std::lock_guard w(watches_lock_);
        std::lock_guard a(parents_lock_);
        std::erase_if(watches_, [&](const auto& kv) {
            const places::Place* p = find(kv.first);
            return !p || !fsops::same_path(kv.second.path, p->path);
        });
        // A place needs the watch on a folder above it just while it has no watch of its own.
        std::erase_if(parents_, [&](const auto& kv) { return !find(kv.first) || watches_.count(kv.first); });
    }
    (void)revalidate();
}

// The pointer is copied under the lock and used outside it; before `start` there is no channel and
// the call does nothing.
void Watchers::focus() {
    std::shared_ptr<Channel<Msg>> chan;
    {
        std::lock_guard g(sender_lock_);
        chan = sender_;
    }
    if (chan) chan->send({Msg::Kind::focus, {}});
}

// False as well for a place marked as failed, even if a watch object exists for it.
bool Watchers::watching(const std::string& place_id) const {
    {
        std::lock_guard g(health_lock_);
        auto it = health_.find(place_id);
        if (it != health_.end() && it->second.failed) return false;
    }
    std::lock_guard g(watches_lock_);
    return watches_.count(place_id) > 0;
}

// Makes the watches that are missing: on a place's folder if it exists, else on the nearest
// existing folder above it, to notice its return. The slow parts, asking the disk and walking
// trees, run without the state locks, so the findings are checked against the current layout
// before they are stored. Returns the places whose folder had been missing and is there again; the
// caller has to have them read.
std::vector<std::string> Watchers::revalidate() {
    std::shared_ptr<Channel<Msg>> chan;
    {
        std::lock_guard g(sender_lock_);
        chan = sender_;
    }
    // Before `start` there is no channel for handlers to send to, so a layout set earlier gets its
    // watches on a later call, such as the first tick's.
    if (!chan) return {};
    // One run at a time: the batch thread, the sweep thread and a caller of `set` may all arrive
    // here, and two runs would build the same watches twice.
    std::lock_guard serial(revalidate_lock_);
    places::Shared layout = this->layout();

    // Which places lack a watch; then the disk is asked, with no lock held.
    struct Want {
        std::string id, path;
        bool exists = false;
        std::string ancestor;  // the nearest existing folder above a missing place folder
    };
    std::vector<Want> wants;
    {
        std::lock_guard w(watches_lock_);
        for (const auto& place : layout->places)
            if (!watches_.count(place.id)) wants.push_back({place.id, place.path, false, {}});
    }
    for (auto& want : wants) {
        want.exists = is_dir(want.path);
        if (want.exists) continue;
        std::filesystem::path up = std::filesystem::path(want.path).parent_path();
        // Climbs until a folder exists: for "/mnt/disk/data" with nothing mounted this may end at
        // "/mnt". The root is its own parent and a relative path ends empty; both stop the climb.
        for (;;) {
            if (is_dir(up.string())) {
                want.ancestor = up.string();
                break;
            }
            if (up == up.parent_path() || up.empty()) break;
            up = up.parent_path();
        }
    }

    std::vector<std::string> revived;
    std::vector<const Want*> recursive, above;
    std::vector<std::unique_ptr<Notifier>> dropped;  // released once no lock is held
    {
        std::lock_guard a(parents_lock_);
        std::lock_guard h(health_lock_);
        const auto now = Clock::now();
        for (const auto& want : wants) {
            Health& health = health_[want.id];
            if (want.exists) {
                // A watch above the place shows that its folder was missing before, so its
                // presence now is a return.
                if (auto it = parents_.find(want.id); it != parents_.end()) {
                    dropped.push_back(std::move(it->second.watch));
                    parents_.erase(it);
                    revived.push_back(want.id);
                }
                // After a failure the place waits until `retry_at`, so that a large tree is not
                // walked in vain on every tick.
                if (health.retry_at && now < *health.retry_at) continue;
                recursive.push_back(&want);
                continue;
            }
            if (want.ancestor.empty()) continue;
            auto it = parents_.find(want.id);
            // Already watched from the same folder, so that watch stays. If a nearer folder has
            // appeared since, the watch moves there.
            if (it != parents_.end() && it->second.path == want.ancestor) continue;
            above.push_back(&want);
        }
    }

    // Making a recursive watch walks the whole folder tree: no lock is held meanwhile.
    auto ring = ring_;
    std::vector<std::pair<const Want*, std::unique_ptr<Notifier>>> made, made_above;
    std::vector<const Want*> failed;
    for (const Want* want : recursive) {
        std::string id = want->id;
        // Captures the channel, the ring and the id, not `this`. The handler therefore takes none
        // of this object's locks, and a watch can be dropped, which joins its thread, while such a
        // lock is held.
        auto notifier = Notifier::make([chan, ring, id](const Event* e) {
            if (e) ring->add({Clock::now(), id, e->mask, e->paths.empty() ? std::string() : e->paths.front()});
            if (!e || e->lost) {
                if (e && !e->paths.empty())
                    applog::info(fmt::format("[ablage] Überwachung verloren: {} (inotify 0x{:x}); sie wird neu eingerichtet",
                                             e->paths.front(), e->mask));
                // An error without an event leaves the watch in place and asks for a re-read; a
                // lost watch has to be made again as well.
                chan->send({e ? Msg::Kind::lost : Msg::Kind::rescan, id});
                return;
            }
            if (e->rescan) {
                chan->send({Msg::Kind::rescan, id});
                return;
            }
            if (e->access) return;
            for (const auto& p : e->paths) chan->send({Msg::Kind::path, p});
        });
        if (notifier && (*notifier)->watch(want->path, true))
            made.emplace_back(want, std::move(*notifier));
        else
            failed.push_back(want);
    }
    for (const Want* want : above) {
        std::string id = want->id;
        // What changed above the place does not matter: any event prompts a tick, and `revalidate`
        // then looks whether the folder is there. If the watched folder itself went, the lost
        // message goes first so that `drop_lost` clears this watch before a new one is sought.
        auto notifier = Notifier::make([chan, ring, id](const Event* e) {
            if (!e || e->access) return;
            ring->add({Clock::now(), id, e->mask, e->paths.empty() ? std::string() : e->paths.front()});
            if (e->lost) chan->send({Msg::Kind::lost, id});
            chan->send({Msg::Kind::tick, {}});
        });
        if (notifier && (*notifier)->watch(want->ancestor, false)) made_above.emplace_back(want, std::move(*notifier));
    }

    {
        // `set` may have replaced the layout during the walk, so a result counts just if the place
        // still exists with the same path.
        places::Shared current = this->layout();
        auto still = [&](const Want& want) {
            for (const auto& p : current->places)
                if (p.id == want.id) return fsops::same_path(p.path, want.path);
            return false;
        };
        // Where these locks are held together, the order is watches, parents, health; taking them
        // in another order could deadlock.
        std::lock_guard w(watches_lock_);
        std::lock_guard a(parents_lock_);
        std::lock_guard h(health_lock_);
        const auto now = Clock::now();
        for (auto& [want, notifier] : made) {
            if (!still(*want) || watches_.count(want->id)) {
                dropped.push_back(std::move(notifier));
                continue;
            }
            watches_[want->id] = Watched{want->path, std::move(notifier)};
            Health& health = health_[want->id];
            // For network places `queue_sweeps` counts the 120 s before a sweep from here.
            health.watched_at = now;
            health.retry_at.reset();
        }
        for (const Want* want : failed) {
            if (!still(*want)) continue;
            Health& health = health_[want->id];
            // Marks the place for regular sweeps, which stand in for the missing notifications.
            health.failed = true;
            health.retry_at = now + timing_.retry;
        }
        for (auto& [want, notifier] : made_above) {
            if (!still(*want) || watches_.count(want->id)) {
                dropped.push_back(std::move(notifier));
                continue;
            }
            auto& slot = parents_[want->id];
            // Moved out first, since overwriting the slot would destroy the old watch, and so join
            // its thread, with three locks held.
            if (slot.watch) dropped.push_back(std::move(slot.watch));
            slot = Watched{want->ancestor, std::move(notifier)};
        }
    }
    return revived;
}

// `dropped` is declared before the guards, so it is destroyed after they release their locks.
// Moving it below them would join the threads with both locks held.
void Watchers::drop_lost(const std::set<std::string>& places) {
    std::vector<std::unique_ptr<Notifier>> dropped;  // joined once no lock is held
    std::lock_guard w(watches_lock_);
    std::lock_guard a(parents_lock_);
    for (const auto& id : places) {
        if (auto it = watches_.find(id); it != watches_.end()) {
            dropped.push_back(std::move(it->second.watch));
            watches_.erase(it);
        }
        if (auto it = parents_.find(id); it != parents_.end()) {
            dropped.push_back(std::move(it->second.watch));
            parents_.erase(it);
        }
    }
}

// Grows to `kSize` entries, then overwrites the oldest. `next_` stays 0 until the ring is full and
// from then on points at the oldest entry.
void EventRing::add(RawEvent e) {
    std::lock_guard g(lock_);
    if (ring_.size() < kSize) {
        ring_.push_back(std::move(e));
        return;
    }
    ring_[next_] = std::move(e);
    next_ = (next_ + 1) % kSize;
}

// Oldest first. With room for 4, adding 1 to 5 leaves 5, 2, 3, 4 and `next_` at 1; joining the
// part from there to the end with the part before it gives 2, 3, 4, 5.
std::vector<RawEvent> EventRing::recent() const {
    std::lock_guard g(lock_);
    std::vector<RawEvent> out(ring_.begin() + static_cast<std::ptrdiff_t>(next_), ring_.end());
    out.insert(out.end(), ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(next_));
    return out;
}

// Picks the places whose folder times are to be compared with the index, and hands them to the
// sweep thread. Flooded places go in without regard to when they were last swept.
void Watchers::queue_sweeps(const std::vector<std::string>& flood, bool focus) {
    if (!sweeps_) return;
    const auto now = Clock::now();
    std::vector<std::string> candidates = flood;
    {
        std::lock_guard g(health_lock_);
        for (const auto& [id, h] : health_) {
            // A failed place is due every 180 s; a network place once its watch is 120 s old, then
            // every 1800 s; on focus, a place not swept for 120 s. A place not swept yet meets the
            // time condition at once.
            bool due = (h.failed && (!h.swept_at || age_s(now, *h.swept_at) >= 180)) ||
                       (h.network && h.watched_at && age_s(now, *h.watched_at) >= 120 &&
                        (!h.swept_at || age_s(now, *h.swept_at) >= 1800)) ||
                       (focus && (!h.swept_at || age_s(now, *h.swept_at) >= 120));
            if (due) candidates.push_back(id);
        }
    }
    for (const auto& c : candidates) {
        {
            std::lock_guard g(queued_lock_);
            // A place stays in `queued_` until its sweep is done, so one that is waiting or
            // running, or listed twice among the candidates, is not sent again.
            if (!queued_.insert(c).second) continue;
        }
        {
            std::lock_guard g(health_lock_);
            // Stamped on queueing, so the intervals above already run while the place waits its
            // turn.
            health_[c].swept_at = now;
        }
        sweeps_->send(c);
    }
}

// Finds folders whose time on disk differs from the index, has them read again and reports them.
// Folders that changed a while ago without the index knowing are taken as a sign that the watch
// misses events, and it is replaced.
void Watchers::sweep(const std::string& place_id) {
    auto index = find_index();
    std::vector<std::pair<std::string, std::uint64_t>> changed;
    if (auto stamps = index ? index->dir_stamps(place_id) : std::nullopt) {
        const auto& dirs = stamps->dirs;
        const unsigned n = sweep_workers();
        // Rounded up: 10 folders for 4 workers give pieces of 3, so 4 pieces with the last holding
        // 1. Without folders there are no pieces and no threads.
        const std::size_t chunk = std::max<std::size_t>(1, (dirs.size() + n - 1) / n);
        std::vector<std::vector<std::pair<std::string, std::uint64_t>>> found((dirs.size() + chunk - 1) / chunk);
        // Each piece writes to its own slot of `found`, so the workers need no lock.
        auto piece = [&](std::size_t i) {
            for (std::size_t k = i * chunk; k < std::min(dirs.size(), (i + 1) * chunk); ++k)
                if (auto t = sweep_check(stamps->base, dirs[k].first, dirs[k].second)) found[i].emplace_back(dirs[k].first, *t);
        };
        std::vector<std::thread> workers;
        std::size_t started = 0;
        for (; started < found.size(); ++started) {
            try {
                workers.emplace_back(piece, started);
            } catch (const std::system_error&) {
                break;  // the rest is compared here
            }
        }
        // Pieces that got no thread are compared here, while the started ones run.
        for (std::size_t i = started; i < found.size(); ++i) piece(i);
        for (auto& t : workers) t.join();
        for (auto& f : found) changed.insert(changed.end(), f.begin(), f.end());
    }
    const std::uint64_t now_ms = wall_ms();
    std::size_t missed = 0;
    // Changes from the last 10 s do not count, since their notifications may still be on the way.
    // The first comparison keeps a time in the future from wrapping round in the unsigned
    // subtraction.
    for (const auto& [rel, t] : changed)
        if (now_ms > t && now_ms - t > 10000) ++missed;
    std::vector<std::string> dirs;
    for (const auto& [rel, t] : changed) dirs.push_back(rel);
    if (!changed.empty()) {
        // `changed` can hold entries just when there was an index to ask, so the pointer is valid
        // here.
        index->refresh_place(place_id, dirs);
        index->set_dir_mtimes(place_id, changed);
    }
    {
        std::lock_guard g(health_lock_);
        health_[place_id].swept_at = Clock::now();
    }
    {
        std::lock_guard g(queued_lock_);
        // Released after the index was updated, so a new sweep of this place does not start from
        // outdated times.
        queued_.erase(place_id);
    }
    if (changed.empty()) return;
    if (missed > 0) {
        {
            std::lock_guard g(health_lock_);
            health_[place_id].failed = true;
        }
        {
            std::lock_guard g(watches_lock_);
            // `revalidate` makes watches for places that have none, so the old one must go first.
            watches_.erase(place_id);
        }
        (void)revalidate();
    }
    emit(changes_for_dirs(*layout(), place_id, dirs));
}

namespace {
// Lets the file operations side pass on a new layout while knowing just the `WatchLink` interface;
// the link shares ownership, so the watchers live at least as long as it does.
class Link : public fsops::WatchLink {
public:
    explicit Link(std::shared_ptr<Watchers> w) : w_(std::move(w)) {}
    void set(const places::Shared& layout) override { w_->set(layout); }

private:
    std::shared_ptr<Watchers> w_;
};
}  // namespace

std::shared_ptr<fsops::WatchLink> link(std::shared_ptr<Watchers> watchers) {
    return std::make_shared<Link>(std::move(watchers));
}

}  // namespace watch
