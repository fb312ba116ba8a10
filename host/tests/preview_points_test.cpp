// Point-cloud summaries: the readers on small files written here, the top view's size and
// colours, and the command's guard and answer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>

#include <sys/resource.h>

#include <fmt/format.h>
#include <zlib.h>

#include "fake_app.h"
#include "fsops/roots.h"
#include "i18n.h"
#include "lib/services.h"
#include "preview/commands.h"
#include "preview/points.h"
#include "points_peer.h"
#include "run_command.h"
#include "scratch_dir.h"

namespace {

using namespace preview::points;

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before a reader opens it. An existing file of that name is truncated first, which
// lets the tests below reuse one name for several cases.
void write_file(const std::filesystem::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Callers name T explicitly, because its size is the width of the field: put<std::uint16_t> writes
// two bytes even where the argument is an int. The string must already reach at + sizeof v, as
// nothing here grows it.
template <class T>
void put(std::string& s, std::size_t at, T v) {
    // memcpy is needed because many offsets, such as 107 or 131, are not aligned for their type.
    // The bytes land in the host's order, which matches the little-endian LAS fields on a
    // little-endian machine.
    std::memcpy(s.data() + at, &v, sizeof v);
}

// A LAS 1.2 file of point format 3 (colour, GPS time) with the given points and classes.
std::string las_file(const std::vector<std::array<double, 3>>& pts, const std::vector<std::uint8_t>& classes, const std::string& wkt = "") {
    // A LAS 1.2 header takes 227 bytes. A record of point format 3 takes 34: 20 for the basic
    // fields, 8 for the GPS time and 6 for the colour.
    const std::uint16_t header = 227, record = 34;
    // A variable length record is a 54-byte header followed by its payload. The payload is copied
    // as raw bytes, so callers can also pass a binary key directory as wkt.
    const std::string vlr = wkt.empty() ? "" : std::string(54, '\0') + wkt;
    // The string gets its final size here, and each put below relies on that. Fields that are not
    // written stay zero, among them the three coordinate offsets, so a coordinate is simply its
    // stored integer times the scale.
    std::string s(header + vlr.size() + pts.size() * record, '\0');
    std::memcpy(s.data(), "LASF", 4);
    s[24] = 1;
    s[25] = 2;
    put<std::uint16_t>(s, 94, header);
    // The points start right after the variable length record, or at 227 when there is none.
    put<std::uint32_t>(s, 96, static_cast<std::uint32_t>(header + vlr.size()));
    put<std::uint32_t>(s, 100, wkt.empty() ? 0 : 1);
    s[104] = 3;
    put<std::uint16_t>(s, 105, record);
    put<std::uint32_t>(s, 107, static_cast<std::uint32_t>(pts.size()));
    for (int k = 0; k < 3; ++k) put<double>(s, 131 + k * 8, 0.01);
    // These bounds are constants and do not follow pts. A test can thereby tell whether a reader
    // reported the header's box or computed one from the points.
    put<double>(s, 179, 10.0);  // max x, min x, max y, min y, max z, min z
    put<double>(s, 187, 0.0);
    put<double>(s, 195, 5.0);
    put<double>(s, 203, 0.0);
    put<double>(s, 211, 3.0);
    put<double>(s, 219, 1.0);
    if (!wkt.empty()) {
        // The record's first two bytes are reserved, so the user id starts at 2, the record id at
        // 18 and the payload length at 20. The payload length must fit 16 bits.
        std::memcpy(s.data() + header + 2, "LASF_Projection", 15);
        put<std::uint16_t>(s, header + 18, 2112);
        put<std::uint16_t>(s, header + 20, static_cast<std::uint16_t>(wkt.size()));
        std::memcpy(s.data() + header + 54, wkt.data(), wkt.size());
    }
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const std::size_t at = header + vlr.size() + i * record;
        // Rounding, not truncating, keeps a quotient that falls a hair below a whole number from
        // landing one step too low: 0.37 must be stored as 37, not 36.
        for (int k = 0; k < 3; ++k) put<std::int32_t>(s, at + k * 4, static_cast<std::int32_t>(std::lround(pts[i][k] / 0.01)));
        // The classes repeat along the points, so {2, 2, 2, 5} gives every fourth point class 5.
        // The list must not be empty, or the modulo divides by zero.
        s[at + 15] = static_cast<char>(classes[i % classes.size()]);
        // Colour channels are 16 bits wide in LAS. Red, green and blue get different values, so a
        // reader that swaps channels shows up.
        put<std::uint16_t>(s, at + 28, 0xFF00);
        put<std::uint16_t>(s, at + 30, 0x8000);
        put<std::uint16_t>(s, at + 32, 0x0000);
    }
    return s;
}

TEST(PointCloud, LasGivesHeaderFieldsClassesColoursAndTheWktName) {
    testing_support::ScratchDir dir;
    std::vector<std::array<double, 3>> pts;
    // x runs from 0 to 9.9, y from 0 to 4.5 and z from 1 to 3, slightly inside the box the header
    // states.
    for (int i = 0; i < 100; ++i) pts.push_back({i * 0.1, (i % 10) * 0.5, 1.0 + (i % 3)});
    write_file(dir / "scan.las", las_file(pts, {2, 2, 2, 5}, "PROJCS[\"ETRS89 / UTM zone 32N\",GEOGCS[\"ETRS89\"]]"));
    auto r = analyze((dir / "scan.las").native(), 768);
    // The streamed message is evaluated only when the assertion fails, that is, when the variant
    // does hold the error string. On success the get in it does not run and cannot throw.
    ASSERT_TRUE(std::holds_alternative<PointCloudInfo>(r)) << std::get<std::string>(r);
    const auto& info = std::get<PointCloudInfo>(r);
    EXPECT_EQ(info.format, "LAS");
    EXPECT_EQ(info.version, "1.2 · PDRF 3");
    EXPECT_EQ(info.points, 100u);
    EXPECT_FALSE(info.estimated);
    EXPECT_EQ(info.crs, "ETRS89 / UTM zone 32N");
    EXPECT_EQ(info.attributes, (std::vector<std::string>{"intensity", "classification", "rgb", "gps_time"}));
    // 100 points over the four-entry class pattern make 75 of class 2 and 25 of class 5.
    EXPECT_EQ(info.classes, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{2, 75}, {5, 25}}));
    // The order here is all minima, then all maxima, while the header interleaves max and min per
    // axis. The 10 for x comes from the header, as the largest x among the points is 9.9.
    EXPECT_EQ(info.bounds, (std::array<double, 6>{0, 0, 1, 10, 5, 3}));
    EXPECT_EQ(info.sampled, 100u);
    EXPECT_EQ(info.width, 768u);
    // 768 × 4.5 / 9.8 is 352.7, rounded to 353. The header's 10 × 5 box would give 384, and the
    // full 9.9 × 4.5 extent 349.
    EXPECT_EQ(info.height, 353u);  // the inner extent: 9.8 × 4.5 m
    EXPECT_FALSE(info.png.empty());
}

// PLY files as Open3D writes them (doubles for the position, bytes for the colour), ASCII and
// binary, read back here point for point.
TEST(PointCloud, PlyWrittenByOpen3dReadsBackTheSamePoints) {
    // Only a missing interpreter skips the test. If Python is there but numpy or open3d is not,
    // the script exits with an error and the assertion on its exit status fails.
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    testing_support::ScratchDir dir;
    // The coordinates and colours are simple functions of the index, so the checks below can
    // recompute any point without a second copy of the data. The asserts in the script turn a
    // failed write into a non-zero exit status.
    const std::string script =
        "import sys, numpy as np, open3d as o3d\n"
        "i = np.arange(1000, dtype=np.float64)\n"
        "pc = o3d.geometry.PointCloud()\n"
        "pc.points = o3d.utility.Vector3dVector(np.stack([i * 0.5, (i % 10) * 2.0, 100.0 + i / 1000.0], axis=1))\n"
        "pc.colors = o3d.utility.Vector3dVector(np.stack([(i % 256) / 255.0, np.full(1000, 1.0), np.zeros(1000)], axis=1))\n"
        "for name, ascii in (('a.ply', True), ('b.ply', False)):\n"
        "    assert o3d.io.write_point_cloud(sys.argv[1] + '/' + name, pc, write_ascii=ascii)\n";
    // As in write_file, the temporary stream closes here, so the script is complete on disk before
    // the shell starts Python.
    std::ofstream(dir / "write.py") << script;
    const std::string command = "/usr/bin/python3 " + (dir / "write.py").native() + " " + dir.path().native() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "open3d could not write the PLY files";
    for (const char* name : {"a.ply", "b.ply"}) {
        // The reader fills the sample it is handed, so each file gets a new one and points of
        // a.ply cannot count towards b.ply.
        Sample s;
        auto r = ply_info((dir / name).native(), s);
        ASSERT_TRUE(std::holds_alternative<PointCloudInfo>(r)) << name << ": " << std::get<std::string>(r);
        EXPECT_EQ(std::get<PointCloudInfo>(r).points, 1000u) << name;
        ASSERT_EQ(s.positions.size(), 1000u) << name;
        ASSERT_TRUE(s.coloured()) << name;
        // 0 and 999 are the ends. 257 lies beyond one round of the colour ramp: its red is 257 %
        // 256 = 1, and its position is (128.5, 14, 100.257).
        for (std::size_t i : {0, 1, 257, 999}) {
            EXPECT_EQ(s.positions[i], (std::array<double, 3>{i * 0.5, (i % 10) * 2.0, 100.0 + i / 1000.0})) << name << " " << i;
            EXPECT_EQ(s.colours[i], (std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(i % 256), 255, 0})) << name << " " << i;
        }
    }
}

TEST(PointCloud, LasReadsTheSamePointsAsLoadersGl) {
    if (!testing_support::npm_package_installed("@loaders.gl/las")) GTEST_SKIP() << "@loaders.gl/las is not installed: run npm ci";
    testing_support::ScratchDir dir;
    std::vector<std::array<double, 3>> pts(1000);
    // All steps are whole hundredths, so the 0.01 scale of las_file can represent them. x reaches
    // 369.63, far outside the header's box, and these points must be read all the same.
    for (std::size_t i = 0; i < pts.size(); ++i)
        pts[i] = {static_cast<double>(i) * 0.37, 5.0 - static_cast<double>(i % 17) * 0.29, 1.0 + static_cast<double>(i % 7) * 0.11};
    write_file(dir / "a.las", las_file(pts, {2, 6}));
    Sample ours;
    auto r = las_info((dir / "a.las").native(), ours);
    ASSERT_TRUE(std::holds_alternative<PointCloudInfo>(r)) << std::get<std::string>(r);
    const auto theirs = testing_support::peer_points("las", dir / "a.las");
    ASSERT_TRUE(theirs) << "@loaders.gl/las could not read the file";
    // Both lists are indexed together below, so a difference in length has to stop the test here.
    ASSERT_EQ(theirs->size(), ours.positions.size());
    ASSERT_TRUE(ours.coloured());
    // At 369.63 neighbouring 32-bit floats lie about 0.00003 apart, so the tolerance of 0.0001
    // covers the peer's rounding while a slip of one 0.01 step still fails.
    for (std::size_t i = 0; i < ours.positions.size(); ++i) {
        // Each peer row must hold three coordinates followed by three colour channels, since the
        // loops below index up to 5.
        ASSERT_EQ((*theirs)[i].size(), 6u) << i;
        // The peer hands positions over as 32-bit floats.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR((*theirs)[i][k], ours.positions[i][k], 1e-4) << i << " " << k;
        for (int k = 0; k < 3; ++k) EXPECT_EQ((*theirs)[i][3 + k], ours.colours[i][k]) << i << " colour " << k;
    }
}

TEST(PointCloud, LasUpToTheTargetIsReadWholeAndBeyondItIn256Windows) {
    testing_support::ScratchDir dir;
    // 600,000 points are just read whole. One more switches to 256 windows of 600,000 / 256 = 2343
    // points each, rounded down, so the sample shrinks to 599,808.
    for (auto [count, sampled] : std::vector<std::pair<std::size_t, std::uint64_t>>{{600'000, 600'000}, {600'001, 256 * 2343}}) {
        std::vector<std::array<double, 3>> pts(count);
        // The points fill a grid 1000 wide, one row of y per thousand points.
        for (std::size_t i = 0; i < count; ++i) pts[i] = {static_cast<double>(i % 1000), static_cast<double>(i / 1000), 1.0};
        write_file(dir / "big.las", las_file(pts, {2}));
        auto r = analyze((dir / "big.las").native(), 64);
        ASSERT_TRUE(std::holds_alternative<PointCloudInfo>(r)) << std::get<std::string>(r);
        EXPECT_EQ(std::get<PointCloudInfo>(r).sampled, sampled) << count;
        // The class counts cover the sample and are not scaled up to the file: in the second case
        // class 2 has 599,808 entries, not 600,001.
        EXPECT_EQ(std::get<PointCloudInfo>(r).classes, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{2, sampled}}));
    }
}

// A GeoTIFF key directory with one key held directly in the entry.
std::string geokeys(std::uint16_t key, std::uint16_t value) {
    // Sixteen bytes hold eight 16-bit words: four for the directory's header, whose last word is
    // the number of keys, and four for the single entry. The 0 after the key says that the value
    // sits in the entry itself, and the 1 is its count.
    std::string k(16, '\0');
    const std::uint16_t words[8] = {1, 1, 0, 1, key, 0, 1, value};
    std::memcpy(k.data(), words, sizeof words);
    return k;
}

TEST(PointCloud, LasCoordinateSystemsAndLazFormatsWithoutADecoder) {
    // The LAZ refusal is a translated sentence, so the language has to be fixed before it is
    // compared.
    i18n::set_locale("en");
    testing_support::ScratchDir dir;
    const std::vector<std::array<double, 3>> pts{{1, 1, 1}, {2, 2, 2}};
    const std::string long_wkt = "COMPD_CS" + std::string(100, 'x');
    struct Case {
        std::string wkt;
        std::uint16_t record_id;
        std::optional<std::string> crs;
    };
    // The key 3072 with 25832 gives EPSG:25832, but with 32767 it gives no system at all, and 2048
    // is accepted as well. WKT without a complete quoted name falls back to its own text, cut to
    // 80 characters: long_wkt has 108.
    for (const auto& c : std::vector<Case>{{geokeys(3072, 25832), 34735, "EPSG:25832"},
                                           {geokeys(3072, 32767), 34735, std::nullopt},
                                           {geokeys(2048, 4258), 34735, "EPSG:4258"},
                                           {long_wkt, 2112, long_wkt.substr(0, 80)},
                                           {"GEOGCS[\"unclosed", 2112, "GEOGCS[\"unclosed"}}) {
        auto s = las_file(pts, {1}, c.wkt);
        // las_file writes record id 2112. Overwriting it at 18 bytes into the record makes the
        // same layout carry a key directory, while the user id and the length stay valid.
        put<std::uint16_t>(s, 227 + 18, c.record_id);
        write_file(dir / "crs.las", s);
        auto r = analyze((dir / "crs.las").native(), 64);
        ASSERT_TRUE(std::holds_alternative<PointCloudInfo>(r)) << std::get<std::string>(r);
        EXPECT_EQ(std::get<PointCloudInfo>(r).crs, c.crs) << c.wkt;
    }
    for (std::uint8_t pdrf : {4, 5, 9, 10}) {
        auto s = las_file(pts, {1});
        // The high bit marks the points as compressed and the low bits keep the format: format 9
        // is stored as 0x89. The reader has to mask the bit off to name the format in its answer.
        s[104] = static_cast<char>(0x80 | pdrf);
        // 80 bytes are enough for a record of each of these formats, so the record length gives no
        // reason of its own to refuse the file.
        put<std::uint16_t>(s, 105, 80);
        write_file(dir / "w.laz", s);
        // If the analysis succeeded, std::get would throw and fail the test. fmt prints the
        // std::uint8_t as a number, not as a character.
        EXPECT_EQ(std::get<std::string>(analyze((dir / "w.laz").native(), 64)), fmt::format("LAZ: point format {} is not supported", pdrf));
    }
    // The same refusal in German shows that the sentence is looked up when the error occurs. The
    // language is process-wide, so it is set back to English at the end for the tests that follow.
    i18n::set_locale("de");
    auto s = las_file(pts, {1});
    s[104] = static_cast<char>(0x80 | 9);
    put<std::uint16_t>(s, 105, 80);
    write_file(dir / "w.laz", s);
    EXPECT_EQ(std::get<std::string>(analyze((dir / "w.laz").native(), 64)), "LAZ: Punktformat 9 wird nicht unterstützt");
    i18n::set_locale("en");
}

TEST(PointCloud, PlyReadsAsciiAndBinaryBodiesAndRefusesBadHeaders) {
    testing_support::ScratchDir dir;
    // The face element follows the vertices, and its line "3 0 1 2" must not become a fourth
    // point. The last vertex has a blue of 300, which does not fit a byte, and must still count as
    // a point.
    write_file(dir / "a.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\nproperty uchar red\n"
                              "property uchar green\nproperty uchar blue\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
                              "0 0 0 255 0 0\n1 0 0 0 255 0\n1 1 2 0 0 300\n3 0 1 2\n");
    auto a = std::get<PointCloudInfo>(analyze((dir / "a.ply").native(), 100));
    EXPECT_EQ(a.version, "ascii");
    // A vertex line that is no text ends the body there.
    write_file(dir / "cut.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\nend_header\n"
                                "0 0 0\n1 1 \xff\n2 2 2\n");
    // The second line holds a byte that is not UTF-8. Reading stops there instead of skipping it,
    // so the good third line is not counted either.
    EXPECT_EQ(std::get<PointCloudInfo>(analyze((dir / "cut.ply").native(), 100)).sampled, 1u);
    EXPECT_EQ(a.points, 3u);
    EXPECT_EQ(a.sampled, 3u);
    EXPECT_EQ(a.attributes, (std::vector<std::string>{"red", "green", "blue"}));
    // This header carries no box, so the bounds come from the points themselves.
    EXPECT_EQ(a.bounds, (std::array<double, 6>{0, 0, 0, 1, 1, 2}));

    std::string body;
    // The six values are two points, (1.5, -2, 7.25) and (4, 4, 4). Their minima and maxima mix
    // both points, so swapped axes or a missed point would change the bounds.
    for (float v : {1.5f, -2.0f, 7.25f, 4.0f, 4.0f, 4.0f}) {
        char b[4];
        std::memcpy(b, &v, 4);
        // Reversing the bytes yields big-endian floats on a little-endian host.
        std::reverse(b, b + 4);
        body.append(b, 4);
    }
    write_file(dir / "b.ply", "ply\nformat binary_big_endian 1.0\nelement vertex 2\nproperty float x\nproperty float y\nproperty float z\nend_header\n" + body);
    auto b = std::get<PointCloudInfo>(analyze((dir / "b.ply").native(), 100));
    EXPECT_EQ(b.sampled, 2u);
    EXPECT_EQ(b.bounds, (std::array<double, 6>{1.5, -2.0, 4.0, 4.0, 4.0, 7.25}));

    // A vertex element that does not come first is not read in a binary file, even when the
    // element before it is empty. The header is still valid, so the answer is a record without
    // points, picture or bounds, not an error.
    write_file(dir / "face-first.ply", "ply\nformat binary_little_endian 1.0\nelement face 0\nelement vertex 2\nproperty float x\nproperty float y\nproperty float z\nend_header\n" + body);
    auto f = std::get<PointCloudInfo>(analyze((dir / "face-first.ply").native(), 100));
    EXPECT_EQ(f.sampled, 0u);
    EXPECT_EQ(f.png, "");
    EXPECT_FALSE(f.bounds.has_value());

    // Each text breaks one rule of the header: a list among the vertex properties, a missing y, no
    // end_header, a byte that is not UTF-8, an unknown type. The expected strings are the exact
    // answers, so a change of wording has to be made here too.
    for (auto [text, error] : std::vector<std::pair<std::string, std::string>>{
             {"ply\nformat ascii 1.0\nelement vertex 1\nproperty list uchar int i\nend_header\n", "PLY: Listen in Punkten nicht unterstützt"},
             {"ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float z\nend_header\n", "PLY: y fehlt"},
             {"ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\n", "PLY: Kopf ohne end_header"},
             {"ply\ncomment caf\xe9\nformat ascii 1.0\nend_header\n", "stream did not contain valid UTF-8"},
             {"ply\nformat binary_little_endian 1.0\nelement vertex 1\nproperty half x\nproperty float y\nproperty float z\nend_header\n", "PLY: unbekannter Typ"},
         }) {
        write_file(dir / "bad.ply", text);
        auto r = analyze((dir / "bad.ply").native(), 100);
        ASSERT_TRUE(std::holds_alternative<std::string>(r)) << text;
        EXPECT_EQ(std::get<std::string>(r), error);
    }
}

// The address space of this process in bytes, from the kernel's own account.
std::uint64_t address_space() {
    std::ifstream status("/proc/self/status");
    // The line reads "VmSize:", blanks, a number and "kB". stoull skips the blanks and stops at
    // the unit, and the factor 1024 turns the value into bytes.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    // Without a VmSize line the caller's limit would be 256 MiB in total, not 256 MiB on top of
    // what is in use.
    return 0;
}

// Runs the analysis in a child that may grow by only 256 MiB, so a reader that sizes its
// buffers from what a header claims dies there instead of passing, and compares its outcome:
// the error text, or the counts of what it read.
void expect_outcome_within_memory(const std::filesystem::path& file, const std::string& outcome) {
    // The statement runs in a child process, so the lowered limit ends with it and leaves the
    // other tests alone. Only exit code 0 passes, and the child returns it only when the text
    // matches. A failed allocation that escapes the reader therefore fails the check. The empty
    // pattern accepts any output, and the printed outcome is there for whoever reads a failure.
    EXPECT_EXIT(
        {
            i18n::set_locale("en");
            rlimit lim{};
            ::getrlimit(RLIMIT_AS, &lim);
            lim.rlim_cur = address_space() + (256u << 20);
            ::setrlimit(RLIMIT_AS, &lim);
            auto r = analyze(file.native(), 256);
            std::string got = std::holds_alternative<std::string>(r)
                                  ? std::get<std::string>(r)
                                  : fmt::format("points {} sampled {}", std::get<PointCloudInfo>(r).points, std::get<PointCloudInfo>(r).sampled);
            std::fprintf(stderr, "outcome: %s\n", got.c_str());
            std::_Exit(got == outcome ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << file.filename() << " should give: " << outcome;
}

TEST(PointCloud, HeadersThatClaimMoreThanTheFileHoldsShortenTheSampleWithinBoundedMemory) {
    testing_support::ScratchDir dir;
    std::vector<std::array<double, 3>> pts;
    for (int i = 0; i < 10; ++i) pts.push_back({i * 1.0, i * 0.5, 2.0});
    const std::string las = las_file(pts, {2});
    const std::string not_las = "LAS: not a LAS file";
    // The same points behind a LAS 1.4 header, whose 64-bit point count replaces the old one.
    auto las14 = [&](std::uint64_t count) {
        // The lambda works on a copy of the 1.2 file. Inserting 375 - 227 = 148 zero bytes after
        // the old header moves the points back, so header size and point offset must both become
        // 375.
        auto s = las;
        s.insert(227, std::string(375 - 227, '\0'));
        s[25] = 4;
        put<std::uint16_t>(s, 94, 375);
        put<std::uint32_t>(s, 96, 375);
        // The 32-bit count at 107 still says 10. When the wide count differs, the answer shows
        // which of the two the reader used.
        put<std::uint64_t>(s, 247, count);
        return s;
    };
    // The header promises one vertex but no body follows, so the hole appended to the file becomes
    // that vertex's line.
    const std::string ply_head = "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
    struct Case {
        std::string name;
        std::function<std::string()> bytes;
        // The hole reads as zero bytes and contains no line break, so a reader that collects a
        // whole line before checking its length would try to hold 1 GiB.
        std::uint64_t sparse_size;  // grown with a hole to this size when not 0
        std::string outcome;
    };
    // A count of 500,000 stays below the 600,000 read whole, while 4,000,000,000 takes the
    // windowed path, so both are tried with a false count. In either case the claimed count is
    // reported as it stands and only the sample shrinks. Offsets or sizes that contradict the
    // header's own length are errors instead.
    const std::vector<Case> cases{
        {"intact.las", [&] { return las; }, 0, "points 10 sampled 10"},
        {"count-beyond-the-file.las", [&] { auto s = las; put<std::uint32_t>(s, 107, 500'000); return s; }, 0, "points 500000 sampled 10"},
        {"windowed-count-beyond-the-file.las", [&] { auto s = las; put<std::uint32_t>(s, 107, 4'000'000'000u); return s; }, 0, "points 4000000000 sampled 10"},
        {"huge-records.las",
         [&] {
             // 600,000 records of 65,535 bytes would be about 39 GB. The file holds only 340 bytes
             // of points, less than a single such record, so nothing is sampled.
             auto s = las;
             put<std::uint16_t>(s, 105, 65'535);
             put<std::uint32_t>(s, 107, 600'000);
             return s;
         },
         0, "points 600000 sampled 0"},
        {"points-past-the-end.las", [&] { auto s = las; put<std::uint32_t>(s, 96, static_cast<std::uint32_t>(s.size() + 1000)); return s; }, 0, "points 10 sampled 0"},
        {"points-inside-the-header.las", [&] { auto s = las; put<std::uint32_t>(s, 96, 100); return s; }, 0, not_las},
        {"header-too-short.las", [&] { auto s = las; put<std::uint16_t>(s, 94, 100); return s; }, 0, not_las},
        {"truncated-header.las", [&] { return las.substr(0, 200); }, 0, not_las},
        {"intact-1.4.las", [&] { return las14(10); }, 0, "points 10 sampled 10"},
        {"wide-count-beyond-the-file.las", [&] { return las14(1ull << 62); }, 0, "points 4611686018427387904 sampled 10"},
        {"binary-count-beyond-the-file.ply",
         [] {
             // 24 bytes are two points of three floats, which is all the reader may take from a
             // claim of four billion.
             return std::string("ply\nformat binary_little_endian 1.0\nelement vertex 4000000000\nproperty float x\nproperty float y\nproperty float z\nend_header\n") +
                    std::string(24, '\0');
         },
         0, "points 4000000000 sampled 2"},
        {"binary-count-near-the-limit.ply",
         [] {
             // The count is the largest 64-bit value. Multiplied by the 24 bytes of a point it no
             // longer fits 64 bits, so the size must not be computed that way. The 48 bytes
             // present are two points.
             return std::string("ply\nformat binary_little_endian 1.0\nelement vertex 18446744073709551615\nproperty double x\nproperty double y\nproperty double z\nend_header\n") +
                    std::string(48, '\0');
         },
         0, "points 18446744073709551615 sampled 2"},
        {"ascii-count-beyond-the-file.ply",
         [] { return std::string("ply\nformat ascii 1.0\nelement vertex 1000000000000000\nproperty float x\nproperty float y\nproperty float z\nend_header\n1 2 3\n"); },
         0, "points 1000000000000000 sampled 1"},
        {"endless-header-line.ply", [] { return std::string("ply\nformat ascii 1.0\ncomment "); }, 1ull << 30, "PLY: Kopf zu lang"},
        {"endless-vertex-line.ply", [&] { return ply_head; }, 1ull << 30, "points 1 sampled 0"},
    };
    for (const auto& c : cases) {
        const auto file = dir / c.name;
        write_file(file, c.bytes());
        // Growing comes after writing, because write_file would truncate the file again. The added
        // part is a hole and needs hardly any disk space.
        if (c.sparse_size) std::filesystem::resize_file(file, c.sparse_size);
        expect_outcome_within_memory(file, c.outcome);
    }
}

TEST(PointCloud, TextFormatsCountHeadersEstimateAndTakeColours) {
    testing_support::ScratchDir dir;
    write_file(dir / "a.pts", "1234\n1 2 3\n4 5 6\n");
    // A first line with a single number is taken as the count. It is reported as exact although
    // only two points follow.
    auto pts = std::get<PointCloudInfo>(analyze((dir / "a.pts").native(), 100));
    EXPECT_EQ(pts.format, "PTS");
    EXPECT_EQ(pts.points, 1234u);
    EXPECT_FALSE(pts.estimated);
    EXPECT_EQ(pts.sampled, 2u);

    // A count beyond what the answer can carry is held at its largest value.
    for (const auto* head : {"1e400", "inf"}) {
        write_file(dir / "huge.pts", std::string(head) + "\n1 2 3\n");
        auto huge = std::get<PointCloudInfo>(analyze((dir / "huge.pts").native(), 100));
        EXPECT_EQ(huge.points, UINT64_MAX) << head;
        EXPECT_FALSE(huge.estimated);
    }

    write_file(dir / "a.xyz", "1 2 3\n4 5 6\n7 8 9\n");
    auto xyz = std::get<PointCloudInfo>(analyze((dir / "a.xyz").native(), 100));
    // Without a count line the number is marked as an estimate, even when the whole file was read
    // and 3 is exact.
    EXPECT_TRUE(xyz.estimated);
    EXPECT_EQ(xyz.points, 3u);

    // The third line has only two values and uses another separator. It is dropped without an
    // error and without ending the colours of the two good lines.
    write_file(dir / "c.csv", "1,2,3,255,0,0\n2,3,4,255,0,0\n5;6\n");
    Sample s;
    auto csv = std::get<PointCloudInfo>(text_info((dir / "c.csv").native(), s));
    EXPECT_EQ(csv.format, "CSV");
    EXPECT_EQ(s.positions.size(), 2u);
    EXPECT_TRUE(s.coloured());

    // After the two grid sizes come four lines for the scanner's pose and four for the matrix. The
    // grid promises 2 × 2 points but only two are there, and the scan counts all the same.
    write_file(dir / "s.ptx", "2\n2\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n5 5 5 0.5\n6 6 6 0.5\n");
    auto ptx = std::get<PointCloudInfo>(analyze((dir / "s.ptx").native(), 100));
    EXPECT_EQ(ptx.scans, 1u);

    // An empty file is a valid cloud of no points, not an error.
    write_file(dir / "leer.xyz", "");
    auto empty = std::get<PointCloudInfo>(analyze((dir / "leer.xyz").native(), 100));
    EXPECT_EQ(empty.points, 0u);
    EXPECT_TRUE(empty.estimated);
    EXPECT_EQ(empty.sampled, 0u);
}

TEST(PointCloud, TopViewSizesAndHeightColours) {
    // The points are pushed without a colour, so the picture has to colour them by height.
    auto sample_of = [](std::vector<std::array<double, 3>> pts) {
        Sample s;
        for (auto& p : pts) s.push(p);
        return s;
    };
    auto wide = sample_of({{0, 0, 0}, {200, 100, 5}, {100, 50, 2}});
    // The extent is 200 × 100, so the height is half the width. The wanted size is held between 64
    // and 2048: 10 becomes 64 × 32 and 5000 becomes 2048 × 1024.
    for (auto [size, w, h] : std::vector<std::array<std::uint32_t, 3>>{{10, 64, 32}, {5000, 2048, 1024}, {768, 768, 384}}) {
        auto pic = top_view(wide, size);
        EXPECT_EQ(pic.width, w) << size;
        EXPECT_EQ(pic.height, h) << size;
    }
    // All at one place and one height: one cell, coloured by the ramp's low end, shading 1.
    auto same = top_view(sample_of({{1, 1, 7}, {1, 1, 7}}), 100);
    // With no extent in either direction there is no aspect ratio to compute, and the picture
    // becomes a square of the wanted size.
    EXPECT_EQ(same.width, 100u);
    EXPECT_EQ(same.height, 100u);
    std::size_t drawn = 0;
    // A pixel takes four bytes, and an alpha other than 0 marks it as drawn.
    for (std::size_t i = 0; i < same.rgba.size(); i += 4)
        if (same.rgba[i + 3]) {
            drawn += 1;
            EXPECT_EQ((std::array<int, 3>{same.rgba[i], same.rgba[i + 1], same.rgba[i + 2]}), (std::array<int, 3>{44, 123, 182}));
        }
    EXPECT_EQ(drawn, 1u);
    EXPECT_EQ(height_colour(0.5), (std::array<std::uint8_t, 3>{166, 217, 106}));
    // A height beyond 1 is held at the ramp's upper end.
    EXPECT_EQ(height_colour(2.0), (std::array<std::uint8_t, 3>{245, 245, 245}));
    // A point that gave no colour ends colour keeping for the rest.
    Sample mixed;
    mixed.push({0, 0, 0}, std::array<std::uint8_t, 3>{1, 2, 3});
    mixed.push({1, 1, 1});
    mixed.push({2, 2, 2}, std::array<std::uint8_t, 3>{1, 2, 3});
    EXPECT_FALSE(mixed.coloured());
    // A point with a coordinate that is not a number is left out, so the size stays at 3. The
    // earlier points without a colour were kept, since only the colours are given up.
    mixed.push({NAN, 0, 0});
    EXPECT_EQ(mixed.positions.size(), 3u);
}

TEST(PointCloud, PngIsAValidRgbaFile) {
    Picture pic{3, 2, std::vector<std::uint8_t>(3 * 2 * 4, 200)};
    auto png = encode_png(pic);
    // The signature takes 8 bytes and the IHDR chunk 25, so anything after them starts at byte 33.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    EXPECT_EQ(png[24], 8);  // bit depth
    EXPECT_EQ(png[25], 6);  // RGBA
    // The IDAT data inflate back to the rows, each led by filter byte 0.
    std::uint32_t len = (png[33] << 24) | (png[34] << 16) | (png[35] << 8) | png[36];
    std::vector<std::uint8_t> rows(2 * (3 * 4 + 1));
    // uncompress takes the buffer's capacity in out and leaves the size it wrote there. The buffer
    // is exactly 2 × (3 × 4 + 1) = 26 bytes, so longer data fail the call and shorter data fail
    // the size check.
    uLongf out = rows.size();
    ASSERT_EQ(uncompress(rows.data(), &out, png.data() + 41, len), Z_OK);
    EXPECT_EQ(out, rows.size());
    EXPECT_EQ(rows[0], 0);
    EXPECT_EQ(rows[1], 200);
}

TEST(PointCloud, CommandChecksThePathAndAnswersTheRecordInItsKeyOrder) {
    i18n::set_locale("en");
    testing_support::ScratchDir dir;
    // The scratch folder becomes the one storage root, so p.xyz passes the path check while a path
    // under /etc does not.
    auto roots = std::make_shared<fsops::Roots>();
    roots->set_with({{"root:company", dir.path().native()}}, {});
    services::add(roots);
    // The points span 10 × 5, which at size 64 makes the 64 × 32 picture checked below.
    write_file(dir / "p.xyz", "0 0 0\n10 5 1\n5 2 1\n10 0 0\n0 5 0\n");
    auto answer = testing_support::run_command(preview::commands(), "preview_points", {{"path", (dir / "p.xyz").native()}, {"size", 64}});
    ASSERT_TRUE(std::holds_alternative<cmd::JsonText>(answer));
    const auto& text = std::get<cmd::JsonText>(answer).text;
    EXPECT_EQ(text.substr(0, 10), "{\"format\":");
    // ordered_json keeps the keys as they stand in the text. The plain json type sorts them and
    // would hide a change of order.
    auto j = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"format", "version", "points", "estimated", "bounds", "crs", "attributes", "classes", "scans",
                                              "sampled", "partial", "width", "height", "png", "ms"}));
    EXPECT_EQ(j["width"], 64);
    EXPECT_EQ(j["height"], 32);
    EXPECT_EQ(testing_support::error_text(testing_support::run_command(preview::commands(), "preview_points", {{"path", "/etc/p.xyz"}})),
              "/etc/p.xyz is outside the storage location.");
    write_file(dir / "x.ply", "ply\n");
    // The language is English, yet this answer is German: unlike the LAZ refusal, this reader's
    // text does not follow the locale.
    EXPECT_EQ(testing_support::error_text(testing_support::run_command(preview::commands(), "preview_points", {{"path", (dir / "x.ply").native()}})),
              "PLY: Kopf ohne end_header");
}

}  // namespace
