#include "preview/points_laz.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "i18n.h"
#include "wasm/wasm.h"

namespace preview::points::laz {

namespace {

// Chunks through ChunkDecoder: inputs[0] holds the chunks' bytes one after another, inputs[1]
// (doubles) the format, the record length, and per step the byte offset of a chunk in inputs[0]
// (or -1: go on in the chunk of the step before), the points to pass over and the points to keep.
// The answer is the kept records one after another.
constexpr std::string_view kChunks = R"js((M, inputs) => {
  const bytes = new Uint8Array(inputs[0]), plan = new Float64Array(inputs[1]);
  const pdrf = plan[0], length = plan[1];
  let total = 0;
  for (let i = 2; i < plan.length; i += 3) total += plan[i + 2];
  const out = new Uint8Array(total * length);
  const data = M._malloc(Math.max(1, bytes.length)), point = M._malloc(length);
  M.HEAPU8.set(bytes, data);
  let at = 0, d = null;
  try {
    for (let i = 2; i < plan.length; i += 3) {
      if (plan[i] >= 0) {
        if (d) d.delete();
        d = new M.ChunkDecoder();
        d.open(pdrf, length, data + plan[i]);
      }
      for (let k = 0; k < plan[i + 1]; k++) d.getPoint(point);
      for (let k = 0; k < plan[i + 2]; k++) {
        d.getPoint(point);
        out.set(M.HEAPU8.subarray(point, point + length), at);
        at += length;
      }
    }
  } finally { if (d) d.delete(); }
  return out;
})js";

std::string plan_bytes(const std::vector<double>& plan) {
    return std::string(reinterpret_cast<const char*>(plan.data()), plan.size() * sizeof(double));
}

// Ascending and without overlaps: windows that begin at the same chunk are read once.
std::vector<Range> merged(std::vector<Range> ranges) {
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.first < b.first; });
    std::vector<Range> out;
    for (const auto& r : ranges) {
        if (r.end <= r.first) continue;
        if (!out.empty() && r.first <= out.back().end) out.back().end = std::max(out.back().end, r.end);
        else out.push_back(r);
    }
    return out;
}

}  // namespace

std::variant<std::monostate, std::string> decode(const std::string& path, std::uint64_t file_size, const ChunkTable& table,
                                                 const Stream& stream, std::vector<Range> ranges, unsigned pdrf, unsigned record_length, const Take& take,
                                                 const std::function<bool()>& more) {
    ranges = merged(std::move(ranges));
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string(path + ": " + std::strerror(errno));
    auto emit = [&](const std::string& records) {
        for (std::size_t at = 0; at + record_length <= records.size(); at += record_length)
            take(reinterpret_cast<const std::uint8_t*>(records.data() + at));
    };

    if (table.state != ChunkTable::State::present) {
        // No table: the points are one stream from `stream.offset` (a file compressed without
        // chunks), or chunks whose starts after the first are unknown, so only the first one is
        // read. (laz-perf's LASZip refuses a file without a table, so its ChunkDecoder serves.)
        if (file_size > kMaxWholeFile)
            return i18n::tr("LAZ: ohne Chunk-Tabelle werden höchstens 256 MiB gelesen", "LAZ: without a chunk table at most 256 MiB are read");
        if (stream.offset >= file_size || stream.points == 0) return std::monostate{};
        std::string bytes(static_cast<std::size_t>(file_size - stream.offset), '\0');
        in.seekg(static_cast<std::streamoff>(stream.offset));
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        std::vector<double> plan{static_cast<double>(pdrf), static_cast<double>(record_length)};
        std::uint64_t position = 0;
        for (const auto& r : ranges) {
            const std::uint64_t end = std::min(r.end, stream.points);
            if (r.first >= end) break;
            plan.push_back(position == 0 && plan.size() == 2 ? 0.0 : -1.0);
            plan.push_back(static_cast<double>(r.first - position));
            plan.push_back(static_cast<double>(end - r.first));
            position = end;
        }
        if (plan.size() == 2) return std::monostate{};
        auto got = wasm::run(wasm::kLazPerf, kChunks, {bytes, plan_bytes(plan)});
        if (!got) return got.error().text;
        emit(*got);
        return std::monostate{};
    }

    // One job per batch of chunks of at most 64 MiB, each a fresh instance.
    std::string bytes;
    std::vector<double> plan;
    auto flush = [&]() -> std::variant<std::monostate, std::string> {
        if (plan.empty()) return std::monostate{};
        std::vector<double> all{static_cast<double>(pdrf), static_cast<double>(record_length)};
        all.insert(all.end(), plan.begin(), plan.end());
        auto got = wasm::run(wasm::kLazPerf, kChunks, {bytes, plan_bytes(all)});
        bytes.clear();
        plan.clear();
        if (!got) return got.error().text;
        emit(*got);
        return std::monostate{};
    };
    for (const auto& r : ranges) {
        for (const Chunk* c = chunk_holding(table, r.first); c && c < table.chunks.data() + table.chunks.size() && c->first < r.end; ++c) {
            const std::uint64_t keep = std::min(r.end, c->first + c->points) - c->first;
            // Only as much of the chunk as its kept points can take (compressed points are never
            // twice their records), and never a chunk the file cuts off.
            const std::uint64_t want = std::min<std::uint64_t>(c->bytes, keep * record_length * 2 + 4096);
            if (keep == 0 || c->bytes > kMaxChunkBytes || c->offset > file_size || c->bytes > file_size - c->offset) continue;
            if (!bytes.empty() && bytes.size() + want > kMaxChunkBytes) {
                if (auto e = flush(); std::holds_alternative<std::string>(e)) return e;
                if (!more()) return std::monostate{};
            }
            const std::size_t at = bytes.size();
            bytes.resize(at + static_cast<std::size_t>(want));
            in.clear();
            in.seekg(static_cast<std::streamoff>(c->offset));
            in.read(bytes.data() + at, static_cast<std::streamsize>(want));
            if (static_cast<std::uint64_t>(in.gcount()) != want) {
                bytes.resize(at);
                continue;
            }
            plan.push_back(static_cast<double>(at));
            plan.push_back(0.0);
            plan.push_back(static_cast<double>(keep));
        }
    }
    return flush();
}

}  // namespace preview::points::laz
