/*
 * Turns messages into masked, timestamped entries in a size-limited log file, and records a fatal
 * error before the process ends. `init` publishes the folder and installs the crash hook, and
 * until then `write` drops what it is given. A message is scrubbed of mail addresses, split into
 * lines, scrubbed and escaped line by line, joined and cut, then appended under one mutex.
 * Uncaught exceptions and fatal signals take the same path with a backtrace, and a shared flag
 * keeps them from reporting twice. The commands at the end let a window write entries, open the
 * folder and open its devtools.
 */
#include "applog.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

#include "auth/log.h"
#include "lib/command.h"
#include "lib/host_app.h"
#include "lib/text.h"
#include "lib/unicode_text.h"

namespace applog {
namespace {

namespace fs = std::filesystem;

// 2 MiB, that is 2,097,152 bytes. The size is checked before an entry is appended, so the file can
// exceed this by one entry before it is rotated.
constexpr std::uintmax_t ROTATE_ABOVE = 2u * 1024 * 1024;
constexpr std::size_t CUT_AT = 6000;

// The log folder: set once by the first `init`, read without a lock afterwards.
std::atomic<const fs::path*> DIR{nullptr};

// Serialises whole entries, rotation check included.
std::mutex WRITE;
// Set while this thread holds WRITE, so that a crash inside a write still gets its entry out.
thread_local bool holding_write = false;

std::mutex CRASH_LOCK;
std::optional<std::string> CRASH;

// Characters that can belong to a mail address. Because '@' and '.' count, `scrub_mail` sees a
// whole address as one run.
bool word_char(std::int32_t c) {
    switch (c) {
    case '.': case '_': case '%': case '+': case '-': case '@':
        return true;
    default:
        return unicode_text::alnum(c);
    }
}

// Control characters in a message (a page can send NUL or ESC) would reach whoever prints the
// log as terminal commands. They are written out instead: C0 controls other than the tab and
// DEL as "\x1b", C1 controls as "\u009b".
std::string escape_controls(std::string_view line) {
    auto is_c0 = [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; };
    auto is_c1_at = [&](std::size_t i) {
        return static_cast<unsigned char>(line[i]) == 0xC2 && i + 1 < line.size() &&
               static_cast<unsigned char>(line[i + 1]) >= 0x80 && static_cast<unsigned char>(line[i + 1]) <= 0x9F;
    };
    std::size_t i = 0;
    while (i < line.size() && !is_c0(static_cast<unsigned char>(line[i])) && !is_c1_at(i)) ++i;
    if (i == line.size()) return std::string(line);
    std::string out(line.substr(0, i));
    for (; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (is_c0(c)) {
            out += fmt::format("\\x{:02x}", c);
        } else if (is_c1_at(i)) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned char>(line[i + 1]));
            ++i;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// The order matters. Line splitting has to come before escaping, because a line feed is itself
// below 0x20 and would come out as "\x0a". Escaping comes last so that the scrubbers see the
// original characters and not the escape text.
std::string masked_lines(std::string_view message, std::string_view joiner) {
    std::string mailless = scrub_mail(message);
    std::string out;
    bool first = true;
    text::for_each_line(mailless, [&](std::string_view line) {
        if (!first) out += joiner;
        first = false;
        out += escape_controls(auth::log::scrub(line));
    });
    return out;
}

// Takes WRITE unless this thread holds it already (a crash while writing). From a signal
// handler another thread may hold it forever, so that path waits only a bounded time.
struct WriteGuard {
    bool locked = false;
    // The bounded wait is 200 tries of 10 ms, about two seconds. If it runs out, `locked` stays
    // false and the caller goes on without the mutex, since a crash entry is worth more than
    // strict ordering. A nested guard on the same thread returns early with `locked` false, so its
    // destructor leaves the outer guard's lock alone.
    explicit WriteGuard(bool bounded) {
        if (holding_write) return;
        if (bounded) {
            for (int i = 0; i < 200 && !locked; ++i) {
                locked = WRITE.try_lock();
                if (!locked) usleep(10'000);
            }
        } else {
            WRITE.lock();
            locked = true;
        }
        holding_write = locked;
    }
    ~WriteGuard() {
        if (locked) {
            holding_write = false;
            WRITE.unlock();
        }
    }
};

// Opens the log for appending only when it is a regular file: a FIFO or device in its place
// would block the open (and with it every thread that logs), a link would send the entries
// elsewhere. Such a thing is moved aside ("app.log.verworfen-<seconds>") and a new log begun.
int open_log(const fs::path& file) {
    // The first pass may find something other than a regular file and move it aside; the second
    // then creates the log. If that one fails too, the result is -1 and the entry is dropped.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
        if (fd >= 0) {
            struct stat st {};
            // A device, or a FIFO that has a reader, opens without an error, so the type is
            // checked as well. Asking the descriptor and not the path means the answer is about
            // the very file that will be written.
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
            ::close(fd);
        } else if (errno != ELOOP && errno != ENXIO && errno != EISDIR && errno != ENODEV) {
            // The four codes excepted here mean that a link, a FIFO without a reader, a directory
            // or an unusable device is in the way. Any other error, such as missing permission,
            // leaves the path untouched.
            return -1;
        }
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
        const std::string base = fmt::format("{}.verworfen-{}", file.native(), secs);
        std::string aside = base;
        // RENAME_NOREPLACE keeps an earlier file that was moved aside within the same second. On a
        // clash the suffixes "-2" to "-100" are tried in turn.
        for (int n = 2; ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0; ++n) {
            if (errno != EEXIST || n > 100) return -1;
            aside = fmt::format("{}-{}", base, n);
        }
    }
    return -1;
}

// Errors in creating the folder or rotating are ignored through `ec`: without a folder the open
// fails and the entry is dropped, and after a failed rotation the entry goes into the old file.
void write_entry(const fs::path& folder, Level level, std::string_view message, bool bounded) {
    WriteGuard guard(bounded);
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path file = folder / "app.log";
    struct stat st {};
    // `lstat` does not follow a link, so only a real file is rotated; anything else is left to
    // `open_log`. The rename replaces an existing app.1.log, so one older generation is kept.
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uintmax_t>(st.st_size) > ROTATE_ABOVE)
        fs::rename(file, folder / "app.1.log", ec);
    int fd = open_log(file);
    if (fd < 0) return;
    std::string entry = auth::log::stamp();
    entry += ' ';
    entry += detail::level_text(level);
    entry += ' ';
    entry += detail::render(message);
    entry += '\n';
    std::string_view rest = entry;
    // `write` may accept only part of the entry, so the remainder is offered again. An interrupted
    // call is repeated; any other error ends the attempt.
    while (!rest.empty()) {
        auto n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
}

// --- the fatal-error hook ---------------------------------------------------------------

std::string demangle(const char* name) {
    int status = 0;
    char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status != 0 || !out) return name;
    std::string s(out);
    std::free(out);
    return s;
}

// With "app(_Z3foov+0x1f) [0x55]" the part between '(' and '+' is demangled, giving
// "app(foo()+0x1f) [0x55]". A frame without a name, "app(+0x1f)", stays as it is. If the symbol
// array could not be allocated, raw addresses are printed. The strings live in the same block as
// the array, so one `free` releases both.
std::string backtrace_text() {
    void* frames[64];
    int n = ::backtrace(frames, 64);
    char** symbols = ::backtrace_symbols(frames, n);
    std::string out;
    for (int i = 0; i < n; ++i) {
        std::string line = symbols ? symbols[i] : fmt::format("{}", frames[i]);
        // "binary(mangled+0x1f) [0x...]": demangle the function name where there is one.
        auto open = line.find('(');
        auto plus = line.find('+', open == std::string::npos ? 0 : open);
        if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
            std::string mangled = line.substr(open + 1, plus - open - 1);
            line = line.substr(0, open + 1) + demangle(mangled.c_str()) + line.substr(plus);
        }
        if (i) out += '\n';
        out += fmt::format("{:2}: {}", i, line);
    }
    std::free(symbols);
    return out;
}

std::terminate_handler previous_terminate = nullptr;
// Whichever handler sets this first writes the report. `on_terminate` ends in an abort, and the
// SIGABRT would otherwise add a second entry.
std::atomic<bool> fatal_reported{false};

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Indexed by signal number; Linux numbers its signals 1 to 64, hence 65 slots.
struct sigaction previous_actions[65];

long thread_id() { return static_cast<long>(::syscall(SYS_gettid)); }

void on_terminate() {
    std::string what = "terminate called without an active exception";
    if (auto current = std::current_exception()) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        std::string type_name = type ? demangle(type->name()) : "unknown type";
        // Rethrowing is the way to reach the exception object behind the pointer. Types not
        // derived from `std::exception` have no `what()`, so only their type name is reported.
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            what = fmt::format("uncaught exception {}: {}", type_name, e.what());
        } catch (...) {
            what = fmt::format("uncaught exception {}", type_name);
        }
    }
    if (!fatal_reported.exchange(true))
        report_panic(fmt::format("thread {} panicked: {}", thread_id(), what));
    if (previous_terminate) previous_terminate();
    std::abort();
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
    if (!fatal_reported.exchange(true)) {
        const char* name = sigabbrev_np(sig);
        std::string description =
            fmt::format("thread {} panicked: fatal signal {} (SIG{})", thread_id(), sig,
                        name ? name : "?");
        // Signals sent by `kill`, `raise` or `abort` carry a code of zero or below, and for them
        // `si_addr` holds no fault address.
        if (info && info->si_code > 0)  // raised by a fault, not sent
            description += fmt::format(" at address {}", info->si_addr);
        if (const auto* folder = DIR.load(std::memory_order_acquire))
            write_entry(*folder, Level::panic, description + "\n" + backtrace_text(), true);
    }
    // Hand the signal on to whatever handled it before (normally the default: end the process).
    sigaction(sig, &previous_actions[sig], nullptr);
    // The signal is blocked while its own handler runs, so this one stays pending and is delivered
    // to the restored action once the handler returns.
    raise(sig);
}

void install_hook() {
    previous_terminate = std::set_terminate(&on_terminate);
    // An alternate stack so that a stack overflow on the main thread still gets its entry.
    static std::vector<char> alt_stack(256 * 1024);
    // The kernel keeps using this memory after the function returns, hence the static buffer. The
    // setting applies to the calling thread alone, which is the one that makes the first `init`
    // call.
    stack_t ss{};
    ss.ss_sp = alt_stack.data();
    ss.ss_size = alt_stack.size();
    sigaltstack(&ss, nullptr);
    for (int sig : FATAL_SIGNALS) {
        struct sigaction sa {};
        sa.sa_sigaction = &on_fatal_signal;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, &previous_actions[sig]);
    }
}

}  // namespace

void init(const fs::path& data_dir) {
    const fs::path* expected = nullptr;
    auto* folder = new fs::path(data_dir);  // lives as long as the process
    // When several calls race, one pointer is published and the others delete their own copy. The
    // published path is never changed or freed, which is what lets readers use it without a lock.
    // It is set before the hook is installed, so the crash handlers find a folder.
    if (!DIR.compare_exchange_strong(expected, folder, std::memory_order_acq_rel)) delete folder;
    static std::once_flag hook;
    std::call_once(hook, install_hook);
}

void write(Level level, std::string_view message) {
    const auto* folder = DIR.load(std::memory_order_acquire);
    if (!folder) return;
    try {
        write_entry(*folder, level, message, false);
    } catch (...) {
        // Writing the log never fails towards the caller.
    }
}

// The description comes first because `render` cuts the end of a long text: a deep backtrace loses
// its last frames, not the reason.
void report_panic(std::string_view description) {
    std::string message(description);
    message += '\n';
    message += backtrace_text();
    write(Level::panic, message);
}

std::optional<fs::path> dir() {
    if (const auto* folder = DIR.load(std::memory_order_acquire)) return *folder;
    return std::nullopt;
}

std::string scrub_mail(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t run_start = 0, i = 0;
    bool in_run = false;
    auto settle = [&](std::size_t end) {
        std::string_view run = text.substr(run_start, end - run_start);
        auto at = run.find('@');
        if (at != std::string_view::npos && at > 0 && run.find('.', at + 1) != std::string_view::npos)
            out += "[mail]";
        else
            out.append(run);
        in_run = false;
    };
    while (i < text.size()) {
        std::size_t start = i;
        auto c = unicode_text::next(text, i);
        if (word_char(c)) {
            if (!in_run) {
                run_start = start;
                in_run = true;
            }
            continue;
        }
        if (in_run) settle(start);
        out.append(text.substr(start, i - start));
    }
    // A run that reaches the end of the text has no following character to close it.
    if (in_run) settle(text.size());
    return out;
}

std::string clean_all(std::string_view text) { return masked_lines(text, "\n"); }

std::optional<std::string> crash_take() {
    std::lock_guard guard(CRASH_LOCK);
    // Reading and clearing happen under one lock, so a note goes to a single caller and the next
    // one gets nullopt.
    return std::exchange(CRASH, std::nullopt);
}

namespace detail {

std::string_view level_text(Level level) {
    switch (level) {
    case Level::info: return "info ";
    case Level::warn: return "warn ";
    case Level::error: return "error";
    case Level::panic: return "panic";
    }
    return "info ";
}

std::string render(std::string_view message) {
    // Continuation lines are indented by four spaces, which sets them apart from the start of a
    // new entry with its time stamp.
    std::string text = masked_lines(message, "\n    ");
    // The limit counts bytes after masking and joining. A text of exactly 6000 bytes stays whole;
    // a longer one is shortened at a character boundary, and the four bytes of the marker come on
    // top.
    if (text.size() > CUT_AT) {
        text.resize(unicode_text::floor_boundary(text, CUT_AT));
        text += " \xE2\x80\xA6";
    }
    return text;
}

void write_in(const fs::path& folder, Level level, std::string_view message) {
    try {
        write_entry(folder, level, message, false);
    } catch (...) {
    }
}

}  // namespace detail

// --- commands ---------------------------------------------------------------------------

struct LogLine {
    std::string level;
    std::string msg;
};

void from_json(const cmd::Json& j, LogLine& line) {
    line.level = cmd::field<std::string>(j, "level");
    line.msg = cmd::field<std::string>(j, "msg");
}

namespace {

cmd::Answer app_log(cmd::Call& call) {
    auto lines = call.arg<std::vector<LogLine>>("lines");
    for (const auto& line : lines) {
        // An unknown level counts as info, and so does "panic": that level cannot be set through
        // this command.
        Level level = line.level == "error" ? Level::error
                      : line.level == "warn" ? Level::warn
                                             : Level::info;
        write(level, line.msg);
    }
    return cmd::ok();
}

cmd::Answer app_log_open_dir(cmd::Call&) {
    auto folder = dir();
    if (!folder) return cmd::fail("kein Datenordner");
    if (auto error = host_app::get().open_path(unicode_text::valid(folder->string())))
        return cmd::fail(*error);
    return cmd::ok();
}

cmd::Answer app_open_devtools(cmd::Call& call) {
    write(Level::info, fmt::format("[devtools] geöffnet ({})", call.window()));
    // The window may be gone by now; the entry is written and the command succeeds all the same.
    if (auto* window = host_app::get().window(call.window())) window->open_devtools();
    return cmd::ok();
}

const cmd::Row rows[] = {
    {"app_log", &app_log},
    {"app_log_open_dir", &app_log_open_dir},
    {"app_open_devtools", &app_open_devtools},
};

}  // namespace

std::span<const cmd::Row> commands() { return rows; }

}  // namespace applog
