#include "preview/laz_chunks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "i18n.h"
#include "preview/laz_coder.h"

namespace preview::points::laz {

namespace {

template <class T>
T le(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);  // the host is little-endian, like LAS
    return v;
}

ChunkTable damaged(std::string error) {
    ChunkTable t;
    t.state = ChunkTable::State::damaged;
    t.error = std::move(error);
    return t;
}

ChunkTable missing() { return ChunkTable{}; }

bool read_at(std::istream& in, std::uint64_t at, void* to, std::size_t size) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(at));
    return in && in.read(static_cast<char*>(to), static_cast<std::streamsize>(size)) && static_cast<std::size_t>(in.gcount()) == size;
}

}  // namespace

std::optional<LaszipRecord> parse_laszip_record(const std::uint8_t* data, std::size_t size) {
    if (size < 34) return std::nullopt;
    LaszipRecord r;
    r.compressor = le<std::uint16_t>(data);
    r.coder = le<std::uint16_t>(data + 2);
    r.version_major = data[4];
    r.version_minor = data[5];
    r.version_revision = le<std::uint16_t>(data + 6);
    r.options = le<std::uint32_t>(data + 8);
    r.chunk_size = le<std::uint32_t>(data + 12);
    // Bytes 16 … 31 count and place the special extended records, which nothing here uses.
    const std::size_t items = le<std::uint16_t>(data + 32);
    if (size < 34 + items * 6) return std::nullopt;
    for (std::size_t i = 0; i < items; ++i) {
        const std::uint8_t* p = data + 34 + i * 6;
        r.items.push_back({le<std::uint16_t>(p), le<std::uint16_t>(p + 2), le<std::uint16_t>(p + 4)});
    }
    return r;
}

ChunkTable read_chunk_table(std::istream& in, const TableInput& where) {
    if (where.chunk_size == 0) return missing();
    const std::uint64_t chunks_start = where.data_offset + 8;
    if (where.data_offset >= where.file_size || chunks_start > where.file_size) return missing();
    std::int64_t table_at = 0;
    if (!read_at(in, where.data_offset, &table_at, 8)) return missing();
    // A writer that could not seek back stores -1 here and the offset in the file's last 8 bytes.
    if (table_at == -1) {
        if (where.file_size < chunks_start + 8 || !read_at(in, where.file_size - 8, &table_at, 8)) return missing();
        if (table_at == -1) return missing();
    }
    // Zero, or the offset's own place (the placeholder of a writer that was interrupted): no table.
    if (table_at == 0 || table_at == static_cast<std::int64_t>(where.data_offset)) return missing();
    if (table_at < static_cast<std::int64_t>(chunks_start) || static_cast<std::uint64_t>(table_at) > where.file_size) {
        auto t = damaged(i18n::english() ? fmt::format("LAZ: the chunk table at byte {} lies outside the file ({} bytes)", table_at, where.file_size)
                                         : fmt::format("LAZ: die Blocktabelle bei Byte {} liegt außerhalb der Datei ({} Bytes)", table_at, where.file_size));
        t.cut = table_at > 0;
        return t;
    }
    const auto table_start = static_cast<std::uint64_t>(table_at);
    std::array<std::uint32_t, 2> head{};
    if (table_start + 8 > where.file_size || !read_at(in, table_start, head.data(), 8)) {
        auto t = damaged(i18n::tr("LAZ: die Blocktabelle ist abgeschnitten", "LAZ: the chunk table is cut short"));
        t.cut = true;
        return t;
    }
    if (head[0] != 0)
        return damaged(i18n::english() ? fmt::format("LAZ: chunk table version {} is not supported", head[0])
                                       : fmt::format("LAZ: Blocktabelle der Version {} wird nicht unterstützt", head[0]));
    const std::uint32_t count = head[1];
    const std::uint64_t data_bytes = table_start - chunks_start;
    // Every chunk takes at least one byte before the table.
    if (count > kMaxChunks || count > data_bytes)
        return damaged(i18n::english() ? fmt::format("LAZ: the chunk table claims {} chunks", count)
                                       : fmt::format("LAZ: die Blocktabelle nennt {} Blöcke", count));
    const bool variable = where.chunk_size == kVariableChunks;
    const std::uint32_t chunk_size = where.chunk_size;
    ChunkTable t;
    t.state = ChunkTable::State::present;
    if (count == 0) return t;

    // The coded sizes follow the table's head, up to the file's end at most.
    in.clear();
    in.seekg(static_cast<std::streamoff>(table_start + 8));
    Decoder dec(in, where.file_size - table_start - 8);
    dec.init();
    IntegerDecompressor ic(dec, 32, 2);
    ic.init();
    std::uint32_t last_points = 0, last_bytes = 0;
    std::uint64_t offset = chunks_start, first = 0;
    for (std::uint32_t i = 0; i < count && first < where.points; ++i) {
        std::uint32_t points = chunk_size;
        if (variable) points = last_points = static_cast<std::uint32_t>(ic.decompress(static_cast<std::int32_t>(last_points), 0));
        const auto bytes = last_bytes = static_cast<std::uint32_t>(ic.decompress(static_cast<std::int32_t>(last_bytes), 1));
        if (dec.overrun()) return damaged(i18n::tr("LAZ: die Blocktabelle ist abgeschnitten", "LAZ: the chunk table is cut short"));
        if (bytes == 0 || offset + bytes > table_start || (variable && points == 0))
            return damaged(i18n::english() ? fmt::format("LAZ: chunk {} of the chunk table lies outside the points", i)
                                           : fmt::format("LAZ: Block {} der Blocktabelle liegt außerhalb der Punkte", i));
        // The header's count bounds the points; a last chunk of fixed size holds what it leaves.
        const std::uint64_t held = std::min<std::uint64_t>(points, where.points - first);
        t.chunks.push_back({offset, bytes, first, held});
        offset += bytes;
        first += held;
    }
    return t;
}

const Chunk* chunk_holding(const ChunkTable& table, std::uint64_t index) {
    const auto after = std::upper_bound(table.chunks.begin(), table.chunks.end(), index, [](std::uint64_t i, const Chunk& c) { return i < c.first; });
    if (after == table.chunks.begin()) return nullptr;
    const Chunk& c = *(after - 1);
    return index < c.first + c.points ? &c : nullptr;
}

ChunkTable read_chunk_table(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return damaged(fmt::format("{}: {}", path, std::strerror(errno)));
    std::array<std::uint8_t, 255> h{};
    in.read(reinterpret_cast<char*>(h.data()), h.size());
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got < 227 || std::memcmp(h.data(), "LASF", 4) != 0 || (h[104] & 0xC0) == 0)
        return damaged(i18n::tr("LAZ: keine LAZ-Datei", "LAZ: not a LAZ file"));
    in.clear();
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    if (end < 0) return damaged(fmt::format("{}: {}", path, std::strerror(errno)));
    TableInput where;
    where.file_size = static_cast<std::uint64_t>(end);
    where.data_offset = le<std::uint32_t>(&h[96]);
    where.points = le<std::uint32_t>(&h[107]);
    const std::uint16_t header_size = le<std::uint16_t>(&h[94]);
    if (h[25] >= 4 && got >= 255 && header_size >= 255) {
        const auto wide = le<std::uint64_t>(&h[247]);
        if (wide) where.points = wide;
    }
    const std::uint32_t records = le<std::uint32_t>(&h[100]);
    std::uint64_t at = header_size;
    for (std::uint32_t i = 0; i < records && at + 54 <= where.data_offset; ++i) {
        std::array<std::uint8_t, 54> vh{};
        if (!read_at(in, at, vh.data(), vh.size())) break;
        const auto id = le<std::uint16_t>(&vh[18]);
        const auto length = le<std::uint16_t>(&vh[20]);
        if (id == 22204 && std::memcmp(&vh[2], "laszip encoded", 14) == 0) {
            std::vector<std::uint8_t> data(length);
            if (read_at(in, at + 54, data.data(), data.size()))
                if (auto record = parse_laszip_record(data.data(), data.size()))
                    where.chunk_size = record->compressor == kPointwise ? 0 : record->chunk_size;
            break;
        }
        at += 54 + length;
    }
    return read_chunk_table(in, where);
}

}  // namespace preview::points::laz
