/*
 * Recognises text in images by running the tesseract program and reading its output. A page bitmap
 * passes through `bitmap`, `bitmap_with`, `write_png` and `recognise`, while an image that is
 * already a file goes from `run` straight to `recognise`. Both first ask `langs`, which probes the
 * installed languages once per process. Every run of the program goes through `spawn`, which
 * enforces the time limit, reaps the child and reports it to the load probe while it runs.
 * `transient` sorts the resulting error texts, so the wording in `recognise` and the tests there
 * belong together.
 */
#include "ocr/ocr.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <png.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "load/load.h"
#include "lib/unicode_text.h"

extern char** environ;

namespace ocr::imp {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Process-wide switch, cleared by `keep_in_group`; `spawn` reads it once per run, so a run already
// started is killed the way it was set up.
std::atomic<bool> own_group{true};

// Owns one descriptor and closes it once; -1 means none. `spawn` also uses that -1 as its sign
// that a stream has ended.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

struct Output {
    std::string out, err;
    int status = 0;  // as waitpid gives it
    bool timed_out = false;
};

// Runs tesseract with `args` in a process group of its own, standard input from /dev/null,
// standard output (and standard error when `with_err`) captured; kills the group at the limit.
fsops::Result<Output> spawn(const std::vector<std::string>& args, bool with_err, std::chrono::milliseconds limit,
                            bool one_thread) {
    int out_pipe[2], err_pipe[2] = {-1, -1};
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fsops::last_os_error();
    // Wrapped at once, so every early return below closes whatever has been opened.
    Fd out_r(out_pipe[0]), out_w(out_pipe[1]), err_r, err_w;
    if (with_err) {
        if (::pipe2(err_pipe, O_CLOEXEC) != 0) return fsops::last_os_error();
        err_r.fd = err_pipe[0];
        err_w.fd = err_pipe[1];
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // The copy made by dup2 lacks the close-on-exec flag and survives into the program, while the
    // pipe ends themselves close there.
    posix_spawn_file_actions_adddup2(&fa, out_w.fd, 1);
    if (with_err) posix_spawn_file_actions_adddup2(&fa, err_w.fd, 2);
    else posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Blocked and ignored signals are inherited across exec. The empty mask and the default
    // SIGPIPE give the program normal signal handling whatever this process has set.
    sigset_t none, pipe_default;
    sigemptyset(&none);
    sigemptyset(&pipe_default);
    sigaddset(&pipe_default, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &pipe_default);
    // Its own group, so that a kill reaches its helpers too; in a reader child it stays in the
    // child's group, which the parent kills as a whole.
    const bool group = own_group.load();
    // Has an effect only with POSIX_SPAWN_SETPGROUP in the flags; group 0 then makes the child
    // leader of a group numbered like its pid, which is what the kill of `-pid` below needs.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, (group ? POSIX_SPAWN_SETPGROUP : 0) | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // An inherited OMP_THREAD_LIMIT is left out before the new one is added, so the program does
    // not see two values for the name.
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (!one_thread || std::strncmp(*e, "OMP_THREAD_LIMIT=", 17) != 0) env.emplace_back(*e);
    if (one_thread) env.emplace_back("OMP_THREAD_LIMIT=1");
    // Pointers are taken only after `env` and `all` are complete; adding a string later could move
    // the others and leave the pointers dangling.
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all{"tesseract"};
    all.insert(all.end(), args.begin(), args.end());
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawnp returns the error number itself instead of setting errno, hence `os_error(rc)`.
    const int rc = ::posix_spawnp(&pid, "tesseract", &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fsops::os_error(rc);
    load::track_child(pid);
    // The parent must drop its write ends: while one stays open, the pipe never reports its end
    // and the loop would run until the time limit.
    out_w.reset();
    err_w.reset();

    Output o;
    const auto deadline = Clock::now() + limit;
    std::vector<pollfd> fds;
    char buf[65536];
    // Both pipes are read in turn as data arrives. Reading one to its end first could block the
    // program on the other once that pipe is full.
    while (out_r.fd >= 0 || err_r.fd >= 0) {
        fds.clear();
        if (out_r.fd >= 0) fds.push_back({out_r.fd, POLLIN, 0});
        if (err_r.fd >= 0) fds.push_back({err_r.fd, POLLIN, 0});
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            o.timed_out = true;
            break;
        }
        // Waits at most 1 s at a time, or less when the deadline is nearer. After EINTR no
        // `revents` is set, so the loop below passes over all entries and the next round starts
        // afresh.
        const int n = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left, 1000)));
        if (n < 0 && errno != EINTR) break;
        for (const auto& p : fds) {
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t got = ::read(p.fd, buf, sizeof buf);
            if (got < 0 && errno == EINTR) continue;
            Fd& which = p.fd == out_r.fd ? out_r : err_r;
            // 0 is the end of the stream and a negative value a failed read; either way the stream
            // is closed, and the outer loop stops when both are.
            if (got <= 0) which.reset();
            else (p.fd == out_r.fd ? o.out : o.err).append(buf, static_cast<std::size_t>(got));
        }
    }
    // The output has ended (or the time is up); the program may still be busy ending.
    if (!o.timed_out) {
        // Polls every 5 ms instead of blocking, so the limit also holds for a program that has
        // closed its output but does not exit.
        while (true) {
            const pid_t w = ::waitpid(pid, &o.status, WNOHANG);
            if (w == pid || (w < 0 && errno != EINTR)) break;
            if (Clock::now() >= deadline) {
                o.timed_out = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (o.timed_out) {
        ::kill(group ? -pid : pid, SIGKILL);  // with its own group: also any helper it started
        // SIGKILL cannot be caught, so this blocking wait is for the reaping alone; without it the
        // child would stay a zombie.
        while (::waitpid(pid, &o.status, 0) < 0 && errno == EINTR) {
        }
    }
    // Only after the reaping, when its ticks have moved to this process's cutime and cstime.
    // Untracked earlier, its work would look like that of other processes.
    load::untrack_child(pid);
    return o;
}

// The kernel's thread id, which together with the pid keeps the image names of parallel runs
// apart.
std::string thread_part() { return std::to_string(static_cast<long>(::syscall(SYS_gettid))); }

}  // namespace

namespace detail {

// Whole trimmed lines are compared, so a heading or "deu_frak" does not match. The lines "deu" and
// "eng" in either order give "deu+eng"; an empty listing gives nothing.
std::optional<std::string> parse_langs(std::string_view listing) {
    bool deu = false, eng = false;
    std::size_t i = 0;
    while (i <= listing.size()) {
        auto end = listing.find('\n', i);
        if (end == std::string_view::npos) end = listing.size();
        const auto line = text::trim(listing.substr(i, end - i));
        if (line == "deu") deu = true;
        if (line == "eng") eng = true;
        i = end + 1;
    }
    if (deu && eng) return "deu+eng";
    if (deu) return "deu";
    if (eng) return "eng";
    return std::nullopt;
}

// Both streams are searched, so the listing is found whichever of them the program prints it to.
extract::Result<std::string> probe() {
    auto o = spawn({"--list-langs"}, true, kLimit, false);
    if (!o) return fsops::own_error(std::string(kNotInstalled));
    const auto text = unicode_text::valid(o->out) + unicode_text::valid(o->err);
    if (auto l = parse_langs(text)) return *l;
    return fsops::own_error(std::string(kNoLanguages));
}

extract::Result<std::string> recognise(const std::string& image, const std::string& langs,
                                       std::chrono::milliseconds limit) {
    auto o = spawn({image, "stdout", "-l", langs, "--psm", "3"}, false, limit, true);
    if (!o) return o.error();
    // Tested before the signal: a run stopped at the limit was killed by SIGKILL and would
    // otherwise be reported as "Signal 9".
    if (o->timed_out) return fsops::own_error(std::string(kTimedOut));
    if (WIFSIGNALED(o->status)) return fsops::own_error(fmt::format("tesseract: Signal {}", WTERMSIG(o->status)));
    if (!WIFEXITED(o->status) || WEXITSTATUS(o->status) != 0)
        return fsops::own_error(fmt::format("tesseract: Exit-Code {}", WEXITSTATUS(o->status)));
    return unicode_text::valid(o->out);
}

fsops::Status write_png(const std::string& path, const pdf::Bitmap& page) {
    const std::size_t pixels = page.bytes.size() / 4;
    // Four bytes per pixel are expected, so 100×50 needs 20000 bytes. The check keeps the loop and
    // the PNG writer, which trusts width and height, inside their buffers.
    if (page.width == 0 || page.height == 0 || pixels != static_cast<std::size_t>(page.width) * page.height)
        return fsops::own_error(fmt::format("PNG: Bildgröße {}×{} passt nicht zu {} Bytes", page.width, page.height,
                                            page.bytes.size()));
    std::vector<std::uint8_t> grey_values(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        const auto* p = page.bytes.data() + 4 * i;
        grey_values[i] = grey(p[0], p[1], p[2]);
    }
    // A new file only: whatever lies at the name already (a planted link) is never followed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return fsops::last_os_error();
    FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        // The error is taken before `close`, which may overwrite errno. From a successful `fdopen`
        // on, the stream owns the descriptor and `fclose` closes it.
        auto e = fsops::last_os_error();
        ::close(fd);
        return e;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = page.width;
    image.height = page.height;
    image.format = PNG_FORMAT_GRAY;
    // The row stride of 0 tells libpng that the rows are tightly packed, which fits one grey byte
    // per pixel; there is no background and no colour map.
    const int ok = png_image_write_to_stdio(&image, f, 0, grey_values.data(), 0, nullptr);
    // Closing flushes the buffer, so a full disk may show only here. The file is closed even when
    // encoding failed, and the PNG error is then reported first.
    const bool closed = std::fclose(f) == 0;
    if (!ok) return fsops::own_error(std::string("PNG: ") + image.message);
    if (!closed) return fsops::last_os_error();
    return {};
}

extract::Result<std::string> bitmap_with(const pdf::Bitmap& page, const std::string& langs,
                                         std::chrono::milliseconds limit) {
    // A folder of our own for the one image: nobody else can place or swap anything in it.
    std::string folder = (fs::temp_directory_path() / "drovanta-ocr-XXXXXX").string();
    // mkdtemp replaces the X's in `folder` itself and creates the directory with access for its
    // owner only, so the image path must be built after this call.
    if (!::mkdtemp(folder.data())) return fsops::last_os_error();
    const std::string file =
        (fs::path(folder) / fmt::format("drovanta-ocr-{}-{}.png", ::getpid(), thread_part())).string();
    // A placeholder that both branches below replace. The file is then removed before its folder,
    // since rmdir takes only empty ones, and this happens on failure too.
    extract::Result<std::string> result = fsops::own_error("");
    if (auto st = write_png(file, page); !st) result = st.error();
    else result = recognise(file, langs, limit);
    ::unlink(file.c_str());
    ::rmdir(folder.c_str());
    return result;
}

// Lasts for the rest of the process; call it before the first run that should stay in the caller's
// group.
void keep_in_group() { own_group = false; }

}  // namespace detail

// The static is set up once even when several threads arrive together; the others wait for it. A
// failure is kept as well, so a tesseract installed later is noticed only after a restart.
extract::Result<std::string> langs() {
    static const extract::Result<std::string> probed = detail::probe();
    return probed;
}

extract::Result<std::string> run(const std::string& image) {
    auto l = langs();
    if (!l) return l.error();
    return detail::recognise(image, *l, kLimit);
}

extract::Result<std::string> bitmap(const pdf::Bitmap& page) {
    auto l = langs();
    if (!l) return l.error();
    return detail::bitmap_with(page, *l, kLimit);
}

// True for failures that may pass: a timeout, a death by signal, or Linux errors 12 (no memory), 5
// (I/O) and 11 (try again). The closing bracket in the search keeps "(os error 110)" from matching
// 11, and "tesseract: Exit-Code 1" gives false.
bool transient(std::string_view error) {
    return error == kTimedOut || error.starts_with("tesseract: Signal") || error.find("(os error 12)") != error.npos ||
           error.find("(os error 5)") != error.npos || error.find("(os error 11)") != error.npos;
}

}  // namespace ocr::imp
