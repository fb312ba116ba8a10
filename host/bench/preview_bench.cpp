// Point-cloud previews against Open3D's `read_point_cloud` (Debian python3-open3d) on clouds of
// 5,000,000 points written here: XYZ text, binary PLY and ASCII PLY. Rounds interleave the two
// sides and alternate which goes first. Our side is the whole summary with its 1024-pixel top
// view, in this process as the reader child runs it; Open3D runs as one long-lived Python
// process that times only its read, so its start-up and import are left out. Then a 2 GB XYZ
// file alone, whose summary must take under one second.
//
// Goal at p50 and p99: at most 1.5 times Open3D's time; the 2 GB file under 1 s at p99.
//
// Run: ninja -C build preview_bench && build/bench/preview_bench   (DROVANTA_BENCH_ROUNDS=N)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "preview/points.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kPoints = 5'000'000;

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

// A point of a gently rolling surface, so the top view has something to draw.
void point(std::size_t i, double& x, double& y, double& z) {
    x = static_cast<double>(i % 2500) * 0.04;
    y = static_cast<double>(i / 2500) * 0.04;
    z = 3.0 + 0.5 * static_cast<double>((i * 7919) % 1000) / 1000.0;
}

void write_xyz(const fs::path& p, std::size_t n) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    for (std::size_t i = 0; i < n; ++i) {
        double x, y, z;
        point(i, x, y, z);
        std::fprintf(f, "%.3f %.3f %.3f %u %u %u\n", x, y, z, static_cast<unsigned>(i % 256), 128u, 64u);
    }
    std::fclose(f);
}

void write_ply(const fs::path& p, std::size_t n, bool binary) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    std::fprintf(f, "ply\nformat %s 1.0\nelement vertex %zu\nproperty float x\nproperty float y\nproperty float z\n"
                    "property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n",
                 binary ? "binary_little_endian" : "ascii", n);
    for (std::size_t i = 0; i < n; ++i) {
        double x, y, z;
        point(i, x, y, z);
        if (binary) {
            const float v[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
            const unsigned char c[3] = {static_cast<unsigned char>(i % 256), 128, 64};
            std::fwrite(v, sizeof v, 1, f);
            std::fwrite(c, sizeof c, 1, f);
        } else {
            std::fprintf(f, "%.3f %.3f %.3f %u 128 64\n", x, y, z, static_cast<unsigned>(i % 256));
        }
    }
    std::fclose(f);
}

// 2 GB of XYZ lines, one block of lines written over and over.
void write_big_xyz(const fs::path& p, std::uint64_t bytes) {
    std::string block;
    for (std::size_t i = 0; block.size() < (1u << 20); ++i) {
        double x, y, z;
        point(i * 977, x, y, z);
        block += fmt::format("{:.3f} {:.3f} {:.3f}\n", x, y, z);
    }
    std::FILE* f = std::fopen(p.c_str(), "wb");
    for (std::uint64_t done = 0; done < bytes; done += block.size()) std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
}

// Open3D in one Python process: a file name per line in, the read's milliseconds per line out.
class Peer {
public:
    Peer() {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) std::exit(1);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        const char* script =
            "import sys, time\n"
            "import open3d as o3d\n"
            "o3d.utility.set_verbosity_level(o3d.utility.VerbosityLevel.Error)\n"
            "for line in sys.stdin:\n"
            "    t = time.perf_counter()\n"
            "    pc = o3d.io.read_point_cloud(line.strip())\n"
            "    ms = (time.perf_counter() - t) * 1000\n"
            "    print(ms, len(pc.points), flush=True)\n";
        char* argv[] = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>("-c"), const_cast<char*>(script), nullptr};
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv, environ) != 0) {
            std::fprintf(stderr, "preview_bench: cannot start python3 with open3d\n");
            std::exit(1);
        }
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        to_ = ::fdopen(in[1], "w");
        from_ = ::fdopen(out[0], "r");
    }
    ~Peer() {
        std::fclose(to_);
        std::fclose(from_);
        ::waitpid(pid_, nullptr, 0);
    }
    double read(const fs::path& file, std::size_t expect) {
        std::fprintf(to_, "%s\n", file.c_str());
        std::fflush(to_);
        double ms = 0;
        std::size_t n = 0;
        if (std::fscanf(from_, "%lf %zu", &ms, &n) != 2 || n != expect) {
            std::fprintf(stderr, "preview_bench: open3d read %zu points of %s, expected %zu\n", n, file.c_str(), expect);
            std::exit(1);
        }
        return ms;
    }

private:
    pid_t pid_ = -1;
    std::FILE* to_ = nullptr;
    std::FILE* from_ = nullptr;
};

double ours(const fs::path& file) {
    const auto start = Clock::now();
    auto r = preview::points::analyze(file.native(), 1024);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (auto* e = std::get_if<std::string>(&r)) {
        std::fprintf(stderr, "preview_bench: %s: %s\n", file.c_str(), e->c_str());
        std::exit(1);
    }
    if (std::get<preview::points::PointCloudInfo>(r).sampled == 0) {
        std::fprintf(stderr, "preview_bench: %s: nothing sampled\n", file.c_str());
        std::exit(1);
    }
    return ms;
}

}  // namespace

int main() {
    const char* env = std::getenv("DROVANTA_BENCH_ROUNDS");
    const int rounds = env ? std::max(5, std::atoi(env)) : 20;
    std::string tmpl = (fs::temp_directory_path() / "drovanta-preview-bench-XXXXXX").native();
    if (!::mkdtemp(tmpl.data())) return 1;
    const fs::path dir = tmpl;
    struct Kind {
        const char* label;
        fs::path file;
    };
    const std::vector<Kind> kinds{{"xyz", dir / "wolke.xyz"}, {"ply-bin", dir / "wolke-bin.ply"}, {"ply-ascii", dir / "wolke-ascii.ply"}};
    std::fprintf(stderr, "preview_bench: writing 3 clouds of %zu points and a 2 GB XYZ file in %s\n", kPoints, dir.c_str());
    write_xyz(kinds[0].file, kPoints);
    write_ply(kinds[1].file, kPoints, true);
    write_ply(kinds[2].file, kPoints, false);
    const fs::path big = dir / "gross.xyz";
    write_big_xyz(big, 2'000'000'000ull);

    Peer peer;
    std::vector<std::vector<double>> own(kinds.size()), theirs(kinds.size());
    std::vector<double> big_ms;
    for (std::size_t k = 0; k < kinds.size(); ++k) (void)peer.read(kinds[k].file, kPoints);  // warm both page caches once
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            if (r % 2 == 0) {
                own[k].push_back(ours(kinds[k].file));
                theirs[k].push_back(peer.read(kinds[k].file, kPoints));
            } else {
                theirs[k].push_back(peer.read(kinds[k].file, kPoints));
                own[k].push_back(ours(kinds[k].file));
            }
        }
        big_ms.push_back(ours(big));
    }
    double load[3] = {-1, -1, -1};
    ::getloadavg(load, 3);
    std::printf("Point-cloud summaries (1024 px top view) against Open3D read_point_cloud, %zu points, %d interleaved rounds "
                "(load average %.2f %.2f %.2f)\n",
                kPoints, rounds, load[0], load[1], load[2]);
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        const double o50 = percentile(own[k], 0.5), o99 = percentile(own[k], 0.99);
        const double p50 = percentile(theirs[k], 0.5), p99 = percentile(theirs[k], 0.99);
        const bool met = o50 / p50 <= 1.5 && o99 / p99 <= 1.5;
        std::printf("  %-9s ours p50 %8.1f ms p99 %8.1f ms | open3d p50 %8.1f ms p99 %8.1f ms | ratio p50 %.3f p99 %.3f (goal <= 1.5: %s)\n",
                    kinds[k].label, o50, o99, p50, p99, o50 / p50, o99 / p99, met ? "met" : "MISSED");
    }
    const double b50 = percentile(big_ms, 0.5), b99 = percentile(big_ms, 0.99);
    std::printf("  2 GB xyz  ours p50 %8.1f ms p99 %8.1f ms (goal p99 < 1000 ms: %s)\n", b50, b99, b99 < 1000 ? "met" : "MISSED");
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
