// The parent side of the reader child: starting, feeding, waiting for and ending children.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <fmt/format.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "i18n.h"
#include "index/build.h"
#include "lib/text.h"
#include "load/load.h"
#include "pdf/pdf.h"
#include "worker/worker.h"

// POSIX leaves it to the program to declare this variable; start copies the child's environment
// from it.
extern char** environ;

namespace worker {
namespace {

namespace fs = std::filesystem;

// Lines from the child's output, handed from the forwarder thread to the handle.
struct Channel {
    // Guards lines and closed, which the forwarder thread writes and Reader::call reads.
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::string> lines;
    // Goes from false to true once; each child gets a new Channel. Lines queued before the close
    // can still be taken afterwards.
    bool closed = false;

    void push(std::string line) {
        {
            // The inner block releases the lock before the notify, so the woken thread does not
            // run straight into a held lock.
            std::lock_guard g(lock);
            lines.push_back(std::move(line));
        }
        ready.notify_one();
    }
    void close() {
        {
            std::lock_guard g(lock);
            closed = true;
        }
        ready.notify_one();
    }
};

// Reads the child's output line by line into the channel until it ends, fails or is not UTF-8.
void forward(int fd, std::shared_ptr<Channel> channel) {
    drovanta_projects::index::name_thread("drovanta-reader-out");
    char buf[8192];
    // Lives outside the read loop because one read may end in the middle of a line: an answer
    // longer than 8192 bytes is gathered over several reads. A last piece without a line feed is
    // never handed on.
    std::string line;
    bool good = true;
    while (good) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\n') {
                line.push_back(buf[i]);
                continue;
            }
            // The break leaves only the inner loop; the flag ends the outer one. Lines pushed
            // earlier stay in the channel.
            if (!text::is_utf8(line)) {
                good = false;
                break;
            }
            channel->push(std::move(line));
            // A moved-from string has no specified content, so it is emptied before the next line
            // is gathered.
            line.clear();
        }
    }
    ::close(fd);
    // Comes after the last push and wakes a waiting call at once; without it, a child that died
    // would be noticed only at the deadline.
    channel->close();
}

// The setting holds for the whole process, so once is enough for all Readers. An ignored signal
// stays ignored in a spawned program, which is why start resets it for the child.
void ignore_sigpipe() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A child that ended makes our write fail; that must come back as an error, never end us.
        struct sigaction sa {};
        sa.sa_handler = SIG_IGN;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGPIPE, &sa, nullptr);
    });
}

// A pipe may take only part of the data: if 4 bytes of "abcdef" are written, the next round sends
// "ef". False means the write failed, for instance because the child has closed its input.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The folder a child is told to load PDFium from: the one this process loaded it from, so
// both use the same library; else the configured folder.
std::optional<fs::path> library_folder() {
    if (auto loaded = pdf::loaded_dir()) return loaded;
    return pdf::dir();
}

// The resident memory of a process in bytes; 0 when it cannot be read.
std::uint64_t resident_bytes(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    FILE* f = std::fopen(path, "re");
    // With 0 the comparison in call never exceeds the limit, so a status that cannot be read does
    // not kill the child.
    if (!f) return 0;
    char line[256];
    std::uint64_t kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            // The conversion skips the blanks after the label and stops before the unit: "VmRSS:
            // 2048 kB" gives 2048, returned as 2097152 bytes.
            kb = std::strtoull(line + 6, nullptr, 10);
            break;
        }
    std::fclose(f);
    return kb * 1024;
}

}  // namespace

std::string time_limit_text() { return i18n::tr("Leseprozess abgebrochen: Zeitlimit", "Reader stopped: time limit"); }

std::string memory_text() { return i18n::tr("Leseprozess abgebrochen: zu viel Speicher", "Reader stopped: too much memory"); }

// Owns one child with its input pipe and forwarder thread; destroying it is how a child is ended.
struct Reader::Running {
    pid_t pid = -1;
    int in = -1;  // the child's standard input
    std::shared_ptr<Channel> channel;
    std::thread forwarder;

    // The order matters. The forwarder sits in read until the writing ends of the output pipe are
    // closed, so the processes holding them are killed before the join; joining first could wait
    // forever on a hanging child.
    ~Running() {
        if (in >= 0) ::close(in);
        if (pid > 0) {
            ::kill(-pid, SIGKILL);  // the child and what it started in its group (tesseract)
            ::kill(pid, SIGKILL);
            // Collects the ended child so that it does not remain as a zombie, trying again when a
            // signal interrupts the wait. Only then is the pid taken off the tracked list.
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            load::untrack_child(pid);
        }
        // Not joinable when start could not create the thread.
        if (forwarder.joinable()) forwarder.join();
    }
};

Reader::Reader() : Reader(Options{}) {}

Reader::Reader(Options options) : options_(std::move(options)) { ignore_sigpipe(); }

Reader::~Reader() { end(); }

// Running is kept until end is called, so the pid may belong to a child that has already exited by
// itself.
std::optional<pid_t> Reader::child() const {
    if (!running_) return std::nullopt;
    return running_->pid;
}

// Blocks until the child is collected and its forwarder joined, and does nothing when there is no
// child. count_ and failed_ stay as they are; the next call starts a new child.
void Reader::end() { running_.reset(); }

// Sets running_ only on success; each false return has closed the pipe ends opened so far.
bool Reader::start() {
    fs::path exe = options_.exe;
    if (exe.empty()) {
        std::error_code ec;
        exe = fs::read_symlink("/proc/self/exe", ec);
        if (ec || exe.empty()) return false;
    }
    int to_child[2], from_child[2];
    // O_CLOEXEC keeps these ends out of other programs this process starts, where a stray copy
    // would hold a pipe open. The copies made as descriptors 0 and 1 below do not carry the flag
    // and so reach the child.
    if (::pipe2(to_child, O_CLOEXEC) != 0) return false;
    if (::pipe2(from_child, O_CLOEXEC) != 0) {
        ::close(to_child[0]);
        ::close(to_child[1]);
        return false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&fa, from_child[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // Blocked signals are inherited across a spawn, so the child gets an empty mask whatever the
    // calling thread has blocked.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Group 0 makes the child the leader of a new group whose number is its own pid; the kill of
    // -pid in ~Running relies on this.
    posix_spawnattr_setpgroup(&attr, 0);
    // The mask, defaults and group set above take effect only through these flags.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> env;
    const auto folder = options_.pdfium_dir ? options_.pdfium_dir : library_folder();
    // Leaves out an inherited entry (the name and "=" are 16 characters) when a folder is known,
    // so that the one added below is the only one. Without a folder the environment is passed on
    // unchanged.
    for (char** e = environ; e && *e; ++e)
        if (!folder || std::strncmp(*e, "DROVANTA_PDFIUM=", 16) != 0) env.emplace_back(*e);
    if (folder) env.push_back("DROVANTA_PDFIUM=" + folder->string());
    std::vector<char*> envp, argv;
    // Takes pointers into the strings of env, which must therefore be complete: a later push_back
    // could move them and leave the pointers dangling.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe_text = exe.string();
    argv.push_back(exe_text.data());
    for (auto& a : options_.args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    // Reports failure through its return value, not through errno.
    const int rc = ::posix_spawn(&pid, exe_text.c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(to_child[0]);
    ::close(from_child[1]);
    // The child's two ends are closed by now in either case. Had this process kept from_child[1],
    // the forwarder would never see the end of the output.
    if (rc != 0) {
        ::close(to_child[1]);
        ::close(from_child[0]);
        return false;
    }
    load::track_child(pid);
    auto running = std::make_unique<Running>();
    running->pid = pid;
    running->in = to_child[1];
    running->channel = std::make_shared<Channel>();
    try {
        running->forwarder = std::thread(forward, from_child[0], running->channel);
    } catch (const std::system_error&) {
        // Without a forwarder no answer can arrive: the child is kept, the wait ends at once.
        ::close(from_child[0]);
        running->channel->close();
    }
    running_ = std::move(running);
    return true;
}

Answer Reader::call(const Request& request) {
    // Never reset: after one failed start this Reader answers Fallback to all further calls
    // without trying again. Only a new Reader makes another attempt.
    if (failed_) return Fallback{};
    // With a limit of 40, calls 1 to 40 are served and the 41st first replaces the child. The
    // count runs on when a child fails in between: if call 30 kills one, its successor serves at
    // most 10 requests.
    if (count_ >= options_.restart_after) {
        end();
        count_ = 0;
    }
    if (!running_ && !start()) {
        failed_ = true;
        return Fallback{};
    }
    ++count_;

    // A path that is not UTF-8 cannot travel as JSON: the child reads the file through a
    // descriptor of ours instead.
    Request sent = request;
    int held = -1;
    if (!text::is_utf8(request.path)) {
        held = ::open(request.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (held < 0) return fsops::last_os_error();
        // Through this path the child reaches the file by way of the descriptor open here, so it
        // must stay open until the answer is in.
        sent.path = fmt::format("/proc/{}/fd/{}", ::getpid(), held);
    }
    // Closes the descriptor on whichever return is taken below, and thus only after the wait.
    struct Held {
        int fd;
        ~Held() {
            if (fd >= 0) ::close(fd);
        }
    } hold{held};
    const auto line = request_line(sent);
    if (!line) return Fallback{};

    // The line feed completes the request. A failed write ends this child, so the next call starts
    // a new one; transient counts kEnded as passing.
    if (!write_all(running_->in, *line + "\n")) {
        end();
        return fsops::own_error(std::string(kEnded));
    }
    Channel& ch = *running_->channel;
    std::unique_lock lock(ch.lock);
    // A drawing has a time of its own, and its reader's memory is always watched.
    const bool drawing = request.op == Request::Op::dwg_dxf || request.op == Request::Op::dwg_texts;
    const auto wait = drawing ? options_.dwg_wait : options_.wait;
    // A limit in the options wins; otherwise a drawing gets kPreviewMemory, 2147483648 bytes, and
    // other requests get none.
    const auto memory_limit = options_.memory_limit ? options_.memory_limit : drawing ? std::optional<std::uint64_t>(kPreviewMemory) : std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Without a memory limit the wait is one piece; with one it is cut into 100 ms looks.
    const auto look = memory_limit ? std::chrono::milliseconds(100) : wait;
    bool got = false, too_big = false;
    for (;;) {
        // The last look is cut short at the deadline: with a wait of 250 ms the looks end at 100,
        // 200 and 250 ms.
        const auto until = std::min(deadline, std::chrono::steady_clock::now() + look);
        // The condition is tested before sleeping as well, so a line that came before this point
        // is not missed. The lock is released only while waiting.
        got = ch.ready.wait_until(lock, until, [&] { return !ch.lines.empty() || ch.closed; });
        if (got || std::chrono::steady_clock::now() >= deadline) break;
        if (memory_limit && resident_bytes(running_->pid) > *memory_limit) {
            too_big = true;
            break;
        }
    }
    // Three cases end here: time ran out, memory grew too large (got is false in both), or the
    // output closed without an answer (got is true, but there is no line).
    if (!got || ch.lines.empty()) {
        // Must come before end, which joins the forwarder: that thread needs this lock in push and
        // close. end may also destroy the channel the lock belongs to.
        lock.unlock();
        end();
        // Tested before the time limit, because got is false here too and the wrong reason would
        // be given.
        if (options_.explain && too_big) return fsops::own_error(memory_text());
        if (options_.explain && !got) return fsops::own_error(time_limit_text());
        return fsops::own_error(std::string(kAborted));
    }
    std::string answer = std::move(ch.lines.front());
    ch.lines.pop_front();
    lock.unlock();
    auto response = parse_response(answer);
    if (!response) return response.error();
    return std::move(*response);
}

extract::Result<extract::Extracted> Reader::pdf(const std::string& path) {
    auto answer = call(Request{Request::Op::pdf, path, 0});
    if (std::holds_alternative<Fallback>(answer)) return fsops::own_error(std::string(kNoChild));
    if (auto* e = std::get_if<fsops::Error>(&answer)) return *e;
    auto& r = std::get<Response>(answer);
    // An error the child reported itself, as opposed to a failure of the child; its text is passed
    // on as it came.
    if (r.err) return fsops::own_error(*r.err);
    extract::Extracted out;
    out.unit = extract::Unit::page;
    for (auto& [number, text] : r.pages) out.pages.push_back(extract::Page{std::move(text), number});
    out.ocr_pages = std::move(r.ocr);
    return out;
}

extract::Result<std::string> Reader::ocr_pdf(const std::string& path, std::uint32_t page) {
    auto answer = call(Request{Request::Op::ocr_pdf, path, page});
    if (std::holds_alternative<Fallback>(answer)) return fsops::own_error(std::string(kNoChild));
    if (auto* e = std::get_if<fsops::Error>(&answer)) return *e;
    auto& r = std::get<Response>(answer);
    if (r.err) return fsops::own_error(*r.err);
    return r.text.value_or(std::string());
}

}  // namespace worker

namespace worker {

namespace {

// The text a child answered, or why there is none.
extract::Result<std::string> text_of(Answer answer) {
    if (std::holds_alternative<Fallback>(answer)) return fsops::own_error(std::string(kNoChild));
    if (auto* e = std::get_if<fsops::Error>(&answer)) return *e;
    auto& r = std::get<Response>(answer);
    if (r.err) return fsops::own_error(*r.err);
    // Unlike ocr_pdf, where a missing text reads as empty, an answer with neither text nor error
    // counts as aborted here.
    if (!r.text) return fsops::own_error(std::string(kAborted));
    return std::move(*r.text);
}

}  // namespace

extract::Result<std::string> Reader::points(const std::string& path, std::uint32_t size, std::string lang) {
    // The extension travels apart from the path, which for a name that is not UTF-8 becomes a
    // descriptor's path without one.
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    // Only the name after the last slash is searched, so a dot in a folder does not count:
    // "/a.b/scan.laz" gives "laz" and "/a.b/scan" nothing. A name whose only dot comes first, such
    // as ".laz", has no extension either.
    std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
    // An extension that is not UTF-8 would make dump() throw in request_line, so it is sent as
    // empty.
    if (!text::is_utf8(ext)) ext.clear();
    return text_of(call(Request{Request::Op::points, path, 0, size, std::move(lang), std::move(ext)}));
}

extract::Result<std::string> Reader::dwg_dxf(const std::string& path, std::string lang) {
    auto b64 = text_of(call(Request{Request::Op::dwg_dxf, path, 0, 0, std::move(lang), {}}));
    if (!b64) return b64;
    // Four base64 characters hold at most three bytes. "AQIDBA==" has 8 characters, so 9 bytes are
    // reserved, the decoder reports 4, and the resize below cuts to that. The 3 extra leave room
    // even for empty input.
    std::string bytes(b64->size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    // The variant must be the one handle encodes with. As no end pointer is passed, leftover
    // characters make the decoding fail instead of being dropped.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), b64->data(), b64->size(), nullptr, &length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return fsops::own_error("Leseprozess: DXF unlesbar");
    bytes.resize(length);
    return bytes;
}

extract::Result<std::string> Reader::dwg_texts(const std::string& path, std::string lang) {
    return text_of(call(Request{Request::Op::dwg_texts, path, 0, 0, std::move(lang), {}}));
}

}  // namespace worker
