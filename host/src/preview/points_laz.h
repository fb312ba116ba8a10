// Compressed LAS points through laz-perf in the WebAssembly runner: the records of chosen point
// ranges, decoded chunk by chunk where the file has a chunk table and from the start otherwise.
// Private to preview/.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "preview/laz_chunks.h"

namespace preview::points::laz {

// Point indices [first, end) of the file.
struct Range {
    std::uint64_t first = 0, end = 0;
};

// Where the points begin when the file has no chunk table, and how many of them one decoder can
// read from there: all of them for a file compressed without chunks, else the first chunk's.
struct Stream {
    std::uint64_t offset = 0;
    std::uint64_t points = 0;
};

// The most bytes of one chunk that are read, and the largest file decoded whole.
inline constexpr std::uint64_t kMaxChunkBytes = 64ull << 20;
inline constexpr std::uint64_t kMaxWholeFile = 256ull << 20;

// Calls `take` with each decoded record (`record_length` bytes) of the ranges, in order; `more`
// is asked between batches of decoding and ends it when it answers false. A chunk that the file
// does not hold whole (cut off), or that is larger than kMaxChunkBytes, gives no points: the
// sample only grows shorter. Errors: the runner's or laz-perf's message, or the sentence for a
// file without chunk table larger than kMaxWholeFile. Without a table only `stream` is read.
using Take = std::function<void(const std::uint8_t* record)>;
std::variant<std::monostate, std::string> decode(const std::string& path, std::uint64_t file_size, const ChunkTable& table,
                                                 const Stream& stream, std::vector<Range> ranges, unsigned pdrf, unsigned record_length, const Take& take,
                                                 const std::function<bool()>& more);

}  // namespace preview::points::laz
