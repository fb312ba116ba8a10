// The load probe that background indexing and OCR ask before working: pause while the computer
// runs on battery power, or while other processes keep the processor busy.
//
// The probe reads /proc/stat, /proc/self/stat (and the stat files of this process's own running
// children) and /sys/class/power_supply; the roots of /proc and /sys are given at construction,
// so tests point them at trees of their own. A decision is kept for 2 seconds, so asking before
// every file costs nothing.
//
// Threads: any; `policy` holds the probe's lock while it reads the files, so concurrent callers
// wait and then share the fresh decision.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/types.h>

namespace load {

enum class Pause { battery, fullscreen, busy };
// "battery", "fullscreen" or "busy": the full-text status's `paused`.
std::string_view pause_name(Pause p);

struct Policy {
    unsigned ocr_threads = 1;
    std::optional<Pause> pause;
};

namespace probe {

// One processor sample in clock ticks since boot: busy (all but idle and I/O wait), total, and
// the time of this process and of its own children (reader children, tesseract).
struct Cpu {
    std::uint64_t busy = 0;
    std::uint64_t total = 0;
    std::uint64_t own = 0;
};

// `proc` is the /proc root. Nothing when a file cannot be read.
std::optional<Cpu> cpu(const std::filesystem::path& proc);
// `sys` is the /sys root: true when a "Mains" supply exists and none is online.
bool on_battery(const std::filesystem::path& sys);

// utime + stime of a stat line, plus cutime + cstime when `children` is set; fields after the
// last ")" so that a command name holding ") " is read right. Nothing without a ")".
std::optional<std::uint64_t> stat_ticks(std::string_view line, bool children);

}  // namespace probe

// The children this process has running whose processor time counts as its own in the busy
// test: a reader child or a tesseract run is tracked from its start until it is reaped (after
// that its time is in this process's cutime and cstime).
void track_child(pid_t pid);
void untrack_child(pid_t pid);

class Load {
public:
    explicit Load(std::filesystem::path proc = "/proc", std::filesystem::path sys = "/sys");
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

    Policy policy();

private:
    struct Decision {
        std::chrono::steady_clock::time_point at;
        Policy policy;
        probe::Cpu sample;
    };
    const std::filesystem::path proc_, sys_;
    std::mutex lock_;
    std::optional<Decision> last_;
};

}  // namespace load
