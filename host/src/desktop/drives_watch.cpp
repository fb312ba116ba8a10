/*
 * Runs one detached endless thread that compares raw table text and builds the drive list only
 * after a difference.
 */
#include "desktop/drives.h"

#include <thread>

#include <pthread.h>

#include "fsops/mounts.h"

// The thread "laufwerke": reads the mount table every interval and reports a changed drive list.

namespace drives {

namespace fs = std::filesystem;

bool start_watching(fs::path table, std::chrono::milliseconds interval,
                    std::function<void(const std::vector<Drive>&)> on_change) {
    try {
        // The thread outlives this call, so it owns its copies; on_change runs on it, not on the
        // caller's thread.
        std::thread([table = std::move(table), interval, on_change = std::move(on_change)] {
            ::pthread_setname_np(::pthread_self(), "laufwerke");
            std::string previous = fsops::mounts::read_table(table.c_str());
            for (;;) {
                std::this_thread::sleep_for(interval);
                std::string now = fsops::mounts::read_table(table.c_str());
                if (now == previous) continue;
                // Reads the table afresh. If it changed again since the comparison, the next round
                // differs from the stored text and reports once more.
                on_change(list_from(fsops::mounts::read_table(table.c_str())));
                previous = std::move(now);
            }
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool start(std::function<void(const std::vector<Drive>&)> on_change) {
    return start_watching("/proc/self/mountinfo", std::chrono::seconds(2), std::move(on_change));
}

}  // namespace drives
