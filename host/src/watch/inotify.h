// The file-change notification facility over inotify: a watch object with its own thread that
// hands every notification (or error) to a handler. A recursive watch follows folders made,
// moved in or removed below the watched folder; a kernel queue overflow is a notification that
// asks for a rescan.
//
// The handler runs on the watch object's thread and must not wait for locks that a caller
// holds while it drops the watch object: dropping joins that thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "fsops/fsops.h"

namespace watch {

// One notification: the absolute paths it names, whether it is an access (open, read, close),
// whether events were lost so that the folder must be read again, and whether the watch itself
// is gone (its folder deleted, moved away or unmounted, or the kernel queue overflowed so that
// folders made meanwhile went unwatched): then it must be made again. `mask` is the raw inotify
// mask, kept for diagnostics.
struct Event {
    std::vector<std::string> paths;
    std::uint32_t mask = 0;
    bool access = false;
    bool rescan = false;
    bool lost = false;
};

// Called with an event, or with nothing for an error of the facility.
using Handler = std::function<void(const Event*)>;

class Notifier {
public:
    // A watch object whose thread delivers to `handler`; fails when the system has no inotify
    // instance or thread to spare.
    static fsops::Result<std::unique_ptr<Notifier>> make(Handler handler);
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // Watches `path` (links followed): every change below it when `recursive`, else changes of
    // its direct entries. Fails when the folder, or (recursively) the system's watch limit,
    // refuses a watch.
    fsops::Status watch(const std::string& path, bool recursive);

private:
    Notifier(int fd, int wake, Handler handler);
    void run();
    fsops::Status add_tree(const std::string& path, bool top);
    void drop_tree(const std::string& path);

    const int fd_;
    const int wake_;
    Handler handler_;
    std::atomic<bool> recursive_{false};
    std::atomic<int> top_wd_{-1};  // the watch of the folder passed to `watch`
    std::mutex lock_;  // the two maps, between `watch` and the thread
    std::unordered_map<int, std::string> paths_;
    std::map<std::string, int> wds_;
    std::thread thread_;
};

}  // namespace watch
