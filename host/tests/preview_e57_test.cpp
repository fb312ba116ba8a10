// E57 scans written here page by page with their checksums: header fields, poses, spherical
// coordinates, colours, the per-scan step, damaged pages and files that lie about themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>

#include <fmt/format.h>

#include "i18n.h"
#include "points_peer.h"
#include "preview/points.h"
#include "scratch_dir.h"

namespace {

using namespace preview::points;

// Works bit by bit: each byte is mixed into the low end, then eight shifts follow, with the
// reversed polynomial mixed in whenever a 1 falls out. The register starts as all ones and is
// inverted at the end, as CRC-32C requires.
std::uint32_t crc32c(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

// Turns an offset in the plain data into one in the file, where four checksum bytes follow each
// 1020 bytes. Offset 1020 becomes 1024, and 2050 becomes 2 * 1024 + 10 = 2058.
std::uint64_t physical(std::uint64_t logical) { return logical / 1020 * 1024 + logical % 1020; }

template <class T>
void put(std::string& s, std::size_t at, T v) {
    // Grows the string with zeros when the value does not fit yet. The type argument sets how many
    // bytes are written, so callers name it, and the bytes go out in the order of the machine,
    // which has to be little-endian for this format.
    if (s.size() < at + sizeof v) s.resize(at + sizeof v);
    std::memcpy(s.data() + at, &v, sizeof v);
}

// One field of a scan: its prototype element, its width in bits and its raw value per record.
struct Field {
    std::string xml;
    unsigned bits;
    // Gets the record index and answers the bits as stored, with the minimum already taken off.
    // Bits above the field's width are not written.
    std::function<std::uint64_t(std::uint64_t)> raw;
};

// The pattern of the double unchanged, not its value converted to an integer.
std::uint64_t bits_of(double d) {
    std::uint64_t v;
    std::memcpy(&v, &d, 8);
    return v;
}

Field float64(const std::string& name, std::function<double(std::uint64_t)> value) {
    return {fmt::format("<{0} type=\"Float\"/>", name), 64, [value](std::uint64_t i) { return bits_of(value(i)); }};
}

Field integer(const std::string& name, std::int64_t min, std::int64_t max, std::function<std::int64_t(std::uint64_t)> value) {
    // Finds the smallest width that can tell the values apart: 0 to 255 needs 8 bits, 0 to 2 needs
    // 2, and a field whose minimum equals its maximum needs none.
    unsigned bits = 0;
    while ((std::uint64_t{1} << bits) < static_cast<std::uint64_t>(max - min) + 1) ++bits;
    // The distance from the minimum is stored, so a reader has to add the minimum from the
    // prototype back on.
    return {fmt::format("<{0} type=\"Integer\" minimum=\"{1}\" maximum=\"{2}\"/>", name, min, max), bits,
            [value, min](std::uint64_t i) { return static_cast<std::uint64_t>(value(i) - min); }};
}

// Describes one scan to write. The data follows records and fields, while claimed and offset
// change just what the XML says, which makes files that contradict themselves.
struct ScanSpec {
    std::uint64_t records;
    std::vector<Field> fields;
    std::string pose;                         // XML inside the scan, e.g. a <pose> element
    std::optional<std::uint64_t> claimed;     // a record count other than the real one
    std::optional<std::uint64_t> offset;      // a section offset other than the real one
};

// Puts a page's checksum right again after a test changed its bytes.
void reseal(std::string& file, std::size_t page) {
    // The checksum covers the first 1020 bytes and is stored in the last four, highest byte first.
    // Without it a changed page is reported as damaged before the change under test has any
    // effect.
    const std::uint32_t crc = crc32c(reinterpret_cast<const std::uint8_t*>(file.data() + page * 1024), 1020);
    for (int k = 0; k < 4; ++k) file[page * 1024 + 1020 + k] = static_cast<char>(crc >> (8 * (3 - k)));
}

// A whole E57 file: header, one compressed-vector section per scan, the XML at the end, all
// laid out on 1024-byte pages of 1020 bytes and a big-endian CRC-32C.
std::string e57_file(const std::vector<ScanSpec>& scans, const std::string& root_extra = "") {
    // Room for the file header, which is filled in at the end, when the file length and the place
    // of the XML are known.
    std::string logical(48, '\0');
    std::string scans_xml;
    for (const auto& scan : scans) {
        while (logical.size() % 4) logical.push_back('\0');
        // The padding above puts the section on a multiple of four bytes. Offsets are counted
        // without checksums up to here and converted when they are written.
        const std::uint64_t section = logical.size();
        std::vector<std::string> streams;
        for (const auto& f : scan.fields) {
            // Each field gets a stream of its own, rounded up to whole bytes: four records of 2
            // bits take one byte, and a field of zero bits has an empty stream.
            std::string bytes((scan.records * f.bits + 7) / 8, '\0');
            std::uint64_t pos = 0;
            for (std::uint64_t i = 0; i < scan.records; ++i) {
                const std::uint64_t v = f.raw(i);
                // Bits go in lowest first and run on across byte borders with no gap between
                // records. With 2-bit values 0, 0, 0, 2 the last one starts at bit 6, so the one
                // set bit is bit 7 of the first byte.
                for (unsigned b = 0; b < f.bits; ++b, ++pos)
                    if ((v >> b) & 1) bytes[pos / 8] = static_cast<char>(bytes[pos / 8] | (1 << (pos % 8)));
            }
            streams.push_back(std::move(bytes));
        }
        std::string body;
        // Packet and stream lengths are stored in 16 bits, so the streams share about 60,000 bytes
        // per packet, which leaves room for the packet header. Three streams get 20,000 bytes
        // each; seven get 8,571, rounded down to 8,568.
        const std::size_t piece = streams.empty() ? 0 : (60'000 / streams.size()) & ~std::size_t{3};
        std::size_t done = 0, longest = 0;
        for (const auto& s : streams) longest = std::max(longest, s.size());
        // Runs at least once, so a scan with no stored bits still has a packet. Without fields the
        // piece is 0, and the loop ends after this first round.
        do {
            std::string packet(6 + 2 * streams.size(), '\0');
            packet[0] = 1;
            put<std::uint16_t>(packet, 4, static_cast<std::uint16_t>(streams.size()));
            for (std::size_t k = 0; k < streams.size(); ++k) {
                // Narrow fields run out earlier and then add parts of length 0. One packet can
                // therefore hold different numbers of records for different fields, and a reader
                // must keep its position for each stream separately.
                const std::string part = done < streams[k].size() ? streams[k].substr(done, piece) : "";
                put<std::uint16_t>(packet, 6 + 2 * k, static_cast<std::uint16_t>(part.size()));
                packet += part;
            }
            while (packet.size() % 4) packet.push_back('\0');
            // Stored as the length minus one, padding included, so it has to come after the
            // padding.
            put<std::uint16_t>(packet, 2, static_cast<std::uint16_t>(packet.size() - 1));
            body += packet;
            done += piece;
        } while (done < longest);
        std::string header(32, '\0');
        header[0] = 1;
        // The section length counts its own 32-byte header and is in plain bytes, while the data
        // offset below is a position in the file and so includes the checksums.
        put<std::uint64_t>(header, 8, 32 + body.size());
        put<std::uint64_t>(header, 16, physical(section + 32));
        logical += header + body;
        std::string proto;
        for (const auto& f : scan.fields) proto += f.xml;
        // The real offset and record count go in unless the scan asks for others. The pose text is
        // inserted as it stands ahead of the points, so other elements such as a guid can come the
        // same way.
        scans_xml += fmt::format("<vectorChild type=\"Structure\">{}<points type=\"CompressedVector\" fileOffset=\"{}\" recordCount=\"{}\">"
                                 "<prototype type=\"Structure\">{}</prototype><codecs type=\"Vector\"/></points></vectorChild>",
                                 scan.pose, scan.offset.value_or(physical(section)), scan.claimed.value_or(scan.records), proto);
    }
    const std::uint64_t xml_at = logical.size();
    const std::string xml = "<?xml version=\"1.0\"?><e57Root type=\"Structure\" xmlns=\"http://www.astm.org/COMMIT/E57/2010-e57-v1.0\">"
                            "<versionMajor type=\"Integer\">1</versionMajor><versionMinor type=\"Integer\">0</versionMinor>" +
                            root_extra + "<data3D type=\"Vector\">" + scans_xml + "</data3D></e57Root>";
    logical += xml;
    // Rounds up to whole pages, so 1,021 bytes take two. The rest of the last page is zeros, which
    // its checksum covers as well.
    const std::uint64_t pages = (logical.size() + 1019) / 1020;
    logical.resize(pages * 1020, '\0');
    std::memcpy(logical.data(), "ASTM-E57", 8);
    put<std::uint32_t>(logical, 8, 1);
    put<std::uint32_t>(logical, 12, 0);
    // The file length and the XML offset count the checksum bytes; the XML length does not. Mixing
    // these up still works for small offsets on the first page and fails behind it.
    put<std::uint64_t>(logical, 16, pages * 1024);
    put<std::uint64_t>(logical, 24, physical(xml_at));
    put<std::uint64_t>(logical, 32, xml.size());
    put<std::uint64_t>(logical, 40, 1024);
    std::string file;
    for (std::uint64_t p = 0; p < pages; ++p) {
        std::string page = logical.substr(p * 1020, 1020);
        // Computed last, because the header on page 0 has just been filled in.
        const std::uint32_t crc = crc32c(reinterpret_cast<const std::uint8_t*>(page.data()), 1020);
        for (int k = 3; k >= 0; --k) page.push_back(static_cast<char>(crc >> (8 * k)));
        file += page;
    }
    return file;
}

Result read_e57(const testing_support::ScratchDir& dir, const std::string& bytes, Sample& sample) {
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the reader opens the file. Each call replaces the file of the one before.
    std::ofstream(dir / "s.e57", std::ios::binary) << bytes;
    return e57_info((dir / "s.e57").native(), sample);
}

TEST(E57, ReadsCartesianAndSphericalScansWithPoseColoursAndHeaderFields) {
    testing_support::ScratchDir dir;
    // Scan 0: x = i, y = 0, z = 1, turned a quarter about z and moved by (10, 20, 30).
    const double h = std::sqrt(0.5);
    // A quaternion with w = z = √0.5 turns (x, y, z) into (-y, x, z). Record i, at (i, 0, 1), thus
    // becomes (0, i, 1) and after the move (10, 20 + i, 31). Record 3 is marked invalid and must
    // not appear.
    ScanSpec posed{4,
                   {float64("cartesianX", [](std::uint64_t i) { return static_cast<double>(i); }), float64("cartesianY", [](std::uint64_t) { return 0.0; }),
                    float64("cartesianZ", [](std::uint64_t) { return 1.0; }), integer("colorRed", 0, 255, [](std::uint64_t i) { return 50 * i; }),
                    integer("colorGreen", 0, 255, [](std::uint64_t) { return 255; }), integer("colorBlue", 0, 255, [](std::uint64_t) { return 0; }),
                    integer("cartesianInvalidState", 0, 2, [](std::uint64_t i) { return i == 3 ? 2 : 0; })},
                   fmt::format("<pose type=\"Structure\"><rotation type=\"Structure\"><w type=\"Float\">{0}</w><x type=\"Float\">0</x><y type=\"Float\">0</y>"
                               "<z type=\"Float\">{0}</z></rotation><translation type=\"Structure\"><x type=\"Float\">10</x><y type=\"Float\">20</y>"
                               "<z type=\"Float\">30</z></translation></pose>",
                               h)};
    // Scan 1: range 2 straight up (elevation 90°) and range 1 along azimuth 90°.
    ScanSpec spherical{2,
                       {float64("sphericalRange", [](std::uint64_t i) { return i == 0 ? 2.0 : 1.0; }),
                        float64("sphericalAzimuth", [](std::uint64_t i) { return i == 0 ? 0.0 : M_PI / 2; }),
                        float64("sphericalElevation", [](std::uint64_t i) { return i == 0 ? M_PI / 2 : 0.0; }),
                        {"<intensity type=\"Float\" precision=\"single\"/>", 32, [](std::uint64_t) { return std::uint64_t{0x3F000000}; }}},
                       ""};
    Sample sample;
    auto r = read_e57(dir, e57_file({posed, spherical}, "<coordinateMetadata type=\"String\">EPSG:25832</coordinateMetadata>"), sample);
    ASSERT_TRUE(std::holds_alternative<PointCloudInfo>(r)) << std::get<std::string>(r);
    const auto& info = std::get<PointCloudInfo>(r);
    EXPECT_EQ(info.format, "E57");
    EXPECT_EQ(info.version, "1.0");
    EXPECT_EQ(info.crs, "EPSG:25832");
    EXPECT_EQ(info.scans, 2u);
    // Counts the declared records, 4 + 2, including the invalid one; the sample holds five.
    EXPECT_EQ(info.points, 6u);
    // The attributes of both scans are merged: rgb comes from the first and intensity from the
    // second. The invalid-state field is not listed.
    EXPECT_EQ(info.attributes, (std::vector<std::string>{"intensity", "rgb"}));
    EXPECT_FALSE(info.partial);
    const std::vector<std::array<double, 3>> expected{{10, 20, 31}, {10, 21, 31}, {10, 22, 31}, {0, 0, 2}, {0, 1, 0}};
    ASSERT_EQ(sample.positions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(sample.positions[i][k], expected[i][k], 1e-9) << i << " " << k;
    // The spherical scan has no colour, so colour keeping ends with it.
    ASSERT_EQ(sample.colours.size(), 3u);
    // The third record has red 50 * 2 = 100.
    EXPECT_EQ(sample.colours[2], (std::array<std::uint8_t, 3>{100, 255, 0}));
}

TEST(E57, PosedPointsMatchWebE57) {
    if (!testing_support::npm_package_installed("web-e57")) GTEST_SKIP() << "web-e57 is not installed: run npm ci";
    testing_support::ScratchDir dir;
    // Two scans, the second turned a quarter about z and moved, so the pose is part of the check.
    const double h = std::sqrt(0.5);
    // x grows with each record, so a lost or swapped one shows at once, while y runs from -6 to 6
    // and z from 1.00 to 1.99 in cycles.
    auto scan = [](std::uint64_t records, std::string pose) {
        return ScanSpec{records,
                        {float64("cartesianX", [](std::uint64_t i) { return 0.25 * static_cast<double>(i); }),
                         float64("cartesianY", [](std::uint64_t i) { return static_cast<double>(i % 13) - 6.0; }),
                         float64("cartesianZ", [](std::uint64_t i) { return 1.0 + 0.01 * static_cast<double>(i % 100); })},
                        std::move(pose)};
    };
    const std::string pose = fmt::format(
        "<pose type=\"Structure\"><rotation type=\"Structure\"><w type=\"Float\">{0}</w><x type=\"Float\">0</x><y type=\"Float\">0</y>"
        "<z type=\"Float\">{0}</z></rotation><translation type=\"Structure\"><x type=\"Float\">10</x><y type=\"Float\">20</y>"
        "<z type=\"Float\">30</z></translation></pose>",
        h);
    Sample ours;
    // The peer insists on the fields every E57 writer sets; ours reads without them.
    const std::string root = "<formatName type=\"String\">ASTM E57 3D Imaging Data File</formatName>"
                             "<guid type=\"String\">{6f0e1d3a-0000-4000-8000-000000000001}</guid><images2D type=\"Vector\"/>";
    // Doubled braces stand for single ones in the format text, so n becomes the last digit inside
    // the braces. The two scans need different ids, which is why this is a function.
    auto guid = [](int n) { return fmt::format("<guid type=\"String\">{{6f0e1d3a-0000-4000-8000-00000000010{}}}</guid>", n); };
    auto r = read_e57(dir, e57_file({scan(300, guid(1)), scan(200, guid(2) + pose)}, root), ours);
    ASSERT_TRUE(std::holds_alternative<PointCloudInfo>(r)) << std::get<std::string>(r);
    // 300 + 200 records are few enough that none is skipped; otherwise the comparison by index
    // below would not line up.
    ASSERT_EQ(ours.positions.size(), 500u);
    // Reads the file that read_e57 has just written, so it must come after that call.
    const auto theirs = testing_support::peer_points("e57", dir / "s.e57");
    ASSERT_TRUE(theirs) << "web-e57 could not convert the file";
    // Has to stop the test on a mismatch, since the loop uses the same index in both lists.
    ASSERT_EQ(theirs->size(), ours.positions.size());
    for (std::size_t i = 0; i < ours.positions.size(); ++i) {
        // The peer may add colours after the coordinates, so a point can have more than three
        // numbers.
        ASSERT_GE((*theirs)[i].size(), 3u) << i;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR((*theirs)[i][k], ours.positions[i][k], 1e-6) << i << " " << k;
    }
}

TEST(E57, EachScanKeepsEveryStepthRecordOfItsQuota) {
    testing_support::ScratchDir dir;
    // Three scans of 1,000,000 records: a quota of 200,000 each, so every 5th record. Only x
    // varies (4 bits), so the kept records show in it: 0, 5, 10, 15, 20 % 16 = 4, ...
    auto scan = [](std::int64_t z) {
        // y and z have equal minimum and maximum, so they take no bits and their values come from
        // the prototype alone. z then tells which scan a point came from.
        return ScanSpec{1'000'000,
                        {integer("cartesianX", 0, 15, [](std::uint64_t i) { return static_cast<std::int64_t>(i % 16); }),
                         integer("cartesianY", 7, 7, [](std::uint64_t) { return 7; }), integer("cartesianZ", z, z, [z](std::uint64_t) { return z; })},
                        ""};
    };
    Sample sample;
    auto r = read_e57(dir, e57_file({scan(1), scan(2), scan(3)}), sample);
    ASSERT_TRUE(std::holds_alternative<PointCloudInfo>(r)) << std::get<std::string>(r);
    EXPECT_EQ(std::get<PointCloudInfo>(r).points, 3'000'000u);
    ASSERT_EQ(sample.positions.size(), 600'000u);
    // Covers the start, both sides of the border between scans 1 and 2, and the inside of scan 3.
    // Index 450,001 is the 50,001st kept record counting from 0, so x = 250,005 % 16 = 5 and z =
    // 3.
    for (std::size_t i : {0, 1, 2, 3, 4, 199'999, 200'000, 450'001})
        EXPECT_EQ(sample.positions[i], (std::array<double, 3>{static_cast<double>((i % 200'000) * 5 % 16), 7.0, static_cast<double>(1 + i / 200'000)})) << i;
}

TEST(E57, DamagedAndLyingFilesGiveAClearErrorOrAShorterSample) {
    i18n::set_locale("en");
    testing_support::ScratchDir dir;
    auto line = [](std::uint64_t n) {
        return ScanSpec{n,
                        {float64("cartesianX", [](std::uint64_t i) { return static_cast<double>(i); }), float64("cartesianY", [](std::uint64_t) { return 0.0; }),
                         float64("cartesianZ", [](std::uint64_t) { return 0.0; })},
                        ""};
    };
    const std::string good = e57_file({line(200)});
    auto lying = line(200);
    // The data still holds 200 records. The step is worked out from the claimed count and grows
    // far beyond 200, so record 0 is the only real one that is kept.
    lying.claimed = 1'000'000'000'000ull;
    struct Case {
        std::string name;
        std::string bytes;
        std::string outcome;
    };
    auto flipped = good;
    // One flipped bit inside the data of page 1, left without a new checksum on purpose.
    flipped[1024 + 500] ^= 0x40;
    auto huge_xml = good;
    // The XML length is the eight-byte number at offset 32, lowest byte first, so byte 35 counts
    // in steps of 16 MiB and 0x40 of them make 1 GiB.
    huge_xml[32] = 0;
    huge_xml[35] = 0x40;  // 1 GiB of XML claimed
    reseal(huge_xml, 0);
    auto xml_past_end = good;
    // Byte 28 is the fifth byte of the offset stored at 24, so setting it to 1 adds 4 GiB.
    xml_past_end[28] = 0x01;  // the XML's offset moves far past the file
    reseal(xml_past_end, 0);
    auto lost = line(3);
    // Set before the file is built, so the checksums already fit and no reseal is needed.
    lost.offset = 1ull << 40;
    // The cut at 2048 falls exactly between two pages, so the remaining pages are intact and the
    // error is about missing data, not damage. The file of x's is named as not being E57 rather
    // than as a damaged page.
    const std::vector<Case> cases{
        {"intact", good, "sampled 200"},
        {"damaged page", flipped, "E57: page 1 damaged"},
        {"not an E57 file", std::string(4096, 'x'), "E57: not an E57 file"},
        {"shorter than a page", good.substr(0, 600), "E57: not an E57 file"},
        {"cut off inside the points", good.substr(0, 2048), "E57: data past the end of the file"},
        {"XML too large", huge_xml, "E57: XML section too large"},
        {"XML past the end", xml_past_end, "E57: data past the end of the file"},
        {"record count beyond the data", e57_file({lying}), "sampled 1"},
        {"section outside the file", e57_file({lost}), "E57: point data of scan 0 not found"},
    };
    for (const auto& c : cases) {
        Sample sample;
        auto r = read_e57(dir, c.bytes, sample);
        // Brings both outcomes into one text, so a file that reads when it should fail shows how
        // many points it gave.
        const std::string got = std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : fmt::format("sampled {}", sample.positions.size());
        EXPECT_EQ(got, c.outcome) << c.name;
    }
    i18n::set_locale("de");
    Sample sample;
    EXPECT_EQ(std::get<std::string>(read_e57(dir, flipped, sample)), "E57: Seite 1 beschädigt");
    // The locale holds for the whole process, so it is put back for the tests that follow.
    i18n::set_locale("en");
}

TEST(E57, TheSummaryGoesThroughTheAnalysis) {
    testing_support::ScratchDir dir;
    // The ending is in capitals, so the choice of reader by extension must ignore case.
    std::ofstream(dir / "a.E57", std::ios::binary) << e57_file({ScanSpec{3,
                                                                          {float64("cartesianX", [](std::uint64_t i) { return i * 2.0; }),
                                                                           float64("cartesianY", [](std::uint64_t i) { return i * 1.0; }),
                                                                           float64("cartesianZ", [](std::uint64_t) { return 5.0; })},
                                                                          ""}});
    auto r = analyze((dir / "a.E57").native(), 64);
    ASSERT_TRUE(std::holds_alternative<PointCloudInfo>(r)) << std::get<std::string>(r);
    const auto& info = std::get<PointCloudInfo>(r);
    EXPECT_EQ(info.sampled, 3u);
    // The three minimums come first, then the three maximums: x runs from 0 to 4, y from 0 to 2,
    // and z is 5 throughout.
    EXPECT_EQ(info.bounds, (std::array<double, 6>{0, 0, 5, 4, 2, 5}));
    EXPECT_EQ(info.width, 64u);
    // The points have no height at all, and a picture must still come out of that zero range.
    EXPECT_FALSE(info.png.empty());
}

}  // namespace
