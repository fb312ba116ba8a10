/*
 * Builds a ZIP archive in memory, one deflated member per call of add. Each accepted member
 * appends a header and its data to local_ and a matching directory record to central_, while
 * count_ keeps the number; finish joins the two buffers, adds the end record and empties the
 * object. Sizes and offsets go into 32-bit fields and the count into 16-bit ones, so both methods
 * refuse with a German or English message what would not fit.
 */
#include <limits>

#include <zlib.h>

#include "diagzip/diagzip.h"
#include "i18n.h"

namespace diagzip {

namespace {

constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kUtf8Name = 0x0800;
constexpr std::uint16_t kDeflate = 8;
// Every member carries this date and a zero time, so the clock has no influence on the archive's
// bytes.
constexpr std::uint16_t kDosDate = 0x5C21;  // 1 January 2026
constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kMax16 = std::numeric_limits<std::uint16_t>::max();

// Low byte first, as ZIP requires; bits above the sixteenth are dropped. put32 sends its low half
// first, so 0x04034B50 becomes the bytes 50 4B 03 04.
void put16(fsops::Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(fsops::Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void put(fsops::Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }

// A raw deflate stream (no zlib or gzip framing) at level 6.
fsops::Bytes deflate_raw(std::span<const std::uint8_t> data) {
    z_stream z{};
    // Negative window bits select the raw format. deflateBound then sizes the buffer for the worst
    // case, so one deflate call with Z_FINISH has room to end the stream.
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    fsops::Bytes out(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string too_large(std::string_view what) {
    return i18n::english() ? "ZIP: " + std::string(what) + " too large for the archive format."
                           : "ZIP: " + std::string(what) + " zu groß für das Archivformat.";
}

}  // namespace

std::optional<std::string> Zip::add(std::string_view name, std::span<const std::uint8_t> data) {
    // All checks come before the first write, so a refused member leaves both buffers and the
    // count as they were.
    if (name.size() > kMax16) return too_large("name");
    if (count_ >= kMax16) return i18n::tr("ZIP: zu viele Einträge.", "ZIP: too many entries.");
    // uInt bounds one deflate call; members of that size are far beyond what 32-bit fields hold.
    if (data.size() >= kMax32) return too_large(name);
    const fsops::Bytes packed = deflate_raw(data);
    if (packed.size() >= kMax32) return too_large(name);
    const std::uint64_t offset = local_.size();
    // The 30 is the fixed part of the local header written below: 4 + 5*2 + 3*4 + 2*2 bytes.
    if (offset + 30 + name.size() + packed.size() >= kMax32) return too_large(name);
    const auto crc = static_cast<std::uint32_t>(crc32(0L, data.data(), static_cast<uInt>(data.size())));

    put32(local_, 0x04034B50);
    put16(local_, kVersion);
    put16(local_, kUtf8Name);
    put16(local_, kDeflate);
    put16(local_, 0);
    put16(local_, kDosDate);
    put32(local_, crc);
    put32(local_, static_cast<std::uint32_t>(packed.size()));
    put32(local_, static_cast<std::uint32_t>(data.size()));
    put16(local_, static_cast<std::uint32_t>(name.size()));
    put16(local_, 0);
    put(local_, name);
    local_.insert(local_.end(), packed.begin(), packed.end());

    // The directory record repeats the checksum and sizes and must agree with the local header;
    // its last number is where that header starts in local_.
    put32(central_, 0x02014B50);
    put16(central_, kVersion);
    put16(central_, kVersion);
    put16(central_, kUtf8Name);
    put16(central_, kDeflate);
    put16(central_, 0);
    put16(central_, kDosDate);
    put32(central_, crc);
    put32(central_, static_cast<std::uint32_t>(packed.size()));
    put32(central_, static_cast<std::uint32_t>(data.size()));
    put16(central_, static_cast<std::uint32_t>(name.size()));
    put16(central_, 0);
    put16(central_, 0);
    put16(central_, 0);
    put16(central_, 0);
    put32(central_, 0);
    put32(central_, static_cast<std::uint32_t>(offset));
    put(central_, name);
    ++count_;
    return std::nullopt;
}

fsops::Result<fsops::Bytes> Zip::finish() {
    // The 22 is the size of the end record. A refusal here keeps the members collected so far.
    if (local_.size() + central_.size() + 22 >= kMax32) return fsops::own_error(too_large("archive"));
    fsops::Bytes out = std::move(local_);
    const auto offset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), central_.begin(), central_.end());
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, count_);
    put16(out, count_);
    put32(out, static_cast<std::uint32_t>(central_.size()));
    put32(out, offset);
    put16(out, 0);
    // A moved-from buffer has no guaranteed content, so it is cleared explicitly before reuse.
    local_.clear();
    central_.clear();
    count_ = 0;
    return out;
}

}  // namespace diagzip
