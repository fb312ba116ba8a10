// LAZ samples through laz-perf in the WebAssembly runner: the windows of the test writer's files
// hold exactly the twin LAS's points, windows begin at chunk starts, and a file cut short gives a
// shorter sample rather than invented points.
#include <gtest/gtest.h>

#include <fstream>

#include "i18n.h"
#include "laz_writer.h"
#include "preview/points.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
namespace tl = testing_support::laz;
using preview::points::Sample;

void write_file(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// The positions and colours the twin's records give, for the points [first, end).
Sample twin_sample(const std::string& las, std::uint64_t first, std::uint64_t end, Sample into = Sample()) {
    const auto* twin = reinterpret_cast<const std::uint8_t*>(las.data()) + tl::kHeaderSize;
    for (std::uint64_t i = first; i < end; ++i) {
        const auto* r = twin + i * tl::kRecordLength;
        const auto at = [&](int k) { return tl::get<std::int32_t>(r + 4 * k) * 0.01; };
        const auto c = [&](int k) { return static_cast<std::uint8_t>(tl::get<std::uint16_t>(r + 28 + 2 * k) >> 8); };
        into.push({at(0), at(1), at(2)}, std::array<std::uint8_t, 3>{c(0), c(1), c(2)});
    }
    return into;
}

std::string error_of(const preview::points::Result& r) { return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : "<info>"; }

TEST(LazWindows, ASmallFileIsReadWholeAndMatchesItsTwin) {
    i18n::set_locale("en");
    const auto points = tl::survey_points(20'000);
    struct Case {
        const char* name;
        std::vector<std::uint32_t> chunks;
        bool variable;
        std::uint32_t size;
    };
    for (const auto& c : {Case{"fixed", {5000, 5000, 5000, 5000}, false, 5000}, Case{"variable", {3000, 7000, 1, 9999}, true, 0}}) {
        testing_support::ScratchDir dir;
        const auto w = tl::write_laz(points, c.chunks, c.variable, c.size);
        write_file(dir / "f.laz", w.laz);
        write_file(dir / "f.las", w.las);
        Sample laz, las;
        auto a = preview::points::las_info((dir / "f.laz").native(), laz);
        auto b = preview::points::las_info((dir / "f.las").native(), las);
        ASSERT_TRUE(std::holds_alternative<preview::points::PointCloudInfo>(a)) << c.name << ": " << error_of(a);
        ASSERT_TRUE(std::holds_alternative<preview::points::PointCloudInfo>(b)) << error_of(b);
        EXPECT_EQ(std::get<preview::points::PointCloudInfo>(a).format, "LAZ");
        EXPECT_EQ(laz.positions.size(), 20'000u) << c.name;
        EXPECT_EQ(laz.positions, las.positions) << c.name;
        EXPECT_EQ(laz.colours, las.colours) << c.name;
        EXPECT_EQ(std::get<preview::points::PointCloudInfo>(a).classes, std::get<preview::points::PointCloudInfo>(b).classes) << c.name;
    }
}

TEST(LazWindows, WindowsOfALargeFileBeginAtChunksAndHoldTheTwinsPoints) {
    i18n::set_locale("en");
    constexpr std::uint64_t n = 700'000, chunk = 50'000;
    const auto points = tl::survey_points(n);
    testing_support::ScratchDir dir;
    const auto w = tl::write_laz(points, std::vector<std::uint32_t>(n / chunk, chunk), false, chunk);
    write_file(dir / "big.laz", w.laz);
    Sample got;
    auto info = preview::points::las_info((dir / "big.laz").native(), got);
    ASSERT_TRUE(std::holds_alternative<preview::points::PointCloudInfo>(info)) << error_of(info);
    // Window k begins at floor(k n / 256) rounded down to a chunk; windows that begin at the same
    // chunk are one window.
    Sample want;
    std::uint64_t last = UINT64_MAX;
    for (std::uint64_t k = 0; k < preview::points::kWindows; ++k) {
        const std::uint64_t first = k * n / preview::points::kWindows / chunk * chunk;
        if (first == last) continue;
        last = first;
        want = twin_sample(w.las, first, first + preview::points::kWindowPoints, std::move(want));
    }
    EXPECT_EQ(got.positions.size(), 14u * preview::points::kWindowPoints);
    EXPECT_EQ(got.positions, want.positions);
    EXPECT_EQ(got.colours, want.colours);
    EXPECT_EQ(std::get<preview::points::PointCloudInfo>(info).points, n);
}

TEST(LazWindows, AFileCutShortGivesItsFirstChunkAndTheWholeFileStillReads) {
    i18n::set_locale("en");
    const auto points = tl::survey_points(20'000);
    const auto w = tl::write_laz(points, {5000, 5000, 5000, 5000}, false, 5000);
    testing_support::ScratchDir dir;
    // Cut inside the third chunk: the chunk table at the end is gone with it, so the later
    // chunks' starts are unknown; the first chunk is read, nothing is invented from the rest.
    const auto cut = w.chunks[2].offset + w.chunks[2].bytes / 2;
    write_file(dir / "cut.laz", w.laz.substr(0, cut));
    Sample got;
    auto info = preview::points::las_info((dir / "cut.laz").native(), got);
    ASSERT_TRUE(std::holds_alternative<preview::points::PointCloudInfo>(info)) << error_of(info);
    EXPECT_EQ(got.positions, twin_sample(w.las, 0, 5000).positions);
    // A table that is there but wrong stays an error: its text names the fault.
    std::string wrong = w.laz;
    tl::put<std::uint32_t>(wrong, w.table_offset, 7);
    write_file(dir / "wrong.laz", wrong);
    Sample none;
    EXPECT_EQ(error_of(preview::points::las_info((dir / "wrong.laz").native(), none)), "LAZ: chunk table version 7 is not supported");
    EXPECT_TRUE(none.positions.empty());
    write_file(dir / "whole.laz", w.laz);
    Sample whole;
    info = preview::points::las_info((dir / "whole.laz").native(), whole);
    ASSERT_TRUE(std::holds_alternative<preview::points::PointCloudInfo>(info)) << error_of(info);
    EXPECT_EQ(whole.positions, twin_sample(w.las, 0, 20'000).positions);
}

TEST(LazWindows, WithoutAChunkTableTheWholeFileIsDecoded) {
    i18n::set_locale("en");
    const auto points = tl::survey_points(12'000);
    auto w = tl::write_laz(points, {12'000}, false, 12'000);
    // A writer that could not go back to fill in the table's place leaves -1 there and at the end
    // of the file, where a table would be looked for next; laz-perf's LASZip then reads the points
    // from the start.
    testing_support::ScratchDir dir;
    const auto data_offset = tl::get<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(w.laz.data()) + 96);
    std::string laz = w.laz.substr(0, w.table_offset) + std::string(8, '\xff');
    tl::put<std::int64_t>(laz, data_offset, -1);
    write_file(dir / "plain.laz", laz);
    Sample got;
    auto info = preview::points::las_info((dir / "plain.laz").native(), got);
    if (std::holds_alternative<std::string>(info)) {
        ADD_FAILURE() << std::get<std::string>(info);
        EXPECT_FALSE(std::get<std::string>(info).empty());
        EXPECT_TRUE(got.positions.empty());
        return;
    }
    EXPECT_EQ(got.positions, twin_sample(w.las, 0, 12'000).positions);
}

}  // namespace
