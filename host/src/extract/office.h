// Word, Excel and PowerPoint files (OOXML) and OpenDocument files: ZIP archives of XML parts.
// The parts that carry the text are read in a fixed order through the markup scanner; rows and
// cells of worksheets are found by plain substring search. No document tree is built.
//
// An archive is hostile input: an entry is read as a stream, never into a buffer of its
// declared size, and at most 64 MiB of it; one document may inflate to at most 256 MiB in all
// and hold at most 100,000 entries; its collected text stops at 64 MiB.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "extract/extract.h"

namespace extract {

inline constexpr std::size_t kEntryLimit = 64 * 1024 * 1024;
inline constexpr std::uint64_t kUnpackLimit = 256ull * 1024 * 1024;
inline constexpr std::uint64_t kEntryCountLimit = 100'000;
inline constexpr std::size_t kDocumentTextLimit = 64 * 1024 * 1024;

class Archive;

// The pages of an office document of one of the kinds Word, Excel, PowerPoint and
// OpenDocument. Errors: the file cannot be opened (`err`), is no ZIP archive (the ZIP reader's
// message), holds more than 100,000 entries, or unpacks to more than 256 MiB. Missing,
// unreadable, oversized and non-UTF-8 parts are left out without an error.
Result<Extracted> zip_doc(const std::string& path, Kind kind);

// The text of the entry of exactly this name: at most its first 64 MiB, which must be valid
// UTF-8. Nothing when the entry is missing, encrypted, of an unsupported method, unreadable or
// not UTF-8 (also when the 64 MiB cut falls inside a character), or once the archive's unpack
// budget is spent (`Archive::spent`).
std::optional<std::string> read_entry(Archive& archive, std::string_view name);

// The ASCII digits of the name's last "/" component as a decimal number, for sorting slide and
// sheet parts: "slide12.xml" is 12; no digits, or a number above 4,294,967,295, is 4,294,967,295.
std::uint32_t number_in(std::string_view name);

}  // namespace extract
