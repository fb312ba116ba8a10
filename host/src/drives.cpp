/*
 * Turns the kernel's mount table into a list of drives, ejects removable ones and reports changes.
 * The table's text goes through parse_mountinfo to list_from, which picks the mounts to list and
 * adds kind, label, volume id and size from /sys, /dev/disk and statvfs. An eject checks its path
 * against such a list before it runs udisksctl or gio through a Runner. A detached thread compares
 * the table at intervals and hands a new list to its callback. There is no shared drive state:
 * each of these paths reads the table for itself.
 */
#include "drives.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <future>
#include <memory>
#include <set>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "applog.h"
#include "fsops/fd.h"
#include "fsops/fsops.h"
#include "i18n.h"
#include "lib/command.h"
#include "lib/host_app.h"
#include "lib/text.h"

extern char** environ;

namespace drives {

namespace fs = std::filesystem;

namespace {

// Types are compared whole, so each variant needs its own entry: "nfs" does not cover "nfs4". A
// type in neither list, such as tmpfs, is listed only when it is mounted at "/".
constexpr std::string_view kNetworkTypes[] = {
    "cifs", "smb3", "smbfs", "nfs", "nfs4", "9p", "afpfs", "davfs", "fuse.sshfs", "fuse.davfs2", "fuse.rclone",
};
constexpr std::string_view kDiskTypes[] = {
    "ext2", "ext3", "ext4", "xfs", "btrfs", "zfs", "bcachefs", "f2fs", "vfat", "exfat", "ntfs", "ntfs3",
    "fuseblk", "hfsplus", "apfs", "udf", "iso9660",
};

// An external program gets this long before it counts as hung; an unmount that waits for a
// slow stick to write back its cache can take a while, but never this long.
constexpr std::chrono::seconds kProgramLimit{60};

bool one_of(std::string_view value, std::span<const std::string_view> set) {
    for (auto s : set)
        if (s == value) return true;
    return false;
}
bool is_network(std::string_view type) { return one_of(type, kNetworkTypes); }
bool is_disk(std::string_view type) { return one_of(type, kDiskTypes); }

// An unreadable table gives empty text, which parses to an empty drive list instead of an error.
std::string read_table(const fs::path& path) {
    auto bytes = fsops::read_file(path);
    if (!bytes) return {};
    return std::string(fsops::as_chars(*bytes));
}

// Resolves symbolic links, so that two paths to one device compare equal; nothing when the path
// does not exist or cannot be resolved.
std::optional<std::string> canonical_text(const fs::path& p) {
    std::error_code ec;
    auto c = fs::canonical(p, ec);
    if (ec) return std::nullopt;
    return c.native();
}

std::string not_a_drive() { return i18n::tr("Kein Laufwerk.", "Not a drive."); }

}  // namespace

std::string_view kind_name(Kind kind) {
    switch (kind) {
    case Kind::removable: return "removable";
    case Kind::network: return "network";
    case Kind::optical: return "optical";
    // Leaves the switch for the final return, so the function also has an answer for a value
    // outside the enumeration.
    case Kind::fixed: break;
    }
    return "fixed";
}

void to_json(nlohmann::json& j, const Drive& d) {
    j = nlohmann::json::object();
    j["path"] = d.path;
    j["label"] = d.label;
    j["kind"] = kind_name(d.kind);
    j["system"] = d.system;
    j["volume"] = d.volume;
    j["fs"] = d.fs;
    // Both fields are left out when the size is unknown, so a reader must tell a missing size from
    // a size of 0.
    if (d.space) {
        j["total"] = d.space->first;
        j["free"] = d.space->second;
    }
}

// Undoes the octal escapes of the mount table: "\040" is 0*64 + 4*8 + 0 = 32, a blank. The first
// digit may be at most 3, which keeps the result within a byte (3*64 + 7*8 + 7 = 255). Anything
// else after a backslash stays as it is.
std::string unescape(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && text.size() - i >= 4 && text[i + 1] >= '0' && text[i + 1] <= '3' &&
            text[i + 2] >= '0' && text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
            bytes.push_back(static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
            i += 3;
            continue;
        }
        bytes.push_back(text[i]);
    }
    // The UTF-8 repair runs once over the finished bytes, because one character can span several
    // escapes: "\303\274" is a single "ü".
    return fsops::utf8_lossy(bytes);
}

// Takes mount point, type and source from each line. In "36 35 8:17 / /media/usb rw shared:1 -
// vfat /dev/sdb1 rw" these are "/media/usb", "vfat" and "/dev/sdb1". Lines without the separator
// or without a fifth field are skipped.
std::vector<Mount> parse_mountinfo(std::string_view text) {
    std::vector<Mount> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);

        // The number of optional fields before the separator varies, so type and source can only
        // be counted from behind it.
        std::size_t sep = line.find(" - ");
        if (sep == std::string_view::npos) continue;
        std::string_view before = line.substr(0, sep), after = line.substr(sep + 3);

        // The fifth field, splitting at single blanks (empty fields count).
        std::string_view field;
        std::size_t start = 0, index = 0;
        bool found = false;
        while (true) {
            std::size_t blank = before.find(' ', start);
            std::string_view piece = before.substr(start, blank == std::string_view::npos ? std::string_view::npos
                                                                                         : blank - start);
            if (++index == 5) {
                field = piece;
                found = true;
                break;
            }
            if (blank == std::string_view::npos) break;
            start = blank + 1;
        }
        if (!found) continue;

        Mount m;
        m.mount_point = unescape(field);
        std::size_t blank = after.find(' ');
        m.fs_type = std::string(after.substr(0, blank));
        if (blank != std::string_view::npos) {
            std::string_view rest = after.substr(blank + 1);
            m.source = unescape(rest.substr(0, rest.find(' ')));
        }
        out.push_back(std::move(m));
    }
    return out;
}

// Total and available bytes. Block counts are in units of f_frsize, so 1,000,000 blocks of 4096
// give 4,096,000,000 bytes; f_bavail leaves out the blocks reserved for the superuser.
std::optional<std::pair<std::uint64_t, std::uint64_t>> space(const std::string& path) {
    // c_str() would end at an embedded zero byte and ask about a different, shorter path.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
    return std::pair<std::uint64_t, std::uint64_t>{std::uint64_t(st.f_frsize) * st.f_blocks,
                                                   std::uint64_t(st.f_frsize) * st.f_bavail};
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> space_bounded(const std::string& path) {
    using Answer = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
    // The thread and this function share the promise, so a late answer still has a place to go
    // after the wait was given up. The future of a promise, unlike that of std::async, does not
    // block when it is destroyed.
    auto slot = std::make_shared<std::promise<Answer>>();
    auto answer = slot->get_future();
    try {
        // A share that does not answer keeps its thread until statvfs returns; the listing
        // does not wait for it.
        std::thread([slot, path] { slot->set_value(space(path)); }).detach();
    } catch (const std::system_error&) {
        return std::nullopt;  // no thread for the query: the drive is listed without its size
    }
    // The limit applies per call, and list_from asks one share after the other: three silent
    // shares delay a listing by about 4.5 seconds.
    if (answer.wait_for(std::chrono::milliseconds(1500)) != std::future_status::ready) return std::nullopt;
    return answer.get();
}

// Finds the name under which a folder of links, such as /dev/disk/by-label, points at the device.
// Link and device are both resolved before they are compared, so a source that is itself a link
// matches too. The first match wins.
std::optional<std::string> by_link(const fs::path& folder, const std::string& device) {
    auto target = canonical_text(device);
    if (!target) return std::nullopt;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return std::nullopt;
    for (; it != end; it.increment(ec)) {
        if (ec) return std::nullopt;
        auto resolved = canonical_text(it->path());
        if (!resolved || *resolved != *target) continue;
        std::string name = fsops::utf8_lossy(it->path().filename().native());
        std::string spaced;
        for (std::size_t i = 0; i < name.size(); ++i) {
            // Link names write a blank as "\x20", which unescape does not know, so it is replaced
            // here first: "MY\x20STICK" becomes "MY STICK". Near the end of the name compare sees
            // fewer than four characters and simply does not match.
            if (name.compare(i, 4, "\\x20") == 0) {
                spaced.push_back(' ');
                i += 3;
            } else {
                spaced.push_back(name[i]);
            }
        }
        return unescape(spaced);
    }
    return std::nullopt;
}

// Asks sysfs for the removable flag of the whole disk. Any step that fails counts as not
// removable.
bool removable(const std::string& device) {
    auto dev = canonical_text(device);
    if (!dev) return false;
    auto sys = canonical_text(fs::path("/sys/class/block") / fs::path(*dev).filename());
    if (!sys) return false;
    fs::path disk = *sys;
    std::error_code ec;
    // The flag belongs to the disk, not to its partitions. A partition's resolved folder lies
    // inside that of its disk, as in ".../block/sdb/sdb1", so one step up leads to "sdb".
    if (fs::exists(disk / "partition", ec)) disk = disk.parent_path();
    auto flag = fsops::read_file(disk / "removable");
    return flag && text::trim(fsops::as_chars(*flag)) == "1";
}

// Decides which mounts count as drives, in table order. The root is listed, local disks only below
// the usual mount folders, and network shares anywhere but under /proc and /sys.
std::vector<Drive> list_from(std::string_view mountinfo) {
    std::vector<Drive> out;
    std::set<std::string> seen;
    // Lists a local source once, at its first eligible mount, so further mounts of the same device
    // do not show up as more drives. Network shares bypass this and may repeat.
    auto first_of_source = [&](const Mount& m) { return seen.insert(m.source).second; };
    for (const Mount& m : parse_mountinfo(mountinfo)) {
        const std::string& mp = m.mount_point;
        const bool net = is_network(m.fs_type);
        bool listed = false;
        if (mp == "/") {
            listed = net || first_of_source(m);
        } else if (mp.starts_with("/media/") || mp.starts_with("/run/media/") || mp.starts_with("/mnt/")) {
            // The type is tested before first_of_source is called, because that call records the
            // source; a mount that is not listed must not use it up.
            if (is_disk(m.fs_type)) listed = first_of_source(m);
            else listed = net;
        } else {
            listed = net && !mp.starts_with("/proc") && !mp.starts_with("/sys");
        }
        if (!listed) continue;

        Drive d;
        d.path = mp;
        d.fs = m.fs_type;
        d.system = mp == "/";
        // The order matters: a disc below /media would also meet the removable test, so optical is
        // decided first. A mount that meets none of the tests keeps the default kind of Drive.
        if (net) {
            d.kind = Kind::network;
        } else if (m.fs_type == "udf" || m.fs_type == "iso9660") {
            d.kind = Kind::optical;
        } else if (mp.starts_with("/media/") || mp.starts_with("/run/media/") || removable(m.source)) {
            d.kind = Kind::removable;
        }
        if (net) {
            d.label = m.source;
            // The prefixes "net:" and "dev:" mark ids made from the source; a local disk with a
            // known UUID uses that alone, which does not change when the device gets another name.
            d.volume = "net:" + m.source;
            d.space = space_bounded(mp);
        } else {
            auto uuid = by_link("/dev/disk/by-uuid", m.source);
            d.volume = uuid ? *uuid : "dev:" + m.source;
            if (auto label = by_link("/dev/disk/by-label", m.source)) {
                d.label = *label;
            } else if (mp != "/") {
                // Without a file system label the last part of the mount point serves:
                // "/media/user/STICK" gives "STICK". The root gets no such substitute.
                auto slash = mp.rfind('/');
                d.label = mp.substr(slash + 1);
            }
            d.space = space(mp);
        }
        out.push_back(std::move(d));
    }
    return out;
}

std::vector<Drive> list() { return list_from(read_table("/proc/self/mountinfo")); }

// Runs a program found through PATH, without input and with its standard output discarded. Its
// error output is collected and becomes the message of a failed Outcome; on success it is dropped.
Outcome run_program(const std::string& program, const std::vector<std::string>& args,
                    std::chrono::milliseconds limit) {
    int pipe_fds[2];
    // Close-on-exec keeps both pipe ends out of the new program; the copy made as descriptor 2
    // does not inherit the flag and stays open there.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {false, fsops::last_os_error().text};
    fsops::Fd read_end(pipe_fds[0]), write_end(pipe_fds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), 2);

    // argv holds pointers into these strings, so the vector must be complete before the pointers
    // are taken and must live until the spawn has returned.
    std::vector<std::string> owned{program};
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy has to go before the loop below: while it is open, the read end would
    // never report the end of the output.
    write_end.close();
    // posix_spawnp returns its error number directly, so rc is used here and not errno.
    if (rc != 0) return {false, fsops::os_error(rc).text};

    std::string err;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool timed_out = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{read_end.get(), POLLIN, 0};
        // Waits at most a second at a time; a timeout leads back to the deadline check at the top
        // of the loop.
        int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) continue;
        char buf[4096];
        ssize_t got = ::read(read_end.get(), buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // the program closed its error output: it is ending
        // Past 64 KiB the text is thrown away but still read, since a full pipe would block the
        // program in its next write.
        if (err.size() < 65536) err.append(buf, static_cast<std::size_t>(got));
    }
    // The child has not been waited for yet, so its process number cannot have passed to another
    // process. The waitpid below then collects it and leaves no zombie.
    if (timed_out) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out)
        return {false, i18n::english() ? fmt::format("{} did not answer in time.", program)
                                       : fmt::format("{} hat nicht rechtzeitig geantwortet.", program)};
    // A program ended by a signal counts as failed, just like one with a non-zero exit code.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {true, {}};
    return {false, std::string(text::trim(fsops::utf8_lossy(err)))};
}

// Returns nothing on success, otherwise the reason: the fixed word "busy" when a tool's message
// contains it, or else a message. Running the tools through the Runner and taking the table as
// text keeps the decisions here independent of real devices.
std::optional<std::string> eject_with(const std::string& path, std::string_view mountinfo, const Runner& run) {
    // Only what the drive list offers as ejectable reaches udisksctl: a fixed disk such as the
    // one at /home, the system disk or a network share is refused before anything runs.
    bool ejectable = false;
    for (const Drive& d : list_from(mountinfo))
        if (d.path == path) ejectable = d.kind == Kind::removable || d.kind == Kind::optical;
    if (!ejectable) return not_a_drive();
    std::string source;
    for (const Mount& m : parse_mountinfo(mountinfo)) {
        if (m.mount_point == path) {
            source = m.source;
            break;
        }
    }

    // udisksctl is given the block device, while gio further down is given the mount point; that
    // is why the source is looked up first.
    Outcome unmount = run("udisksctl", {"unmount", "-b", source});
    if (unmount.ok) {
        run("udisksctl", {"power-off", "-b", source});  // a stick that cannot power off is still ejected
        return std::nullopt;
    }
    if (unmount.error.find("busy") != std::string::npos) return std::string("busy");
    // Reached when udisksctl failed for a reason other than a busy drive, for example because it
    // is not installed. If gio fails as well, its message is the one returned.
    Outcome gio = run("gio", {"mount", "-e", path});
    if (gio.ok) return std::nullopt;
    if (gio.error.find("busy") != std::string::npos) return std::string("busy");
    return gio.error;
}

// Ejects with the live mount table. The programs run on the blocking pool, but the caller waits
// for each answer, so unmount is over before power-off starts.
std::optional<std::string> eject(const std::string& path) {
    Runner on_pool = [](const std::string& program, const std::vector<std::string>& args) {
        auto slot = std::make_shared<std::promise<Outcome>>();
        auto answer = slot->get_future();
        host_app::get().post_blocking([slot, program, args] {
            slot->set_value(run_program(program, args, std::chrono::duration_cast<std::chrono::milliseconds>(kProgramLimit)));
        });
        return answer.get();
    };
    return eject_with(path, read_table("/proc/self/mountinfo"), on_pool);
}

// Compares the raw text of the table at each interval and calls on_change from the watching
// thread. The first reading is only the baseline, so the callback does not run for the initial
// state. The thread has no stop: whatever on_change refers to must live as long as the process.
// False means the thread could not be started.
bool start_watching(fs::path table, std::chrono::milliseconds interval,
                    std::function<void(const std::vector<Drive>&)> on_change) {
    try {
        std::thread([table = std::move(table), interval, on_change = std::move(on_change)] {
            ::pthread_setname_np(::pthread_self(), "laufwerke");
            std::string previous = read_table(table);
            for (;;) {
                std::this_thread::sleep_for(interval);
                std::string now = read_table(table);
                if (now == previous) continue;
                on_change(list_from(read_table(table)));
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

namespace {

// Builds the list inside the handler, so the answer waits for the size queries of the network
// shares.
cmd::Answer drives_list(cmd::Call&) {
    cmd::Json out = cmd::Json::array();
    for (const auto& d : list()) out.push_back(d);
    return out;
}

cmd::Answer drives_eject(cmd::Call& call) {
    auto path = call.arg<std::string>("path");
    auto error = eject(path);
    // The log gets only the outcome; the reason goes to the caller.
    applog::info(std::string("[laufwerke] auswerfen: ") + (error ? "nicht möglich" : "ok"));
    if (error) return cmd::fail(*error);
    return cmd::ok();
}

constexpr std::array kRows{
    cmd::Row{"drives_list", drives_list},
    cmd::Row{"drives_eject", drives_eject},
};

}  // namespace

std::span<const cmd::Row> commands() { return kRows; }

}  // namespace drives
