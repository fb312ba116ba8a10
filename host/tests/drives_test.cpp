// Drives: the mount table as a fixture table and as this machine has it, the eject decisions
// over a recording runner, and, as root, a FAT stick image that the test mounts itself.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/json.h"
#include "desktop/drives.h"
#include "fake_app.h"
#include "i18n.h"
#include "scratch_dir.h"

// Child passes this to posix_spawn, so a daemon gets the environment as it stands when it is
// started, including a bus address set shortly before.
extern char** environ;

namespace {

using drives::Kind;
using namespace std::chrono_literals;

// Builds one mountinfo row. The caller passes the mount point already escaped as the kernel writes
// it, with a blank as \040. Ids and device number are the same in each row, so a test can tell
// rows apart only by mount point, type and source: "/home", "ext4", "/dev/dvz-home" gives "36 25
// 8:1 / /home rw,relatime shared:1 - ext4 /dev/dvz-home rw".
std::string line(std::string_view mount_point, std::string_view type, std::string_view source) {
    return fmt::format("36 25 8:1 / {} rw,relatime shared:1 - {} {} rw\n", mount_point, type, source);
}

// Devices of the fixture do not exist here, so no by-uuid/by-label link or sysfs entry is found.
const std::string kFixture =
    line("/", "ext4", "/dev/dvz-root") +
    line("/proc", "proc", "proc") +
    line("/home", "ext4", "/dev/dvz-home") +
    line("/mnt", "ext4", "/dev/dvz-mnt") +
    line("/media/user/My\\040Disk", "vfat", "/dev/dvz-sdb1") +              // USB stick, escaped blank
    line("/run/media/user/SD", "exfat", "/dev/dvz-mmcblk0p1") +             // SD card
    line("/mnt/bind", "vfat", "/dev/dvz-sdb1") +                            // bind mount of the stick
    line("/media/user/cd", "iso9660", "/dev/dvz-loop0") +                  // loop-mounted image
    line("/snap/core/17", "squashfs", "/dev/dvz-loop1") +                  // loop device, not a drive
    line("/mnt/data", "ext4", "/dev/dvz-data") +
    line("/home/user/share", "cifs", "//server/share") +                    // network share
    line("/home/user/share2", "cifs", "//server/share") +                   // the same share again
    line("/sys/fs/host", "9p", "hostshare") +
    line("/processing", "nfs4", "nas:/p") +
    line("/media/user/tmp", "tmpfs", "tmpfs") +
    "garbage without separator\n"
    "1 2 3 - ext4 /dev/short\n";

// Compares by index, so the drives must come in the order of the table as well as with the right
// fields.
TEST(Drives, FixtureTableSelectsAndDescribesTheDrives) {
    auto list = drives::list_from(kFixture);
    struct Want {
        std::string path, label, volume, fs;
        Kind kind;
        bool system;
    };
    // Seven of the seventeen rows remain. /mnt/bind is dropped because its device is already
    // listed under the stick's first mount point, while both mounts of //server/share stay
    // although their volume is equal. /home and /mnt are no drives of their own, but /mnt/data is.
    // The two malformed rows vanish without disturbing the others.
    const std::vector<Want> want = {
        {"/", "", "dev:/dev/dvz-root", "ext4", Kind::fixed, true},
        {"/media/user/My Disk", "My Disk", "dev:/dev/dvz-sdb1", "vfat", Kind::removable, false},
        {"/run/media/user/SD", "SD", "dev:/dev/dvz-mmcblk0p1", "exfat", Kind::removable, false},
        {"/media/user/cd", "cd", "dev:/dev/dvz-loop0", "iso9660", Kind::optical, false},
        {"/mnt/data", "data", "dev:/dev/dvz-data", "ext4", Kind::fixed, false},
        {"/home/user/share", "//server/share", "net://server/share", "cifs", Kind::network, false},
        {"/home/user/share2", "//server/share", "net://server/share", "cifs", Kind::network, false},
    };
    // Has to be an ASSERT: the loop indexes list up to want.size() and would read past a shorter
    // list.
    ASSERT_EQ(list.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].path);
        EXPECT_EQ(list[i].path, want[i].path);
        EXPECT_EQ(list[i].label, want[i].label);
        EXPECT_EQ(list[i].volume, want[i].volume);
        EXPECT_EQ(list[i].fs, want[i].fs);
        EXPECT_EQ(list[i].kind, want[i].kind);
        EXPECT_EQ(list[i].system, want[i].system);
        // Only "/" of the fixture's mount points exists here.
        EXPECT_EQ(list[i].space.has_value(), want[i].path == "/");
    }
    // The stick has no space figures here, and the JSON then leaves that key out instead of
    // writing null.
    cmd::Json j = list[1];
    EXPECT_EQ(j, cmd::Json::parse(R"({"path":"/media/user/My Disk","label":"My Disk","kind":"removable",
        "system":false,"volume":"dev:/dev/dvz-sdb1","fs":"vfat"})"));
}

TEST(Drives, UnescapeAndParse) {
    // An escape is a backslash with three octal digits: \040 is 32, a blank, and \011 is 9, a tab.
    EXPECT_EQ(fsops::mounts::unescape("a\\040b\\011c"), "a b\tc");
    // 400 octal is 256 and does not fit a byte, 8 is no octal digit, and \12 has one digit too
    // few.
    EXPECT_EQ(fsops::mounts::unescape("\\400 \\08 \\12"), "\\400 \\08 \\12");  // not escapes: copied
    // The two escapes are the bytes C3 BC, which form a character only together, so UTF-8 must be
    // checked after unescaping the whole text and not per escape.
    EXPECT_EQ(fsops::mounts::unescape("\\303\\274"), "ü");
    EXPECT_EQ(fsops::mounts::unescape("\\377"), "\xEF\xBF\xBD");  // a lone byte that is no UTF-8
    // The first row ends in CRLF and has no source after its type, and it still counts, with an
    // empty source. The second has no line end at all and an escaped blank in its source.
    auto mounts = fsops::mounts::parse("1 2 3:4 / /x rw - ext4\r\n5 6 7:8 / /y rw - nfs srv:/a\\040b rw");
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].mount_point, "/x");
    EXPECT_EQ(mounts[0].source, "");
    EXPECT_EQ(mounts[1].source, "srv:/a b");
}

// Runs against whatever this machine has mounted, so it checks only what must hold everywhere: the
// root comes first, and no kernel file system is among the drives.
TEST(Drives, RealMountTableListsTheRootAsSystemDrive) {
    auto list = drives::list();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front().path, "/");
    EXPECT_TRUE(list.front().system);
    // The next lines dereference the pair, hence ASSERT. Its first figure is the size, which the
    // second may reach but not exceed.
    ASSERT_TRUE(list.front().space);
    EXPECT_GT(list.front().space->first, 0u);
    EXPECT_LE(list.front().space->second, list.front().space->first);
    for (const auto& d : list) {
        EXPECT_FALSE(d.path.starts_with("/proc") || d.path.starts_with("/sys")) << d.path;
        EXPECT_FALSE(d.volume.empty()) << d.path;
    }
}

// What the eject asked for, with the answers a test chose per program and first argument.
struct Recorder {
    // The key is the program and its first argument only, so an answer holds whatever device or
    // path follows. A call without an entry succeeds with empty text.
    std::map<std::string, drives::Outcome> answers;  // "udisksctl unmount", "gio mount", ...
    std::vector<std::string> calls;
    // The returned function keeps a pointer to this recorder, which must therefore outlive it and
    // must not be moved in the meantime.
    drives::Runner runner() {
        return [this](const std::string& program, const std::vector<std::string>& args) {
            std::string call = program;
            for (const auto& a : args) call += " " + a;
            calls.push_back(call);
            // Reads args.front(), so each recorded call needs at least one argument.
            auto it = answers.find(program + " " + args.front());
            return it == answers.end() ? drives::Outcome{true, {}} : it->second;
        };
    }
};

// Runs the decisions without starting a program: the table is the fixture and the recorder stands
// in for the runner.
TEST(Drives, EjectDecisions) {
    testing_support::EnvGuard env;
    // The expected texts are English, so the language is fixed before a message is made.
    env.set("LANGUAGE", "en");
    i18n::set_locale("en");
    const drives::Outcome ok{true, {}};
    // An empty result means ejected; otherwise it holds the message. The calls are compared in
    // full, so an extra, missing or reordered program fails the case.
    struct Case {
        std::string name, path;
        std::map<std::string, drives::Outcome> answers;
        std::optional<std::string> result;
        std::vector<std::string> calls;
    };
    // This is the unescaped path, although the table holds My\040Disk: the lookup has to compare
    // decoded mount points.
    const std::string stick = "/media/user/My Disk";
    // The path must first match a drive that may be ejected, or nothing runs. Then udisksctl
    // unmounts the device; on success it also powers it off, and a failure of that second step is
    // ignored. If the unmount fails with a text that says busy, the answer is "busy" at once.
    // After another failure gio gets the mount point instead of the device, and its outcome
    // decides: success, "busy", or its own text.
    const std::vector<Case> cases = {
        {"a fixed disk such as /home runs nothing", "/home", {}, "Not a drive.", {}},
        {"the system disk runs nothing", "/", {}, "Not a drive.", {}},
        {"a network share runs nothing", "/home/user/share", {}, "Not a drive.", {}},
        {"a trailing slash does not match", stick + "/", {}, "Not a drive.", {}},
        {"unmount and power-off", stick, {}, std::nullopt,
         {"udisksctl unmount -b /dev/dvz-sdb1", "udisksctl power-off -b /dev/dvz-sdb1"}},
        {"a failed power-off still ejects", stick, {{"udisksctl power-off", {false, "no"}}}, std::nullopt,
         {"udisksctl unmount -b /dev/dvz-sdb1", "udisksctl power-off -b /dev/dvz-sdb1"}},
        {"busy stops before gio", stick, {{"udisksctl unmount", {false, "umount: target is busy."}}}, "busy",
         {"udisksctl unmount -b /dev/dvz-sdb1"}},
        {"without udisksctl, gio ejects", stick,
         {{"udisksctl unmount", {false, "No such file or directory (os error 2)"}}}, std::nullopt,
         {"udisksctl unmount -b /dev/dvz-sdb1", "gio mount -e " + stick}},
        {"gio busy", stick, {{"udisksctl unmount", {false, "x"}}, {"gio mount", {false, "device busy"}}}, "busy",
         {"udisksctl unmount -b /dev/dvz-sdb1", "gio mount -e " + stick}},
        {"gio's text is the answer", stick, {{"udisksctl unmount", {false, "x"}}, {"gio mount", {false, "no mount"}}},
         "no mount", {"udisksctl unmount -b /dev/dvz-sdb1", "gio mount -e " + stick}},
        {"an optical medium is ejectable", "/media/user/cd", {}, std::nullopt,
         {"udisksctl unmount -b /dev/dvz-loop0", "udisksctl power-off -b /dev/dvz-loop0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each case, so that calls of an earlier case cannot show up in this
        // one.
        Recorder r;
        r.answers = c.answers;
        EXPECT_EQ(drives::eject_with(c.path, kFixture, r.runner()), c.result);
        EXPECT_EQ(r.calls, c.calls);
    }
}

// Uses the real table, so a wrong decision here would act on the machine's own file systems. That
// is why the test also checks that no job was handed to the blocking pool.
TEST(Drives, EjectOfHomeInTheRealTableIsRefusedBeforeAnythingRuns) {
    testing_support::FakeApp app;
    i18n::set_locale("de");
    EXPECT_EQ(drives::eject("/home"), std::optional<std::string>("Kein Laufwerk."));
    EXPECT_EQ(drives::eject("/"), std::optional<std::string>("Kein Laufwerk."));
    EXPECT_TRUE(app.blocking.empty()) << "no program was started";
}

TEST(Drives, ExternalProgramsAnswerTheirErrorOutputAndAreBoundInTime) {
    // The answer's text comes from standard error alone and is trimmed at both ends; "out" on
    // standard output does not appear in it. Exit status 3 is enough to make the call a failure.
    auto failed = drives::run_program("sh", {"-c", "echo out; echo '  it broke ' >&2; exit 3"}, 5s);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "it broke");
    EXPECT_TRUE(drives::run_program("true", {}, 5s).ok);
    auto missing = drives::run_program("drovanta-no-such-program", {}, 5s);
    EXPECT_FALSE(missing.ok);
    // A program that cannot be found gives a failed outcome with the system's text, not an
    // exception. The case "without udisksctl, gio ejects" uses an answer of this form.
    EXPECT_NE(missing.error.find("(os error 2)"), std::string::npos) << missing.error;
    const auto t0 = std::chrono::steady_clock::now();
    // The sleep would last 30 s and the limit is 300 ms. The 5 s bound below leaves room for a
    // slow machine and still proves that the call did not wait for the program to end.
    auto hung = drives::run_program("sleep", {"30"}, 300ms);
    EXPECT_FALSE(hung.ok);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

TEST(Drives, WatcherReportsAChangedTableOnlyAfterAChange) {
    testing_support::ScratchDir dir;
    const auto table = dir / "mountinfo";
    // The table must exist before the watcher starts, as its first reading is what later readings
    // are compared with.
    testing_support::spit(table, line("/", "ext4", "/dev/dvz-root"));
    struct Seen {
        std::mutex lock;
        std::condition_variable cv;
        std::vector<std::vector<drives::Drive>> lists;
    };
    // Shared with the callback, which holds its own reference: the test does not stop the watcher,
    // so a late call must still find the mutex and the list alive.
    auto seen = std::make_shared<Seen>();
    ASSERT_TRUE(drives::start_watching(table, 50ms, [seen](const std::vector<drives::Drive>& l) {
        std::lock_guard g(seen->lock);
        seen->lists.push_back(l);
        seen->cv.notify_all();
    }));
    // Several 50 ms intervals pass over an unchanged table, enough for a wrong event to appear.
    std::this_thread::sleep_for(200ms);
    {
        std::lock_guard g(seen->lock);
        EXPECT_TRUE(seen->lists.empty()) << "no event at start or without a change";
    }
    testing_support::spit(table, line("/", "ext4", "/dev/dvz-root") + line("/media/u/S", "vfat", "/dev/dvz-s"));
    std::unique_lock g(seen->lock);
    // The wait gives up the lock so that the callback can enter. The predicate also covers a
    // callback that ran before the wait began.
    ASSERT_TRUE(seen->cv.wait_for(g, 2s, [&] { return !seen->lists.empty(); }));
    ASSERT_EQ(seen->lists.front().size(), 2u);
    EXPECT_EQ(seen->lists.front()[1].path, "/media/u/S");
}

// ---------------------------------------------------------------------------------------------
// As root: a real FAT stick image, mounted by the test.

bool have(const char* program) {
    // "command -v" is built into the shell and exits with an error for an unknown name. The name
    // goes into the shell text unquoted, so pass plain program names only.
    return drives::run_program("sh", {"-c", std::string("command -v ") + program}, 5s).ok;
}

// Runs a shell command and answers its standard output, trimmed.
std::string shell_out(const std::string& command) {
    // Stays empty if the shell cannot be started. The exit status is dropped, so a caller has to
    // judge the text itself.
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        // One fgets call takes at most 511 characters; longer lines are put together by the
        // appending loop.
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// A child process that is stopped when the owner goes.
class Child {
public:
    // Takes the arguments by value because the raw array points into these strings, which have to
    // live until posix_spawn returns. The first one must be a path: posix_spawn does not search
    // PATH.
    explicit Child(std::vector<std::string> argv) {
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Descriptors 1 and 2 go to /dev/null, which keeps the daemons' messages out of the test
        // output.
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        // The pid is unspecified after a failed spawn, so it is set back to the value that means
        // "no child".
        if (::posix_spawn(&pid_, raw[0], &fa, nullptr, raw.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Child() {
        // This guard matters: kill with pid -1 would signal every process that the test may
        // signal, and it runs as root. With a real child the wait afterwards reaps it and returns
        // only when it has ended.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

// udisksd needs a system bus and a udev database. The test brings a private bus of its own
// (a system bus denies receiving by default, so the policy allows replies and signals: without
// that no client, udisksd included, gets the answer to its first call); udevd is started only
// when none runs, and only the stick's device is announced to it and settled before udisksd
// starts, so udisksd finds the stick when it first reads the udev database.
class UdisksStack {
public:
    // Each step needs the one before: the bus socket, its address in the environment, the udev
    // record of the device, then udisksd. ready_ becomes true only if udisksctl can describe the
    // device at the end.
    UdisksStack(const std::filesystem::path& dir, const std::string& device) {
        const auto conf = dir / "system-bus.conf";
        socket_ = (dir / "system-bus").native();
        testing_support::spit(conf, fmt::format(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path={}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><allow own="*"/><allow send_destination="*"/>
<allow receive_sender="*"/><allow send_requested_reply="true"/><allow receive_requested_reply="true"/></policy></busconfig>
)", socket_));
        // Leaves without starting anything; ready_ stays false, which the test reads as "no udisks
        // here".
        if (!have("dbus-daemon") || !std::filesystem::exists("/usr/libexec/udisks2/udisksd")) return;
        bus_ = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/dbus-daemon", "--nofork", "--config-file=" + conf.native()});
        // The daemon creates the socket some time after its start. Fifty rounds of 100 ms wait at
        // most about 5 s.
        for (int i = 0; i < 50 && !std::filesystem::exists(socket_); ++i) std::this_thread::sleep_for(100ms);
        // Must come before udisksd and udisksctl start, as both learn of the private bus from this
        // variable.
        env_.set("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socket_).c_str());
        // Noted before udevd can create these directories, so that the destructor removes them
        // only if they were not there before.
        made_run_udev_ = !std::filesystem::exists("/run/udev");
        made_dev_disk_ = !std::filesystem::exists("/dev/disk");
        if (shell_out("pgrep -x systemd-udevd").empty() && std::filesystem::exists("/lib/systemd/systemd-udevd"))
            udevd_ = std::make_unique<Child>(std::vector<std::string>{"/lib/systemd/systemd-udevd"});
        std::this_thread::sleep_for(300ms);
        // The sysfs entry is named after the device without its directory: /dev/loop0 becomes
        // /sys/class/block/loop0.
        const std::string name = std::filesystem::path(device).filename();
        // The trigger only queues the event; settle then waits up to 5 s until udevd has worked
        // through its queue.
        std::system(("udevadm trigger --action=add /sys/class/block/" + name + " >/dev/null 2>&1; "
                     "udevadm settle -t 5 >/dev/null 2>&1").c_str());
        udisksd_ = std::make_unique<Child>(std::vector<std::string>{"/usr/libexec/udisks2/udisksd"});
        // udisksd knows the stick once it has read udev's record of it; give it a few seconds.
        const auto end = std::chrono::steady_clock::now() + 15s;
        // Each try may take 2 s and is followed by a pause of 200 ms. The time is checked between
        // tries, so the last one can end a little after the 15 s.
        while (!ready_ && std::chrono::steady_clock::now() < end) {
            ready_ = drives::run_program("udisksctl", {"info", "-b", device}, 2s).ok;
            if (!ready_) std::this_thread::sleep_for(200ms);
        }
    }
    // Asks for udisksctl as well, which the constructor does not check. If all three are there, a
    // stack that is not ready counts as a test failure.
    static bool installed() {
        return std::filesystem::exists("/usr/libexec/udisks2/udisksd") && have("udisksctl") && have("dbus-daemon");
    }
    // Stops the daemons in reverse order of their start. The explicit resets are needed because
    // members are destroyed only after this body, when the directories below would already have
    // been removed under running daemons.
    ~UdisksStack() {
        udisksd_.reset();
        udevd_.reset();
        bus_.reset();
        // With an error code remove_all reports failures there instead of throwing, which a
        // destructor must not do.
        std::error_code ec;
        if (made_run_udev_) std::filesystem::remove_all("/run/udev", ec);
        if (made_dev_disk_) std::filesystem::remove_all("/dev/disk", ec);
    }
    bool ready() const { return ready_; }

private:
    testing_support::EnvGuard env_;
    std::string socket_;
    std::unique_ptr<Child> bus_, udevd_, udisksd_;
    bool made_run_udev_ = false, made_dev_disk_ = false, ready_ = false;
};

// Runs the blocking pool's jobs on threads of their own, as the real pool does.
class ThreadedApp : public testing_support::FakeApp {
public:
    // The job starts at once and the calling thread stays free to wait for its result. Nothing
    // joins the thread, so a job must own what it uses.
    void post_blocking(std::function<void()> fn) override { std::thread(std::move(fn)).detach(); }
};

// Reads the table anew on each call. The parser has decoded the mount points, so pass a plain
// path, without escapes.
bool mounted(const std::string& mount_point) {
    for (const auto& m : fsops::mounts::parse(testing_support::slurp("/proc/self/mountinfo")))
        if (m.mount_point == mount_point) return true;
    return false;
}

// Takes one stick through its whole life: image, loop device, mount, announcement by the watcher,
// entry in the list, eject. The checks for root, tools and /dev/fuse come first, so a skipped run
// leaves nothing behind.
TEST(DrivesLive, FatStickIsListedAnnouncedAndEjected) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
    for (const char* tool : {"mkfs.vfat", "losetup", "fusefat", "fusermount"})
        if (!have(tool)) GTEST_SKIP() << tool << " is missing";
    if (!std::filesystem::exists("/dev/fuse")) GTEST_SKIP() << "no /dev/fuse";

    testing_support::ScratchDir dir;
    const auto image = dir / "stick.img";
    ASSERT_EQ(std::system(("truncate -s 16M " + image.native() + " && mkfs.vfat -n DVSTICK " + image.native() +
                           " >/dev/null").c_str()), 0);
    // losetup picks a free loop device and prints its path. An empty text means that it failed,
    // which the next line catches before any later command uses the name.
    const std::string device = shell_out("losetup -f --show " + image.native());
    ASSERT_TRUE(device.starts_with("/dev/loop")) << device;
    // The process id keeps runs at the same time apart. The last directory is named like the
    // volume label, so the drive's label is the same whether it comes from the path or from the
    // file system.
    const std::string media = "/media/drovanta-test-" + std::to_string(::getpid());
    const std::string mount_point = media + "/DVSTICK";
    std::filesystem::create_directories(mount_point);
    // A destructor, because a failed ASSERT returns from the test at once. The order counts:
    // unmount, detach the device, then delete the directory; with the stick still mounted,
    // remove_all would go through its files.
    struct Cleanup {
        std::string device, media, mount_point;
        ~Cleanup() {
            // A lazy unmount also ends a stick that udisks or gio left half released.
            if (mounted(mount_point)) std::system(("umount -l '" + mount_point + "' 2>/dev/null").c_str());
            std::system(("losetup -d " + device + " 2>/dev/null").c_str());
            std::error_code ec;
            std::filesystem::remove_all(media, ec);
        }
    } cleanup{device, media, mount_point};

    // Keeps the time of the first list that holds the stick; later lists do not move it.
    struct Seen {
        std::mutex lock;
        std::condition_variable cv;
        std::optional<std::chrono::steady_clock::time_point> at;
    };
    auto seen = std::make_shared<Seen>();
    // The mount point is captured by copy and the state by shared pointer, since the watcher may
    // call after the test's own variables are gone.
    ASSERT_TRUE(drives::start_watching("/proc/self/mountinfo", 2s, [seen, mount_point](const std::vector<drives::Drive>& l) {
        for (const auto& d : l) {
            if (d.path != mount_point) continue;
            std::lock_guard g(seen->lock);
            if (!seen->at) seen->at = std::chrono::steady_clock::now();
            seen->cv.notify_all();
        }
    }));
    // If the stick were mounted before that reading, it would belong to the starting state and no
    // change would be seen.
    std::this_thread::sleep_for(300ms);  // the watcher has taken its first reading

    // The kernel here may lack vfat; the FUSE driver mounts the image's loop device as a block
    // file system ("fuseblk"), as sticks with NTFS or exFAT are mounted on many desktops.
    const auto mounted_at = std::chrono::steady_clock::now();
    // fsname puts the loop device into the table as the mount's source; the list and the eject
    // need it to find the device.
    ASSERT_EQ(std::system(("fusefat -o rw+,blkdev,fsname=" + device + " " + device + " " + mount_point +
                           " >/dev/null 2>&1").c_str()), 0);
    ASSERT_TRUE(mounted(mount_point));
    {
        // The block releases the lock before the test goes on, so the callback is not held up
        // during the eject.
        std::unique_lock g(seen->lock);
        // Waits longer than the 2500 ms allowed below, so a late announcement fails with its
        // measured time and not as a missing one.
        ASSERT_TRUE(seen->cv.wait_for(g, 4s, [&] { return seen->at.has_value(); })) << "no drives-changed";
        EXPECT_LE(*seen->at - mounted_at, 2500ms) << "announced within the 2 s poll";
    }
    std::optional<drives::Drive> stick;
    for (const auto& d : drives::list())
        if (d.path == mount_point) stick = d;
    ASSERT_TRUE(stick);
    EXPECT_EQ(stick->kind, Kind::removable);
    EXPECT_EQ(stick->fs, "fuseblk");
    EXPECT_EQ(stick->label, "DVSTICK");
    ASSERT_TRUE(stick->space);
    // The image has 16 MiB, 16,777,216 bytes. The FAT's own tables take some of that, so the bound
    // is set well below.
    EXPECT_GT(stick->space->first, 10'000'000u);

    ThreadedApp app;
    // Starts after the mount, so udisksd meets a stick that is mounted already and not by itself.
    UdisksStack udisks(dir.path(), device);
    if (UdisksStack::installed()) ASSERT_TRUE(udisks.ready()) << "udisksd never learnt of " << device;
    auto answer = drives::eject(mount_point);
    if (udisks.ready()) {
        // The streamed *answer is evaluated only when the check fails, and then there is a text to
        // dereference.
        EXPECT_EQ(answer, std::nullopt) << *answer;
        EXPECT_FALSE(mounted(mount_point)) << "udisksctl unmounted the stick";
        // udisks itself saw the stick go: its record of the file system lists no mount point.
        const auto info = shell_out("udisksctl info -b " + device);
        // Shows that udisksctl really described a file system; without this, an empty output would
        // pass the next check.
        EXPECT_NE(info.find("org.freedesktop.UDisks2.Filesystem"), std::string::npos) << info;
        EXPECT_EQ(info.find(mount_point), std::string::npos) << info;
    } else {
        // No udisks daemon could run here: the eject answers the programs' failure text.
        ASSERT_TRUE(answer);
        // A failed eject must say why: an empty text would leave the user without a reason.
        EXPECT_FALSE(answer->empty());
        std::cout << "udisks could not run here; drives_eject answered: " << *answer << "\n";
    }
}

}  // namespace
