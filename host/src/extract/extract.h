// Text extraction: turns one local file into pages of plain text for the full-text index.
//
// The kind of a file comes from its name alone (`kind_of`); `wanted` adds the size rule of that
// kind and is what the file index applies when it lists the files for the full-text index.
// `extract` reads one file and sends it to the extractor of its kind (markup.h, plain.h,
// office.h, mail.h). Extraction is a plain function of the file's bytes: no state, no cache, no
// lock, nothing written; it may run on any thread, and the indexing worker calls it for one file
// at a time.
//
// Every file is hostile input: reads are bounded by the size rule and by caps inside the
// extractors, the scanners make one pass without recursion, and a damaged container ends in an
// error message, never in a crash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fsops/fsops.h"

namespace extract {

// A value or one error message (a display text).
template <class T>
using Result = fsops::Result<T>;

// What the page numbers of an extraction count. The codes are stored by the full-text index
// (an absent unit is stored as 0) and must not change.
enum class Unit : std::uint8_t {
    none = 0,   // one-piece documents: text, HTML, RTF, Word, OpenDocument text, mail, drawings
    page = 1,   // PDF pages
    slide = 2,  // PowerPoint slides, OpenDocument presentation pages
    sheet = 3,  // Excel worksheets, OpenDocument spreadsheet tables
};

// The JSON name of a unit: "none", "page", "slide" or "sheet".
std::string_view unit_name(Unit unit);

// One piece of extracted text: UTF-8, not trimmed, lines end in "\n", cells and tab stops are
// "\t". `number` counts pages, slides or sheets from 1 and is absent for one-piece documents.
struct Page {
    std::string text;
    std::optional<std::uint32_t> number;

    bool operator==(const Page&) const = default;
};

// The text of one file. `pages` may be empty (binary content, an image, a skipped file); blank
// pages are kept, the indexing pass skips them. `ocr_pages` lists page numbers that still need
// OCR and `ocr_whole` says the whole file is an image for OCR; `unit` is absent when nothing was
// read.
struct Extracted {
    std::vector<Page> pages;
    std::vector<std::uint32_t> ocr_pages;
    bool ocr_whole = false;
    std::optional<Unit> unit;
};

// The extraction kind of a file. The codes are internal; the order is that of the kind table.
enum class Kind : std::uint8_t {
    Text,
    Html,
    Rtf,
    Pdf,
    Word,
    Excel,
    PowerPoint,
    OpenDocument,
    Eml,
    Msg,
    Dwg,
    Image,
    Skip,
};

// The kind of a file from its name (the last path component, not the whole path): its
// extension after the last ".", ASCII letters folded to lower case, looked up in the kind table
// and then in the skip list; every other extension, and none, is `Text`.
Kind kind_of(std::string_view file_name);

// Whether a file of this name and size is handed to extraction: text, HTML and RTF need at least
// one byte; PDF and drawings at most 300 MiB, office documents 150 MiB, mail 60 MiB; images from
// 4,096 bytes to 60 MiB; skipped files never. Fits `index::FileIndex::local_files`.
bool wanted(std::string_view file_name, std::uint64_t size);

// The error by which a PDF, whose reader is not in this process, is declined. The indexing pass
// retries such files in a later pass and never stamps them, so that they are read once the reader
// is there.
inline constexpr std::string_view kPdfMissing = "pdfium fehlt";

// Extracts one file: `path` is the absolute path to read, `file_name` alone decides the kind.
// Images and skipped files succeed without opening the file. Errors: the file cannot be opened
// or read (`err`), its container cannot be read (the extractor's message), a drawing cannot be
// read (the DWG reader's message; the reading runs in this process, so the indexing pass hands
// drawings to its reader child instead), or the kind's reader is missing (`kPdfMissing`). Content that cannot be understood is no error: it
// gives no pages or an empty page.
Result<Extracted> extract(const std::string& path, std::string_view file_name);

// The message for a failed open or read: the system's description and its number, as every
// other file error of the host reads.
fsops::Error err(int error_number);

}  // namespace extract
