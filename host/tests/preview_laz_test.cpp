// LAZ files: the arithmetic decoder and integer decompressor against the test writer's encoder,
// the writer against an independent decoder (laz-perf), and the chunk table of good and of
// damaged files.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include <fmt/format.h>

#include "i18n.h"
#include "laz_writer.h"
#include "points_peer.h"
#include "preview/laz_chunks.h"
#include "preview/laz_coder.h"
#include "scratch_dir.h"

namespace {

namespace laz = preview::points::laz;
namespace tl = testing_support::laz;
using State = laz::ChunkTable::State;

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so a test can read it back on its next line. Binary mode keeps the bytes as given.
void write_file(const std::filesystem::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Two lowercase digits a byte with nothing between them, the form in which the laz-perf peer's
// lines are compared: the bytes 0x0a 0xff become "0aff".
std::string hex(const std::uint8_t* p, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += fmt::format("{:02x}", p[i]);
    return s;
}

// The file the other tests share: point format 3, chunks of 50,000 points and a short last one.
const tl::Written& survey() {
    // Built on the first call and then shared by reference for the rest of the run, so a test that
    // damages the file has to change a copy of it.
    static const tl::Written w = [] {
        const auto points = tl::survey_points(123'456);
        // The chunk counts add up to the number of points: 50,000 + 50,000 + 23,456 = 123,456.
        return tl::write_laz(points, {50'000, 50'000, 23'456}, false, 50'000);
    }();
    return w;
}

TEST(LazCoder, IntegersComeBackAsTheyWereCompressed) {
    // Predictions and values across the corrector's paths: the single bit, short lengths, lengths
    // beyond the high bits (raw bits, more than 19 of them), the wrap of 32 bits and its extremes.
    const std::vector<std::pair<std::int32_t, std::int32_t>> values = {
        {0, 0},   {0, 1},       {0, -1},        {5, 3},           {100, 355},         {-7, 1'000'000}, {0, INT32_MAX}, {0, INT32_MIN},
        {INT32_MAX, INT32_MIN}, {INT32_MIN, INT32_MAX}, {12, -123'456'789}, {3, 3},  {1 << 20, -(1 << 20)}, {-1, 2'000'000'000}};
    struct Shape {
        unsigned bits, contexts;
    };
    // The 14 values go round the contexts by index. With 2 contexts the even and odd ones share a
    // model each, with 22 each value keeps a context of its own.
    for (const Shape shape : {Shape{32, 2}, Shape{16, 4}, Shape{32, 22}}) {
        std::vector<std::uint8_t> out;
        tl::Encoder enc(out);
        tl::IntegerCompressor ic(enc, shape.bits, shape.contexts);
        ic.init();
        // Shifting a 32-bit one by 32 is undefined, so the full width gets its mask written out;
        // 16 bits give 0xFFFF.
        const std::uint32_t mask = shape.bits == 32 ? 0xFFFFFFFFu : (1u << shape.bits) - 1;
        // Brings a value into the range the shape can carry. At 16 bits -1 becomes 65,535 and
        // 1,000,000 becomes 16,960. Predictions, inputs and expected results all pass through it,
        // so both sides work on the same numbers.
        auto fit = [&](std::int32_t v) {
            return shape.bits == 32 ? v : static_cast<std::int32_t>(static_cast<std::uint32_t>(v) & mask);
        };
        // 50 rounds make 700 values, so the models are tested after they have adapted to what they
        // have seen and not just in their starting state.
        for (int round = 0; round < 50; ++round)
            for (std::size_t i = 0; i < values.size(); ++i) ic.compress(fit(values[i].first), fit(values[i].second), static_cast<unsigned>(i % shape.contexts));
        // A known pattern behind the integers. It is read back correctly only if the decoder
        // stands exactly where the encoder stood after the last integer.
        enc.write_bits(23, 0x5A5A5A);
        // An arithmetic coder holds back its last bytes until it is finished, so this comes before
        // the buffer is handed to the decoder.
        enc.done();

        laz::Decoder dec(out.data(), out.size());
        dec.init();
        laz::IntegerDecompressor id(dec, shape.bits, shape.contexts);
        id.init();
        // The same order, predictions and contexts as on the writing side: the models adapt with
        // each value, so a single differing call would put everything after it out of step. For
        // the same reason the first mismatch ends the test.
        for (int round = 0; round < 50; ++round)
            for (std::size_t i = 0; i < values.size(); ++i)
                ASSERT_EQ(id.decompress(fit(values[i].first), static_cast<unsigned>(i % shape.contexts)), fit(values[i].second))
                    << shape.bits << " bits, round " << round << ", value " << i;
        EXPECT_EQ(dec.read_bits(23), 0x5A5A5Au);
        EXPECT_FALSE(dec.overrun()) << "the decoder read past what the encoder wrote";
    }
}

TEST(LazCoder, ACutStreamIsNoticed) {
    std::vector<std::uint8_t> out;
    tl::Encoder enc(out);
    tl::IntegerCompressor ic(enc, 32, 1);
    ic.init();
    // With a prediction of 0 the whole value has to be coded. The values run from -400,000 to
    // 1,175,881, so 200 of them need far more than the half of the stream that is kept.
    for (int i = 0; i < 200; ++i) ic.compress(0, i * 7919 - 400'000);
    enc.done();
    laz::Decoder dec(out.data(), out.size() / 2);
    dec.init();
    laz::IntegerDecompressor id(dec, 32, 1);
    id.init();
    // The results are ignored: a decoder that has run out of input still returns numbers, and
    // overrun() is what tells them from real ones.
    for (int i = 0; i < 200; ++i) id.decompress(0);
    EXPECT_TRUE(dec.overrun());
}

TEST(LazWriter, LazPerfDecodesEveryPointAsTheTwinHoldsIt) {
    if (!testing_support::npm_package_installed("laz-perf")) GTEST_SKIP() << "laz-perf is not installed: run npm ci";
    testing_support::ScratchDir dir;
    const auto& w = survey();
    write_file(dir / "survey.laz", w.laz);
    const auto theirs = testing_support::peer_lines("laz", dir / "survey.laz");
    ASSERT_TRUE(theirs) << "laz-perf could not read the file";
    // In the uncompressed twin the records follow the header directly, so record i starts i *
    // kRecordLength bytes further on.
    const auto* twin = reinterpret_cast<const std::uint8_t*>(w.las.data()) + tl::kHeaderSize;
    ASSERT_EQ(theirs->size(), 123'456u);
    // ASSERT stops at the first wrong point; one early fault could otherwise report more than a
    // hundred thousand lines.
    for (std::size_t i = 0; i < theirs->size(); ++i)
        ASSERT_EQ((*theirs)[i], hex(twin + i * tl::kRecordLength, tl::kRecordLength)) << "point " << i;
    // Compression worth the name: the models did their work rather than being bypassed.
    EXPECT_LT(w.laz.size(), w.las.size() / 2);
}

TEST(LazWriter, EachChunkDecodesOnItsOwnFromTheOffsetOfTheTable) {
    if (!testing_support::npm_package_installed("laz-perf")) GTEST_SKIP() << "laz-perf is not installed: run npm ci";
    testing_support::ScratchDir dir;
    const auto& w = survey();
    write_file(dir / "survey.laz", w.laz);
    const auto table = laz::read_chunk_table((dir / "survey.laz").native());
    ASSERT_EQ(table.state, State::present) << table.error;
    ASSERT_EQ(table.chunks.size(), 3u);
    const auto* twin = reinterpret_cast<const std::uint8_t*>(w.las.data()) + tl::kHeaderSize;
    for (const auto& c : table.chunks) {
        // The peer gets just an offset and a count from the table, so a wrong offset shows up as
        // wrong points even if the file decodes well from its start.
        const auto theirs = testing_support::peer_lines("laz-chunk", dir / "survey.laz", fmt::format("{} {}", c.offset, c.points));
        ASSERT_TRUE(theirs) << "laz-perf could not decode the chunk at " << c.offset;
        ASSERT_EQ(theirs->size(), c.points);
        // c.first turns an index within the chunk into one within the file: point 5 of the third
        // chunk is record 100,005 of the twin.
        for (std::size_t i = 0; i < c.points; ++i)
            ASSERT_EQ((*theirs)[i], hex(twin + (c.first + i) * tl::kRecordLength, tl::kRecordLength)) << "chunk at " << c.offset << ", point " << i;
    }
}

// A failed ASSERT leaves this helper only, and the calling test carries on. The size is asserted
// before the loop because the loop indexes both lists by the length of the wanted one.
void expect_chunks(const laz::ChunkTable& table, const std::vector<laz::Chunk>& want, const std::string& name) {
    ASSERT_EQ(table.state, State::present) << name << ": " << table.error;
    ASSERT_EQ(table.chunks.size(), want.size()) << name;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(table.chunks[i].offset, want[i].offset) << name << " chunk " << i;
        EXPECT_EQ(table.chunks[i].bytes, want[i].bytes) << name << " chunk " << i;
        EXPECT_EQ(table.chunks[i].first, want[i].first) << name << " chunk " << i;
        EXPECT_EQ(table.chunks[i].points, want[i].points) << name << " chunk " << i;
    }
}

TEST(LazChunks, TheTableGivesTheChunksTheWriterMade) {
    testing_support::ScratchDir dir;
    const auto& fixed = survey();
    write_file(dir / "fixed.laz", fixed.laz);
    expect_chunks(laz::read_chunk_table((dir / "fixed.laz").native()), fixed.chunks, "fixed");
    // With a fixed chunk size the last count follows from the header's total: 123,456 - 2 * 50,000
    // = 23,456.
    EXPECT_EQ(fixed.chunks[2].points, 23'456u);

    // Chunks of varying size carry their counts in the table, a chunk of one point among them.
    const auto points = tl::survey_points(40'001);
    // The four chunks start at points 0, 17,000, 17,001 and 37,001. The table below tries both
    // sides of these borders, the last point 40,000, and numbers past the end, which no chunk
    // holds.
    const auto varying = tl::write_laz(points, {17'000, 1, 20'000, 3'000}, true, 0);
    write_file(dir / "varying.laz", varying.laz);
    const auto table = laz::read_chunk_table((dir / "varying.laz").native());
    expect_chunks(table, varying.chunks, "varying");

    // A window starting at a point begins with the chunk that holds it.
    const std::vector<std::pair<std::uint64_t, std::int64_t>> holding = {
        {0, 0}, {16'999, 0}, {17'000, 1}, {17'001, 2}, {37'000, 2}, {37'001, 3}, {40'000, 3}, {40'001, -1}, {UINT64_MAX, -1}};
    for (const auto& [point, chunk] : holding) {
        const auto* c = laz::chunk_holding(table, point);
        // Addresses are compared, so the result has to point into the table's own list and is
        // valid only as long as that table is.
        if (chunk < 0) EXPECT_EQ(c, nullptr) << point;
        else EXPECT_EQ(c, &table.chunks[static_cast<std::size_t>(chunk)]) << point;
    }
    EXPECT_EQ(laz::chunk_holding(laz::ChunkTable{}, 0), nullptr);
}

TEST(LazChunks, TheHeadersCountBoundsTheChunks) {
    // A header counting fewer points than the table drops the chunks beyond them and shortens the
    // last; one counting more leaves the last chunk at the chunk size (the file holds no more).
    const auto& w = survey();
    std::istringstream in(w.laz);
    // File size, start of the point data, the header's point count and the chunk size. The points
    // start after the header, 54 bytes in front of the LASzip record and the 52 bytes of the
    // record itself.
    laz::TableInput where{w.laz.size(), tl::kHeaderSize + 54 + 52, 60'000, 50'000};
    auto t = laz::read_chunk_table(in, where);
    ASSERT_EQ(t.state, State::present) << t.error;
    ASSERT_EQ(t.chunks.size(), 2u);
    // 60,000 points fill the first chunk and leave 10,000 for the second; the third is dropped.
    EXPECT_EQ(t.chunks[1].points, 10'000u);
    where.points = 1'000'000;
    t = laz::read_chunk_table(in, where);
    ASSERT_EQ(t.chunks.size(), 3u);
    // 900,000 points would remain for the third chunk, so its count is capped at 50,000. It is an
    // upper bound here, as the chunk really holds 23,456.
    EXPECT_EQ(t.chunks[2].points, 50'000u);
}

TEST(LazChunks, DamagedTablesGiveAClearErrorAndMissingOnesAreSaidToBeMissing) {
    testing_support::ScratchDir dir;
    // Error texts follow the global locale, so it is set before any of them is compared.
    i18n::set_locale("en");
    const auto& w = survey();
    const std::size_t slot = tl::kHeaderSize + 54 + 52;  // the table's offset, first in the points
    const std::size_t table = w.table_offset;
    auto with_offset = [&](std::int64_t at) {
        auto s = w.laz;
        tl::put<std::int64_t>(s, slot, at);
        return s;
    };
    // The count comes after the table's 4-byte version.
    auto with_count = [&](std::uint32_t count) {
        auto s = w.laz;
        tl::put<std::uint32_t>(s, table + 4, count);
        return s;
    };
    struct Case {
        std::string name;
        std::function<std::string()> bytes;
        State state;
        std::string error;  // the start of the error text
    };
    // Cut at table + 10 the 8-byte head is whole and the codes are not; at table + 6 the count
    // itself is torn. An offset of -1 sends the reader to the last 8 bytes of the file: a second
    // -1 there means no table, a real offset is followed. An offset of 0 or one pointing at its
    // own slot also counts as missing, while other offsets outside the file are damage.
    const std::vector<Case> cases = {
        {"intact", [&] { return w.laz; }, State::present, ""},
        {"table cut short", [&] { return w.laz.substr(0, table + 10); }, State::damaged, "LAZ: the chunk table is cut short"},
        {"table head cut short", [&] { return w.laz.substr(0, table + 6); }, State::damaged, "LAZ: the chunk table is cut short"},
        {"table past the end", [&] { return with_offset(static_cast<std::int64_t>(w.laz.size()) + 100); }, State::damaged,
         "LAZ: the chunk table at byte"},
        {"table before the points", [&] { return with_offset(100); }, State::damaged, "LAZ: the chunk table at byte 100 lies outside the file"},
        {"negative offset", [&] { return with_offset(-5); }, State::damaged, "LAZ: the chunk table at byte -5"},
        {"huge count", [&] { return with_count(0xFFFFFFFFu); }, State::damaged, "LAZ: the chunk table claims 4294967295 chunks"},
        {"negative count", [&] { return with_count(0x80000000u); }, State::damaged, "LAZ: the chunk table claims 2147483648 chunks"},
        {"unknown version", [&] { auto s = w.laz; tl::put<std::uint32_t>(s, table, 3); return s; }, State::damaged,
         "LAZ: chunk table version 3 is not supported"},
        // The table put just after the first chunk, so the chunks it lists reach past it.
        {"chunks past the table",
         [&] {
             // The first chunk still ends exactly where the table now begins, so it fits; chunk 1,
             // counted from 0, is the first to reach past it.
             auto s = w.laz.substr(0, w.chunks[1].offset) + w.laz.substr(table);
             tl::put<std::int64_t>(s, slot, static_cast<std::int64_t>(w.chunks[1].offset));
             return s;
         },
         State::damaged, "LAZ: chunk 1 of the chunk table lies outside the points"},
        {"no table written", [&] { return with_offset(0); }, State::missing, ""},
        {"placeholder left by an interrupted writer", [&] { return with_offset(static_cast<std::int64_t>(slot)); }, State::missing, ""},
        {"offset at the end, but none there", [&] { auto s = with_offset(-1); s.append(8, '\xff'); return s; }, State::missing, ""},
        {"offset at the end", [&] { auto s = with_offset(-1); s.append(8, '\0'); tl::put<std::int64_t>(s, s.size() - 8, static_cast<std::int64_t>(table)); return s; },
         State::present, ""},
        {"points cut before the offset", [&] { return w.laz.substr(0, slot + 4); }, State::missing, ""},
    };
    for (const auto& c : cases) {
        // Opening the file for writing empties it, so a short case keeps no tail of the longer one
        // before it.
        write_file(dir / "case.laz", c.bytes());
        const auto t = laz::read_chunk_table((dir / "case.laz").native());
        EXPECT_EQ(t.state, c.state) << c.name << ": " << t.error;
        // Only the start of the text is compared. An empty expectation therefore matches any text,
        // and such cases rest on the state and the chunks.
        EXPECT_EQ(t.error.substr(0, c.error.size()), c.error) << c.name;
        if (c.state == State::present) expect_chunks(t, w.chunks, c.name);
        else EXPECT_TRUE(t.chunks.empty()) << c.name;
    }
}

TEST(LazChunks, TablesOfRandomBytesNeverGiveChunksOutsideThePoints) {
    const auto& w = survey();
    // The first chunk begins right after the 8 bytes that hold the table's offset.
    const std::uint64_t start = tl::kHeaderSize + 54 + 52 + 8;
    // A fixed seed repeats the same 3000 tables in each run, so a round number in a failure is
    // enough to find its table again.
    std::uint32_t seed = 99;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    std::size_t present = 0;
    for (int round = 0; round < 3000; ++round) {
        // The table's head (version 0, a count of few or of many chunks), then random codes.
        auto s = w.laz.substr(0, w.table_offset) + std::string(8, '\0');
        tl::put<std::uint32_t>(s, w.table_offset + 4, 1 + next() % (round % 2 ? 5'000 : 4));
        // Up to 79 bytes, possibly none. They are taken from the top of each number because the
        // low bits of such a generator repeat after short periods.
        for (std::uint32_t i = 0, n = next() % 80; i < n; ++i) s.push_back(static_cast<char>(next() >> 24));
        std::istringstream in(s);
        const bool variable = round % 3 == 0;
        const auto t = laz::read_chunk_table(in, {s.size(), start - 8, 123'456, variable ? laz::kVariableChunks : 50'000});
        // The offset in the file still points at the random table, so "missing" would be a wrong
        // answer: a refusal has to be "damaged" and carry a text.
        if (t.state != State::present) {
            EXPECT_EQ(t.state, State::damaged) << round;
            EXPECT_FALSE(t.error.empty()) << round;
            continue;
        }
        ++present;
        // Running sums of bytes and points. Each chunk has to start where the one before ended,
        // without gap or overlap, and none may be empty.
        std::uint64_t at = start, first = 0;
        for (const auto& c : t.chunks) {
            ASSERT_EQ(c.offset, at) << round;
            ASSERT_GT(c.bytes, 0u) << round;
            ASSERT_EQ(c.first, first) << round;
            ASSERT_GT(c.points, 0u) << round;
            at += c.bytes;
            first += c.points;
        }
        // The chunks may end before the table but never run into it, and together they hold no
        // more points than the header counts.
        ASSERT_LE(at, w.table_offset) << round;
        ASSERT_LE(first, 123'456u) << round;
    }
    // Most random tables are refused, but not all: those that are read still have to check out.
    EXPECT_LT(present, 3000u);
}

TEST(LazChunks, TheLaszipRecordAndFilesThatAreNoLaz) {
    i18n::set_locale("en");
    const auto& w = survey();
    const auto* data = reinterpret_cast<const std::uint8_t*>(w.laz.data()) + tl::kHeaderSize + 54;
    const auto record = laz::parse_laszip_record(data, 52);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->compressor, 2);
    EXPECT_EQ(record->chunk_size, 50'000u);
    ASSERT_EQ(record->items.size(), 3u);
    EXPECT_EQ(record->items[1].type, 7);
    EXPECT_EQ(record->items[1].size, 8);
    EXPECT_EQ(record->items[1].version, 2);
    // One byte less tears the last of the three items, and 20 bytes end before the items begin;
    // both must give no record instead of a partial one.
    EXPECT_FALSE(laz::parse_laszip_record(data, 51)) << "items beyond the record";
    EXPECT_FALSE(laz::parse_laszip_record(data, 20));

    testing_support::ScratchDir dir;
    write_file(dir / "plain.las", w.las);
    const auto plain = laz::read_chunk_table((dir / "plain.las").native());
    // "Missing" is kept for compressed files without a table; a plain LAS file or one that cannot
    // be opened is reported as an error with a text.
    EXPECT_EQ(plain.state, State::damaged);
    EXPECT_EQ(plain.error, "LAZ: not a LAZ file");
    const auto none = laz::read_chunk_table((dir / "absent.laz").native());
    EXPECT_EQ(none.state, State::damaged);
    EXPECT_NE(none.error.find("absent.laz"), std::string::npos) << none.error;

    // Points compressed as one stream without chunks have no table to read.
    auto s = w.laz;
    // Overwrites the record's first field, the compressor, which was 2. The table's bytes are
    // still in the file, so the answer has to come from the record.
    tl::put<std::uint16_t>(s, tl::kHeaderSize + 54, laz::kPointwise);
    write_file(dir / "stream.laz", s);
    EXPECT_EQ(laz::read_chunk_table((dir / "stream.laz").native()).state, State::missing);
}

}  // namespace
