// The layout of a LAZ file's compressed points: the LASzip record (22204) with the chunk size and
// the point items, and the chunk table that says where each chunk of points starts in the file.
// The chunks themselves are decoded elsewhere; this only finds them, with every bound checked, so
// that a window of points can start at a chunk without decompressing from the file's start.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace preview::points::laz {

// The chunk size that marks chunks of varying point counts, each stored in the chunk table.
inline constexpr std::uint32_t kVariableChunks = 0xFFFFFFFFu;
// The compressor of a file whose points form one stream without chunks (and without a table).
inline constexpr std::uint16_t kPointwise = 1;
// The chunk size a file without a readable LASzip record is taken to have.
inline constexpr std::uint32_t kDefaultChunkSize = 50'000;
// The most chunks a table may claim: far beyond any real file, and it bounds the memory a
// hostile table can ask for.
inline constexpr std::uint32_t kMaxChunks = 1u << 24;

// One point item of the compressed record, as the LASzip record lists them.
struct Item {
    std::uint16_t type = 0;  // 6 point10, 7 gpstime11, 8 rgb12, 0 extra bytes, 10.. the 1.4 items
    std::uint16_t size = 0;  // bytes of the item in the uncompressed record
    std::uint16_t version = 0;
};

// The LASzip record (user "laszip encoded", record 22204).
struct LaszipRecord {
    std::uint16_t compressor = 0;  // 1 pointwise, 2 pointwise chunked, 3 layered chunked
    std::uint16_t coder = 0;       // 0 arithmetic
    std::uint8_t version_major = 0;
    std::uint8_t version_minor = 0;
    std::uint16_t version_revision = 0;
    std::uint32_t options = 0;
    std::uint32_t chunk_size = 0;  // points per chunk, or kVariableChunks
    std::vector<Item> items;
};

// The record from its bytes (the record's data, without the 54-byte record header); nothing when
// the bytes are too short for the items they list.
std::optional<LaszipRecord> parse_laszip_record(const std::uint8_t* data, std::size_t size);

// One chunk of compressed points.
struct Chunk {
    std::uint64_t offset = 0;  // byte offset of the chunk in the file
    std::uint64_t bytes = 0;   // its compressed length
    std::uint64_t first = 0;   // index of its first point in the file
    std::uint64_t points = 0;  // number of points it holds
};

// What the reader of the table needs from the file's header and LASzip record.
struct TableInput {
    std::uint64_t file_size = 0;
    std::uint64_t data_offset = 0;  // the header's offset to the point data
    std::uint64_t points = 0;       // the header's point count (the 64-bit one where present)
    std::uint32_t chunk_size = kDefaultChunkSize;  // 0: the points are not chunked, no table
};

struct ChunkTable {
    enum class State {
        present,  // `chunks` lists the chunks in file order
        missing,  // the file has no table (never written): read the points from the start
        damaged,  // the table is there but wrong: `error` says how
    };
    State state = State::missing;
    std::vector<Chunk> chunks;
    std::string error;  // the user's text, for a damaged table
    bool cut = false;   // damaged because the file ends before its table (a download cut short)
};

// Reads the chunk table of the compressed points that `in` holds, as `where` describes them.
// Chunks beyond the header's point count are dropped; the last chunk of fixed size holds what
// the count leaves. Never allocates more than the table's chunks that check out.
ChunkTable read_chunk_table(std::istream& in, const TableInput& where);

// The same from a file's path: reads the LAS header and the LASzip record itself. A file that is
// no LAZ file, or cannot be opened, gives a damaged table with the reason.
ChunkTable read_chunk_table(const std::string& path);

// The chunk that holds point `index` (the chunk a window starting there begins with); nothing
// when the table's chunks end before it.
const Chunk* chunk_holding(const ChunkTable& table, std::uint64_t index);

}  // namespace preview::points::laz
