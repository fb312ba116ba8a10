// PDF documents through PDFium, loaded at run time: the text of every page with the pages that
// carry too little text and need OCR, and one page rendered to a bitmap for OCR.
//
// The library is looked for once per process, on first use, in the library folder setting
// (`set_dir`, the application's resource folder), the folder named by `DROVANTA_PDFIUM` and the
// executable's folder, in this order; a process that found none reports "pdfium fehlt" until it
// ends. Reader children have their own slot, so a child started after the library was installed
// finds it.
//
// Threads: any. PDFium is not safe for concurrent use, so every call into it runs under one
// process-wide lock; the library slot is filled once even when several threads ask together.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "extract/extract.h"

namespace pdf {

// Pages with fewer non-blank characters than this are listed for OCR.
inline constexpr std::size_t kOcrBelow = 20;
// The longest side of a rendered page, in pixels; every caller passes it.
inline constexpr std::int32_t kMaxSide = 3500;

// Replaces the library folder setting; only a call before the first PDF operation of the
// process changes which library it uses.
void set_dir(std::optional<std::filesystem::path> folder);
std::optional<std::filesystem::path> dir();

// Loads the library on the first call; true when it could be loaded in this process.
bool pdfium();
// The folder the library of this process was loaded from (none while absent or not yet looked
// for). Reader children are started with it, so they read with the library the parent uses.
std::optional<std::filesystem::path> loaded_dir();

// The text of all pages, `ocr_pages` those with fewer than 20 non-blank characters, unit page.
extract::Result<extract::Extracted> extract(const std::string& path);

// One rendered page: blue, green, red, alpha per pixel, rows top to bottom without padding.
struct Bitmap {
    std::vector<std::uint8_t> bytes;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The pixel size of a page of w × h points at 300 dpi, scaled down (never up) so that its
// longer side is at most max_side.
std::pair<std::int32_t, std::int32_t> render_size(float width_pt, float height_pt, std::int32_t max_side);

// Page `page` (from 1; 0 is the first page) drawn on white at `render_size`.
extract::Result<Bitmap> render(const std::string& path, std::uint32_t page, std::int32_t max_side = kMaxSide);

}  // namespace pdf
