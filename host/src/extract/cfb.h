// A reader of Compound File Binary files (the container of Outlook .msg messages): the header,
// the sector allocation table and its extension, the mini stream, and the streams directly
// below the root storage. It reads through the file descriptor and holds only the allocation
// tables and the directory in memory.
//
// The file is hostile input: a chain that runs in a circle or out of the file, a stream that
// claims more bytes than the file has, and a directory of more than 100,000 entries end in an
// error instead of a long walk or a large allocation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract/extract.h"
#include "fsops/fd.h"

namespace extract::cfb {

inline constexpr std::size_t kMaxEntries = 100'000;

class File {
public:
    // Opens and checks the header, the allocation tables and the directory. Errors: the file
    // cannot be opened or read (`err`), is no compound file, or is damaged as above.
    static Result<File> open(const std::string& path);

    // The whole content of the stream of this name directly below the root storage (names
    // compare without regard to ASCII case, as in the format), nothing when there is none.
    // Errors: the stream's chain or size is damaged, or a read fails.
    Result<std::optional<std::string>> stream(std::string_view name);

private:
    struct Entry {
        std::u16string name;
        std::uint8_t type = 0;
        std::uint32_t left = 0, right = 0, child = 0;
        std::uint32_t start = 0;
        std::uint64_t size = 0;
    };

    File() = default;
    fsops::Status read_sector(std::uint32_t sector, char* out);
    Result<std::vector<std::uint32_t>> chain(const std::vector<std::uint32_t>& table, std::uint32_t start,
                                             std::uint64_t limit_sectors, std::string_view too_long);
    Result<std::string> read_chain(std::uint32_t start, std::uint64_t size);
    fsops::Status load_mini_stream();

    fsops::Fd fd_;
    std::uint64_t file_size_ = 0;
    std::uint32_t sector_size_ = 512;
    std::uint32_t mini_cutoff_ = 4096;
    std::uint64_t sectors_in_file_ = 0;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> mini_fat_;
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> root_children_;
    std::optional<std::string> mini_stream_;
};

}  // namespace extract::cfb
