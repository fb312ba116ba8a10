// The state file under SIGKILL: a child process appends journal lines and saves snapshots as
// the interface does, the parent kills it at random moments, and after every kill a fresh
// load must give a valid snapshot and every line whose append had answered.
//
// DROVANTA_CRASH_KILLS sets the number of kills (200 by default); DROVANTA_CRASH_SEED repeats
// a run.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "scratch_dir.h"
#include "statefile/statefile.h"

namespace {

namespace fs = std::filesystem;
using statefile::StateFile;

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    return std::strtoull(v, nullptr, 10);
}

// What a child reports after an operation answered: 'a' or 's' and the sequence number.
struct Ack {
    char kind;
    std::uint64_t seq;
};

std::uint64_t snapshot_seq(const std::string& snapshot) {
    if (snapshot.empty()) return 0;
    auto j = nlohmann::json::parse(snapshot.begin(), snapshot.end());
    return j.at("seq").get<std::uint64_t>();
}

// The seq lines of a journal; a line that is none ends the check with `bad` set.
std::vector<std::uint64_t> journal_seqs(const statefile::Bytes& journal, bool& bad) {
    std::vector<std::uint64_t> out;
    std::string text(journal.begin(), journal.end());
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        std::string_view line(text.data() + start,
                              (nl == std::string::npos ? text.size() : nl) - start);
        if (!line.empty()) {
            auto s = statefile::seq_line(line);
            if (!s) {
                bad = true;
                return out;
            }
            out.push_back(s->seq);
        }
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

// The child: picks up where the files stand and writes until it is killed.
[[noreturn]] void drive(const fs::path& dir, int ack_fd, std::uint32_t seed) {
    std::mt19937 rng(seed);
    StateFile sf(dir);
    const auto snapshot = *sf.load();
    std::uint64_t n = snapshot_seq(snapshot);
    bool bad = false;
    for (auto s : journal_seqs(sf.journal(), bad)) n = std::max(n, s);
    if (bad) _exit(6);

    auto ack = [&](char kind, std::uint64_t seq) {
        char buf[9];
        buf[0] = kind;
        std::memcpy(buf + 1, &seq, 8);
        if (::write(ack_fd, buf, 9) != 9) _exit(7);
    };
    auto save = [&] {
        std::string body = "{\"seq\":" + std::to_string(n) + ",\"pad\":\"" +
                           std::string(2'000 + rng() % 60'000, 's') + "\"}";
        if (!sf.save(fsops::as_bytes(body), n)) _exit(5);
        ack('s', n);
    };
    // Like the store, compact once the journal holds a few dozen lines since the snapshot.
    std::uint64_t snapshot_at = n;
    if (snapshot.empty()) save();
    while (true) {
        if (n - snapshot_at < 30 && rng() % 20 != 0) {
            std::string line = "{\"seq\":" + std::to_string(n + 1) + ",\"patches\":\"" +
                               std::string(100 + rng() % 16000, 'p') + "\"}";
            if (!sf.append(fsops::as_bytes(line))) _exit(4);
            ack('a', ++n);
        } else {
            save();
            snapshot_at = n;
        }
    }
}

TEST(StateFileCrash, KillsAtRandomMomentsLoseNoAnsweredLine) {
    const auto kills = env_number("DROVANTA_CRASH_KILLS", 200);
    const auto seed = static_cast<std::uint32_t>(env_number(
        "DROVANTA_CRASH_SEED",
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())));
    std::mt19937 rng(seed);
    testing_support::ScratchDir dir;

    std::uint64_t answered_lines = 0, lost = 0, top_acked = 0, saved_seq = 0, survived = 0;
    bool saved = false;
    for (std::uint64_t k = 0; k < kills; ++k) {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
        const std::uint32_t child_seed = rng();
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            drive(dir.path(), fds[1], child_seed);
        }
        ::close(fds[1]);

        auto take = [&](const char* buf) {
            Ack a{buf[0], 0};
            std::memcpy(&a.seq, buf + 1, 8);
            if (a.kind == 'a') {
                ++answered_lines;
                top_acked = std::max(top_acked, a.seq);
            } else {
                saved = true;
                saved_seq = std::max(saved_seq, a.seq);
            }
        };
        char buf[9];
        if (rng() % 4 == 0) {
            // Any moment, start-up included.
            ::usleep(static_cast<useconds_t>(rng() % 60'000));
        } else {
            // Shortly after the child answered a few operations, so that most kills land in
            // the middle of an append or a save.
            const unsigned want = 1 + rng() % 8;
            pollfd pfd{fds[0], POLLIN, 0};
            for (unsigned got = 0; got < want && ::poll(&pfd, 1, 2000) > 0;) {
                if (::read(fds[0], buf, 9) != 9) break;
                take(buf);
                ++got;
            }
            ::usleep(static_cast<useconds_t>(rng() % 4'000));
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status))
            << "the driver stopped by itself with " << WEXITSTATUS(status) << " (seed " << seed << ")";
        while (::read(fds[0], buf, 9) == 9) take(buf);
        ::close(fds[0]);

        // A fresh run looks at what the killed one left.
        StateFile fresh(dir.path());
        const auto snapshot = *fresh.load();
        if (saved) {
            ASSERT_FALSE(snapshot.empty()) << "kill " << k << " (seed " << seed << ")";
        }
        if (!snapshot.empty()) {
            ASSERT_TRUE(statefile::is_object(snapshot))
                << "kill " << k << " (seed " << seed << ")";
        }
        const std::uint64_t s = snapshot_seq(snapshot);
        ASSERT_GE(s, saved_seq) << "an answered save went missing (seed " << seed << ")";
        bool bad = false;
        std::uint64_t top = s;
        for (auto line : journal_seqs(fresh.journal(), bad)) {
            if (line <= s) continue;  // already in the snapshot
            ASSERT_EQ(line, top + 1) << "kill " << k << ": a gap in the journal (seed " << seed << ")";
            top = line;
        }
        ASSERT_FALSE(bad) << "kill " << k << ": a line without seq (seed " << seed << ")";
        if (top_acked > top) lost += top_acked - top;
        ASSERT_EQ(lost, 0u) << "kill " << k << " (seed " << seed << ")";
        ++survived;
    }
    std::printf("state file crash test: %llu kills survived, %llu answered lines, %llu lost (seed %u)\n",
                static_cast<unsigned long long>(survived),
                static_cast<unsigned long long>(answered_lines),
                static_cast<unsigned long long>(lost), seed);
    RecordProperty("kills", static_cast<int>(survived));
    RecordProperty("lost", static_cast<int>(lost));
    EXPECT_GT(answered_lines, 0u);
}

}  // namespace
