/*
 * Reads the fixed header at its byte offsets, walks the records behind it for a coordinate system
 * and the LASzip record, then fills the sample and a histogram of classes. Up to kSampleTarget
 * points are read as one range; larger clouds are read in up to kWindows windows spread over the
 * file. Plain records are reached by seeking, compressed ones through laz::decode, and both paths
 * hand each record to the same callback. When reading in windows or decoding takes more than five
 * seconds, the result is marked partial.
 */
#include "preview/points.h"
#include "preview/points_detail.h"
#include "preview/points_laz.h"

// LAS and LAZ headers: bounds, point count, coordinate system; the sample from LAS records, and
// from LAZ records that laz-perf decodes (points_laz.cpp).

namespace preview::points {

using namespace detail;

namespace {

// The name of the outermost definition of a WKT text, else its first 80 characters.
std::string wkt_name(const std::string& wkt) {
    // A text that starts with PROJCS["WGS 84 / UTM zone 32N",GEOGCS[ gives WGS 84 / UTM zone 32N.
    auto at = wkt.find("[\"");
    if (at != std::string::npos) {
        auto end = wkt.find('"', at + 2);
        if (end != std::string::npos) return wkt.substr(at + 2, end - at - 2);
    }
    return wkt.substr(0, 80);
}

// The keys are 16-bit words: four of header, the last being the number of entries, then four per
// entry: key, place of the value, count, value. An entry 3072, 0, 1, 25832 gives EPSG:25832. The
// projected code wins over the geographic one, and 0 or 32767 counts as no code.
std::optional<std::string> geotiff_crs(const std::vector<std::uint8_t>& keys) {
    if (keys.size() < 8) return std::nullopt;
    auto word = [&](std::size_t i) { return read_le<std::uint16_t>(keys.data() + i * 2); };
    std::size_t count = word(3);
    std::uint16_t projected = 0, geographic = 0;
    // Entry k ends at byte (k + 2) * 8, so a count larger than the data stops at the last whole
    // entry.
    for (std::size_t k = 0; k < count && (k + 2) * 8 <= keys.size(); ++k) {
        std::size_t e = 4 + k * 4;
        if (word(e + 1) != 0) continue;  // the value lives elsewhere, not a plain code
        if (word(e) == 3072) projected = word(e + 3);
        if (word(e) == 2048) geographic = word(e + 3);
    }
    for (auto code : {projected, geographic})
        if (code != 0 && code != 32767) return fmt::format("EPSG:{}", code);
    return std::nullopt;
}

}  // namespace

Result las_info(const std::string& path, Sample& sample) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return error_text(path);
    std::array<std::uint8_t, 375> h{};
    in.read(reinterpret_cast<char*>(h.data()), h.size());
    auto got = static_cast<std::size_t>(in.gcount());
    // A file shorter than the buffer leaves the stream failed, and later seeks would do nothing.
    in.clear();
    if (got < 227 || std::memcmp(h.data(), "LASF", 4) != 0) return std::string(i18n::english() ? "LAS: not a LAS file" : "LAS: keine LAS-Datei");
    PointCloudInfo info;
    const unsigned major = h[24], minor = h[25];
    const std::uint16_t header_size = read_le<std::uint16_t>(&h[94]);
    const std::uint32_t data_offset = read_le<std::uint32_t>(&h[96]);
    const std::uint32_t vlr_count = read_le<std::uint32_t>(&h[100]);
    const std::uint8_t format_byte = h[104];
    const bool compressed = (format_byte & 0xC0) != 0;
    const unsigned pdrf = format_byte & 0x3F;
    const std::uint16_t record_length = read_le<std::uint16_t>(&h[105]);
    std::uint64_t n = read_le<std::uint32_t>(&h[107]);
    // The 64-bit count is taken only when the header reaches that far and the value is not 0;
    // otherwise the 32-bit one stays.
    if (minor >= 4 && got >= 255 && header_size >= 255) {
        std::uint64_t wide = read_le<std::uint64_t>(&h[247]);
        if (wide) n = wide;
    }
    double scale[3], offset[3];
    for (int k = 0; k < 3; ++k) {
        scale[k] = read_le<double>(&h[131 + k * 8]);
        offset[k] = read_le<double>(&h[155 + k * 8]);
    }
    // The header stores each axis as greatest, then least; bounds takes the three least values
    // first.
    info.bounds = std::array<double, 6>{read_le<double>(&h[187]), read_le<double>(&h[203]), read_le<double>(&h[219]),
                                        read_le<double>(&h[179]), read_le<double>(&h[195]), read_le<double>(&h[211])};
    info.format = compressed ? "LAZ" : "LAS";
    info.version = fmt::format("{}.{} · PDRF {}", major, minor, pdrf <= 10 ? pdrf : 0);
    info.points = n;
    const bool has_rgb = pdrf == 2 || pdrf == 3 || pdrf == 5 || pdrf == 7 || pdrf == 8 || pdrf == 10;
    const bool has_gps = pdrf == 1 || pdrf >= 3;
    info.attributes = {"intensity", "classification"};
    if (has_rgb) info.attributes.emplace_back("rgb");
    if (has_gps) info.attributes.emplace_back("gps_time");

    // Coordinate system from the variable-length records (and, in LAS 1.4, the extended ones).
    std::optional<std::string> wkt;
    std::optional<std::string> geokeys;
    auto take_record = [&](std::uint16_t id, const std::vector<std::uint8_t>& data) {
        if (id == 2112 && !wkt) {
            std::string text(data.begin(), data.end());
            while (!text.empty() && text.back() == '\0') text.pop_back();
            wkt = wkt_name(text);
        } else if (id == 34735 && !geokeys) {
            geokeys = geotiff_crs(data);
            // The empty text marks that a key record was seen without a usable code, so a later
            // one is not tried; it is kept out of info.crs below.
            if (!geokeys) geokeys = std::string();
        }
    };
    std::optional<laz::LaszipRecord> laszip;
    std::uint64_t at = header_size;
    for (std::uint32_t i = 0; i < vlr_count && i < 10'000; ++i) {
        std::array<std::uint8_t, 54> vh{};
        in.seekg(static_cast<std::streamoff>(at));
        if (!in.read(reinterpret_cast<char*>(vh.data()), vh.size())) break;
        auto id = read_le<std::uint16_t>(&vh[18]);
        auto len = read_le<std::uint16_t>(&vh[20]);
        if (id == 2112 || id == 34735) {
            std::vector<std::uint8_t> data(len);
            if (!in.read(reinterpret_cast<char*>(data.data()), len)) break;
            take_record(id, data);
        } else if (id == 22204 && compressed && !laszip) {
            std::vector<std::uint8_t> data(len);
            if (!in.read(reinterpret_cast<char*>(data.data()), len)) break;
            laszip = laz::parse_laszip_record(data.data(), data.size());
        }
        at += 54 + len;
    }
    if (minor >= 4 && got >= 247 && !wkt) {
        std::uint64_t evlr_at = read_le<std::uint64_t>(&h[235]);
        std::uint32_t evlr_count = read_le<std::uint32_t>(&h[243]);
        for (std::uint32_t i = 0; evlr_at && i < evlr_count && i < 10'000; ++i) {
            std::array<std::uint8_t, 60> eh{};
            // The walk over the records before may have ended in a failed read, and a failed
            // stream ignores seeks.
            in.clear();
            in.seekg(static_cast<std::streamoff>(evlr_at));
            if (!in.read(reinterpret_cast<char*>(eh.data()), eh.size())) break;
            auto id = read_le<std::uint16_t>(&eh[18]);
            auto len = read_le<std::uint64_t>(&eh[20]);
            // The length is a 64-bit value from the file; data of 1 MiB or more is skipped before
            // memory is set aside for it.
            if ((id == 2112 || id == 34735) && len < (1u << 20)) {
                std::vector<std::uint8_t> data(len);
                if (!in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(len))) break;
                take_record(id, data);
            }
            evlr_at += 60 + len;
        }
    }
    if (wkt) info.crs = wkt;
    else if (geokeys && !geokeys->empty()) info.crs = geokeys;

    if (compressed && (pdrf == 4 || pdrf == 5 || pdrf == 9 || pdrf == 10))
        return i18n::english() ? fmt::format("LAZ: point format {} is not supported", pdrf) : fmt::format("LAZ: Punktformat {} wird nicht unterstützt", pdrf);
    const unsigned min_length = pdrf >= 6 ? 30 : 20;
    // Past this check, take() can read the coordinates and the class byte of a record within its
    // length, and the divisions by record_length below never meet 0.
    if (record_length < min_length) return std::string(i18n::english() ? "LAS: point records too short" : "LAS: Punkte zu kurz");
    if (header_size < 227 || data_offset < header_size)
        return std::string(i18n::english() ? "LAS: not a LAS file" : "LAS: keine LAS-Datei");
    // A header may claim more points than the file holds: every read below stops at the end of
    // the file and buffers stay at one block, so such a file only gives a shorter sample.
    const unsigned class_at = pdrf >= 6 ? 16 : 15;
    const unsigned rgb_at = pdrf == 2 ? 20 : (pdrf == 3 || pdrf == 5) ? 28 : 30;

    std::array<std::uint64_t, 256> histogram{};
    // The class is counted before push(), so a point dropped for a non-finite coordinate still
    // counts. A raw x of 123456 with scale 0.01 and offset 500000 becomes 501234.56.
    auto take = [&](const std::uint8_t* r) {
        histogram[r[class_at]] += 1;
        std::array<double, 3> p{read_le<std::int32_t>(r) * scale[0] + offset[0], read_le<std::int32_t>(r + 4) * scale[1] + offset[1],
                                read_le<std::int32_t>(r + 8) * scale[2] + offset[2]};
        std::optional<std::array<std::uint8_t, 3>> c;
        // The colour needs its own check, since the minimum length above does not cover it. Each
        // 16-bit channel keeps its high byte: 0x8040 becomes 128.
        if (has_rgb && rgb_at + 6 <= record_length)
            c = std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(read_le<std::uint16_t>(r + rgb_at) >> 8),
                                            static_cast<std::uint8_t>(read_le<std::uint16_t>(r + rgb_at + 2) >> 8),
                                            static_cast<std::uint8_t>(read_le<std::uint16_t>(r + rgb_at + 4) >> 8)};
        sample.push(p, c);
    };
    // Has to run after the reading: the counts cover the points read, which in a large cloud are
    // only a part.
    auto classes = [&] {
        for (std::uint32_t c = 0; c < 256; ++c)
            if (histogram[c]) info.classes.emplace_back(c, histogram[c]);
    };
    in.clear();
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    if (end < 0) return error_text(path);
    const auto file_size = static_cast<std::uint64_t>(end);

    if (compressed) {
        // Windows begin at the chunk that holds their first point, so that none is decoded from
        // the file's start; windows that begin at the same chunk are read once.
        // A file that ends before its table (a download cut short) keeps its first chunk, which
        // is read as in a file without a table: a shorter sample rather than none.
        auto table = laz::read_chunk_table(path);
        if (table.state == laz::ChunkTable::State::damaged && !table.cut) return table.error;
        if (table.cut) table = {};
        std::vector<laz::Range> ranges;
        if (n <= kSampleTarget) {
            ranges.push_back({0, n});
        } else {
            for (std::size_t k = 0; k < kWindows; ++k) {
                // The product is 128 bits wide because a header can claim counts near 2^64. With n
                // = 1,000,000, window 1 starts at 3906.
                std::uint64_t first = static_cast<std::uint64_t>((static_cast<unsigned __int128>(k) * n) / kWindows);
                if (table.state == laz::ChunkTable::State::present) {
                    const auto* c = laz::chunk_holding(table, first);
                    if (!c) continue;
                    // With a million points in chunks of 50,000, window 30 moves from 117187 back
                    // to 100000 and ends at 102343, the same range as windows 26 to 38.
                    first = c->first;
                }
                ranges.push_back({first, std::min<std::uint64_t>(n, first + kWindowPoints)});
            }
        }
        const auto start = Clock::now();
        // Without a table: one stream from the start of the points (a file without chunks), else
        // the first chunk behind the table's place.
        laz::Stream stream;
        const bool pointwise = laszip && laszip->compressor == laz::kPointwise;
        const std::uint32_t chunk_size = laszip ? laszip->chunk_size : laz::kDefaultChunkSize;
        stream.offset = data_offset + (pointwise ? 0 : 8);
        // The first chunk holds chunk_size points or, in a small file, all n. Chunks of varying
        // size give 0, because their counts stand only in the table.
        stream.points = pointwise ? n : chunk_size == laz::kVariableChunks ? 0 : std::min<std::uint64_t>(n, chunk_size);
        auto decoded = laz::decode(path, file_size, table, stream, std::move(ranges), pdrf, record_length, take, [&] {
            if (seconds_since(start) <= 5.0) return true;
            info.partial = true;
            return false;
        });
        if (auto* e = std::get_if<std::string>(&decoded)) return *e;
        // The limit can pass after the callback's last call, so the clock is read once more.
        if (seconds_since(start) > 5.0) info.partial = true;
        classes();
        return info;
    }

    std::vector<std::uint8_t> buf;
    // Points are read in blocks of about 1 MiB, whatever the window's size.
    const std::uint64_t block_points = std::max<std::uint64_t>(1, (1u << 20) / record_length);
    // Records of 34 bytes give 30,840 points a block; the buffer is a whole number of records, so
    // none is split between two reads.
    buf.resize(static_cast<std::size_t>(block_points * record_length));
    auto read_block = [&](std::uint64_t count) -> bool {
        in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(count * record_length));
        // A read cut off by the file's end still yields its whole records; the false result then
        // ends the window.
        auto whole = static_cast<std::uint64_t>(in.gcount()) / record_length;
        for (std::uint64_t i = 0; i < whole; ++i) take(buf.data() + i * record_length);
        return whole == count;
    };
    auto read_window = [&](std::uint64_t first, std::uint64_t count) {
        // first must not exceed n, or the subtraction wraps; both calls below keep to that.
        count = std::min(count, n - first);
        // Worked out wide: a lying count times the record length overflows 64 bits.
        const unsigned __int128 at = data_offset + static_cast<unsigned __int128>(first) * record_length;
        // A window that starts past the end adds nothing. Passing this test also means that the
        // position fits the stream offset.
        if (at >= file_size) return;
        in.clear();
        in.seekg(static_cast<std::streamoff>(at));
        if (!in) return;
        while (count) {
            const std::uint64_t block = std::min(count, block_points);
            if (!read_block(block)) return;
            count -= block;
        }
    };
    const auto start = Clock::now();
    if (n <= kSampleTarget) {
        read_window(0, n);
    } else {
        for (std::size_t k = 0; k < kWindows; ++k) {
            read_window(static_cast<std::uint64_t>((static_cast<unsigned __int128>(k) * n) / kWindows), kWindowPoints);
            // The clock is read between windows, so the first one is not cut short by it. The
            // single read above is not timed, as it covers at most kSampleTarget records.
            if (seconds_since(start) > 5.0) {
                info.partial = true;
                break;
            }
        }
    }
    classes();
    return info;
}


}  // namespace preview::points
