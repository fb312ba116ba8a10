// Text recognition through the external program `tesseract`, with German and English language
// data: which of the two the installed program offers (probed once per process), a run on one
// image file, and a rendered PDF page written as a temporary greyscale PNG for it.
//
// Every run is limited to one tesseract thread (OMP_THREAD_LIMIT=1) and to 300 seconds; a run
// that takes longer has its process group killed. Page images lie in a private folder made for
// the one recognition (mode 0700) and are gone when it ends.
//
// Threads: any; recognitions may run at once, each with its own process and its own folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "extract/extract.h"
#include "pdf/pdf.h"

namespace ocr::imp {

inline constexpr std::string_view kNotInstalled = "tesseract nicht installiert";
inline constexpr std::string_view kNoLanguages = "tesseract ohne deu/eng";
// The error of a run that was killed at its time limit.
inline constexpr std::string_view kTimedOut = "tesseract: Zeitlimit überschritten";
inline constexpr std::chrono::seconds kLimit{300};

// The "-l" list of the process ("deu+eng", "deu" or "eng"), or why there is none. Probed once.
extract::Result<std::string> langs();

// The recognised text of an image file, or an error text.
extract::Result<std::string> run(const std::string& image);
// The recognised text of a rendered page.
extract::Result<std::string> bitmap(const pdf::Bitmap& page);

// Whether an error of `run` or `bitmap` is worth another try later (the program was killed or
// timed out, memory or I/O ran short) rather than a property of the image.
bool transient(std::string_view error);

namespace detail {
// The language list from the text of "tesseract --list-langs" (standard output, then standard
// error): the codes offered among deu and eng, joined by "+"; nothing when neither is offered.
std::optional<std::string> parse_langs(std::string_view listing);
// The probe without its cache.
extract::Result<std::string> probe();
// One recognition with the given language list and time limit.
extract::Result<std::string> recognise(const std::string& image, const std::string& langs,
                                       std::chrono::milliseconds limit);
// The grey value of one blue, green, red pixel.
inline std::uint8_t grey(std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    return static_cast<std::uint8_t>((11u * b + 59u * g + 30u * r) / 100u);
}
// Writes the page as an 8-bit greyscale PNG to a new file at `path` (never following a link,
// never reusing an existing file).
fsops::Status write_png(const std::string& path, const pdf::Bitmap& page);
// `bitmap` with its own language list and limit.
extract::Result<std::string> bitmap_with(const pdf::Bitmap& page, const std::string& langs,
                                         std::chrono::milliseconds limit);
// tesseract runs in the caller's process group from now on (the reader child, whose group its
// parent kills as a whole) instead of a group of its own.
void keep_in_group();
}  // namespace detail

}  // namespace ocr::imp
