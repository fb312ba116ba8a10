// Files read as text: plain text, HTML and RTF. A bounded read, a decoder that knows byte-order
// marks, turns binary data away and falls back to Windows-1252, and the HTML and RTF converters.
// `Text` is the kind of every extension no other kind names, so the decoder's binary test is
// what keeps unknown binary formats out of the index.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "extract/extract.h"

namespace extract {

// At most this much of a text file is read.
inline constexpr std::size_t kTextLimit = 8 * 1024 * 1024;
// The binary test looks at this much of the start, and a binary file costs one read of it.
inline constexpr std::size_t kTextSample = 16 * 1024;

// The decoded text of the file's first 8 MiB, or nothing when the file is binary. Errors: the
// file cannot be opened or read (`err`).
Result<std::optional<std::string>> read_text(const std::string& path);

// The bytes as text: UTF-16 after its byte-order mark (either order), else UTF-8 (a UTF-8
// byte-order mark dropped, a character cut at the very end left out), else Windows-1252.
// Nothing when no bytes remain, when the first 16 KiB hold a zero byte, or when more than one
// byte in 200 of them is a control byte other than tab, line feed, form feed, carriage return
// and escape.
std::optional<std::string> decode_text(std::string_view bytes);

// The text of an HTML document: script and style elements removed (found without regard to
// case), then the markup scanner with the block elements as line breaks and table cells as tabs.
std::string strip_tags(std::string_view html);

// The text of an RTF document: the body's characters with paragraphs, rows and cells as line
// breaks and tabs, "\'hh" escapes as Windows-1252, "\u" escapes as their character (their
// fallback characters skipped), and the header tables, pictures, objects and ignorable
// destinations dropped. Groups are counted, never recursed into.
std::string rtf_text(std::string_view rtf);

}  // namespace extract
