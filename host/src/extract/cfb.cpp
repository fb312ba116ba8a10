/*
 * Opens a compound file, loads its allocation tables and directory, and then hands out single
 * streams by name. File::open must come first, since it fills the sector size, the tables and the
 * entry list on which the other methods rest. Both tables are linked lists in an array: the value
 * at a sector's index is the number of the next sector, and File::chain walks either of them. A
 * large stream is read sector by sector through the main table, a small one through the mini table
 * out of the mini stream, which is read once and kept in the object.
 */
#include "extract/cfb.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace extract::cfb {

namespace {

// Table values above kMaxSector are marks and not sector numbers. Only kEndOfChain ends a chain
// properly; the walk reports the others as damage.
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kMaxSector = 0xFFFFFFFA;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::uint32_t kMiniSector = 64;
constexpr std::uint32_t kEntrySize = 128;
constexpr std::size_t kHeaderDifat = 109;

constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Builds the value byte by byte, so `p` needs no alignment. The top byte is widened to unsigned
// before its shift, because 0x80 or more moved up by 24 bits does not fit a signed int.
std::uint32_t u32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint32_t>(b[0] | b[1] << 8 | b[2] << 16) | static_cast<std::uint32_t>(b[3]) << 24;
}
std::uint16_t u16(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

fsops::Error damaged(std::string_view what) { return fsops::own_error("damaged compound file: " + std::string(what)); }

char16_t fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// Reads `len` bytes at `offset`; bytes past the end of the file read as zero, since writers
// may leave the last sector short.
fsops::Status pread_full(int fd, char* out, std::size_t len, std::uint64_t offset) {
    // pread may deliver less than was asked for, so the loop goes on until the buffer is full or
    // the file ends; an interrupted call is repeated.
    std::size_t done = 0;
    while (done < len) {
        const ssize_t n = ::pread(fd, out + done, len - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return err(errno);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    std::memset(out + done, 0, len - done);
    return {};
}

}  // namespace

// The header takes the place of one whole sector, so sector 0 begins at sector_size_: with
// 512-byte sectors, sector 2 lies at (2 + 1) * 512 = 1536. The number is widened to 64 bits before
// the sum, so a high one cannot wrap. `out` must have room for sector_size_ bytes.
fsops::Status File::read_sector(std::uint32_t sector, char* out) {
    if (sector >= sectors_in_file_) return damaged("sector out of range");
    return pread_full(fd_.get(), out, sector_size_, (static_cast<std::uint64_t>(sector) + 1) * sector_size_);
}

// The sectors of a chain through `table` from `start`; more than `limit_sectors` of them is the
// error `too_long`.
Result<std::vector<std::uint32_t>> File::chain(const std::vector<std::uint32_t>& table, std::uint32_t start,
                                               std::uint64_t limit_sectors, std::string_view too_long) {
    std::vector<std::uint32_t> out;
    // One flag per table entry finds a circle at the first sector met twice, so the walk ends
    // after at most table.size() steps. A `start` of kEndOfChain gives an empty list and no error.
    std::vector<bool> seen(table.size());
    for (std::uint32_t s = start; s != kEndOfChain;) {
        if (s > kMaxSector || s >= table.size()) return damaged("sector out of range");
        if (seen[s]) return damaged("cyclic sector chain");
        if (out.size() >= limit_sectors) return damaged(too_long);
        seen[s] = true;
        out.push_back(s);
        s = table[s];
    }
    return out;
}

// The size is compared with the file before anything is allocated for it. A stream of 1000 bytes
// in 512-byte sectors needs 2 of them: 1024 bytes are read and the result is cut to 1000. A chain
// longer than needed is accepted and its surplus left unread.
Result<std::string> File::read_chain(std::uint32_t start, std::uint64_t size) {
    if (size > file_size_) return damaged("stream larger than the file");
    const std::uint64_t needed = (size + sector_size_ - 1) / sector_size_;
    auto sectors = chain(fat_, start, sectors_in_file_, "sector chain longer than the file");
    if (!sectors) return sectors.error();
    if (sectors->size() < needed) return damaged("stream longer than its sector chain");
    std::string out(needed * sector_size_, '\0');
    for (std::uint64_t i = 0; i < needed; ++i)
        if (auto st = read_sector((*sectors)[i], out.data() + i * sector_size_); !st) return st.error();
    out.resize(size);
    return out;
}

// The root entry's start and size describe the mini stream. It is loaded at the first small
// stream; after a failure mini_stream_ stays unset, so the next call tries again.
fsops::Status File::load_mini_stream() {
    if (mini_stream_) return {};
    auto data = read_chain(entries_[0].start, entries_[0].size);
    if (!data) return data.error();
    mini_stream_ = std::move(*data);
    return {};
}

Result<File> File::open(const std::string& path) {
    File f;
    f.fd_ = fsops::Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!f.fd_.valid()) return err(errno);
    struct stat st {};
    if (::fstat(f.fd_.get(), &st) != 0) return err(errno);
    f.file_size_ = static_cast<std::uint64_t>(st.st_size);
    char header[512];
    if (f.file_size_ < sizeof header) return fsops::own_error("not a compound file");
    if (auto r = pread_full(f.fd_.get(), header, sizeof header, 0); !r) return r.error();
    if (std::memcmp(header, kSignature, sizeof kSignature) != 0) return fsops::own_error("not a compound file");
    const std::uint16_t shift = u16(header + 0x1E);
    if ((shift != 9 && shift != 12) || u16(header + 0x20) != 6) return damaged("unknown sector size");
    f.sector_size_ = 1u << shift;
    f.mini_cutoff_ = u32(header + 0x38);
    // Rounds up, so a short last sector counts, and takes off the header's place: 1300 bytes with
    // 512-byte sectors give 3 - 1 = 2. The length check above keeps this from falling below zero.
    f.sectors_in_file_ = (f.file_size_ + f.sector_size_ - 1) / f.sector_size_ - 1;
    const std::uint32_t fat_sectors = u32(header + 0x2C);
    const std::uint32_t first_dir = u32(header + 0x30);
    const std::uint32_t first_mini_fat = u32(header + 0x3C);
    const std::uint32_t difat_sectors = u32(header + 0x48);
    // This bounds the list of table sectors and the resize of fat_ below by the real size of the
    // file.
    if (fat_sectors > f.sectors_in_file_) return damaged("allocation table larger than the file");

    // Where the allocation table lies: the header's list, then the chain of extension sectors.
    std::vector<std::uint32_t> fat_at;
    for (std::size_t i = 0; i < kHeaderDifat && fat_at.size() < fat_sectors; ++i)
        fat_at.push_back(u32(header + 0x4C + 4 * i));
    std::string sector(f.sector_size_, '\0');
    const std::uint32_t per_sector = f.sector_size_ / 4;
    std::uint32_t difat = u32(header + 0x44);
    for (std::uint32_t walked = 0; fat_at.size() < fat_sectors; ++walked) {
        // Extension sectors may point back to each other, so the walk is cut off by the header's
        // count and by the file's size.
        if (walked >= difat_sectors || walked >= f.sectors_in_file_) return damaged("cyclic sector chain");
        if (auto r = f.read_sector(difat, sector.data()); !r) return r.error();
        // The last number of an extension sector links to the next one, so a 512-byte sector lists
        // 127 table sectors and not 128.
        for (std::uint32_t i = 0; i + 1 < per_sector && fat_at.size() < fat_sectors; ++i)
            fat_at.push_back(u32(sector.data() + 4 * i));
        difat = u32(sector.data() + 4 * (per_sector - 1));
    }
    f.fat_.resize(static_cast<std::size_t>(fat_sectors) * per_sector);
    for (std::size_t i = 0; i < fat_at.size(); ++i)
        if (auto r = f.read_sector(fat_at[i], reinterpret_cast<char*>(f.fat_.data() + i * per_sector)); !r)
            return r.error();
    // The table is little-endian on disk, as is this machine; a big-endian build would swap here.
    static_assert(std::endian::native == std::endian::little);

    // The directory: its chain may hold no more than the entry limit.
    const std::uint32_t per_dir_sector = f.sector_size_ / kEntrySize;
    constexpr std::string_view too_many = "more than 100,000 directory entries";
    // The division rounds down and the extra sector lets the exact check below decide: with 4
    // entries per sector the walk allows 25,001 sectors, and 25,001 * 4 = 100,004 is then refused,
    // while 25,000 sectors pass.
    auto dir = f.chain(f.fat_, first_dir, kMaxEntries / per_dir_sector + 1, too_many);
    if (!dir) return dir.error();
    if (dir->empty()) return damaged("no directory");
    if (dir->size() * per_dir_sector > kMaxEntries) return damaged(too_many);
    const bool wide_sizes = f.sector_size_ != 512;
    for (auto s : *dir) {
        if (auto r = f.read_sector(s, sector.data()); !r) return r.error();
        for (std::uint32_t k = 0; k < per_dir_sector; ++k) {
            const char* e = sector.data() + k * kEntrySize;
            Entry entry;
            // The stored length counts bytes and includes the closing zero, which the loop leaves
            // out: 10 bytes are 5 units and give 4 characters. The cap of 32 keeps the loop inside
            // the 64-byte name field, and a length of 0 gives an empty name.
            const std::size_t units = std::min<std::size_t>(u16(e + 0x40) / 2, 32);
            for (std::size_t u = 0; u + 1 < units; ++u) entry.name += static_cast<char16_t>(u16(e + 2 * u));
            entry.type = static_cast<std::uint8_t>(e[0x42]);
            entry.left = u32(e + 0x44);
            entry.right = u32(e + 0x48);
            entry.child = u32(e + 0x4C);
            entry.start = u32(e + 0x74);
            entry.size = u32(e + 0x78);
            // With 512-byte sectors the upper half of the size is not reliable in the format, so
            // it is used for the larger sectors only.
            if (wide_sizes) entry.size |= static_cast<std::uint64_t>(u32(e + 0x7C)) << 32;
            f.entries_.push_back(std::move(entry));
        }
    }
    if (f.entries_[0].type != 5) return damaged("no root storage");

    // The root's children form a tree through their left and right siblings; a damaged file
    // may link it in a circle, so every entry is taken once.
    std::vector<bool> taken(f.entries_.size());
    std::vector<std::uint32_t> todo{f.entries_[0].child};
    while (!todo.empty()) {
        const std::uint32_t id = todo.back();
        todo.pop_back();
        // Only siblings are followed, never an entry's own child, so streams inside nested
        // storages do not become reachable by name.
        if (id == kNoStream || id >= f.entries_.size() || taken[id]) continue;
        taken[id] = true;
        f.root_children_.push_back(id);
        todo.push_back(f.entries_[id].left);
        todo.push_back(f.entries_[id].right);
    }

    if (first_mini_fat != kEndOfChain) {
        auto mini = f.chain(f.fat_, first_mini_fat, f.sectors_in_file_, "sector chain longer than the file");
        if (!mini) return mini.error();
        f.mini_fat_.resize(mini->size() * per_sector);
        for (std::size_t i = 0; i < mini->size(); ++i)
            if (auto r = f.read_sector((*mini)[i], reinterpret_cast<char*>(f.mini_fat_.data() + i * per_sector)); !r)
                return r.error();
    }
    return f;
}

Result<std::optional<std::string>> File::stream(std::string_view name) {
    const Entry* found = nullptr;
    for (auto id : root_children_) {
        const Entry& e = entries_[id];
        if (e.type != 2 || e.name.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = fold(e.name[i]) == fold(static_cast<char16_t>(static_cast<unsigned char>(name[i])));
        if (same) {
            found = &e;
            break;
        }
    }
    if (!found) return std::optional<std::string>{};
    // The size alone decides where a stream lies: from the cutoff on, its start counts sectors of
    // the file, below it mini sectors of the mini stream. Mixing the two would read unrelated
    // bytes.
    if (found->size >= mini_cutoff_) {
        auto data = read_chain(found->start, found->size);
        if (!data) return data.error();
        return std::optional<std::string>(std::move(*data));
    }
    if (auto r = load_mini_stream(); !r) return r.error();
    const std::uint64_t mini_sectors = mini_stream_->size() / kMiniSector;
    if (found->size > mini_stream_->size()) return damaged("stream larger than the file");
    auto sectors = chain(mini_fat_, found->start, mini_sectors, "sector chain longer than the mini stream");
    if (!sectors) return sectors.error();
    const std::uint64_t needed = (found->size + kMiniSector - 1) / kMiniSector;
    if (sectors->size() < needed) return damaged("stream longer than its sector chain");
    std::string out;
    out.reserve(needed * kMiniSector);
    for (std::uint64_t i = 0; i < needed; ++i) {
        const std::uint64_t at = static_cast<std::uint64_t>((*sectors)[i]) * kMiniSector;
        // The mini table may name a sector beyond the mini stream. Mini sector 3 covers bytes 192
        // to 255, so the stream must hold at least 256 bytes for it.
        if (at + kMiniSector > mini_stream_->size()) return damaged("sector out of range");
        out.append(*mini_stream_, at, kMiniSector);
    }
    out.resize(found->size);
    return std::optional<std::string>(std::move(out));
}

}  // namespace extract::cfb
