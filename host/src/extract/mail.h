// Saved mail messages: RFC 5322 files through GMime and Outlook .msg files through the compound
// file reader (cfb.h). Both give the subject, the people, the text bodies and the names of the
// attachments as one text; attachment contents are not read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "extract/extract.h"

namespace extract {

// Multiparts and attached messages may nest this deep; the mail reader recurses per level, so
// a deeper message is refused before it is parsed.
inline constexpr std::size_t kMailDepthLimit = 100;

// The text of an RFC 5322 message: the subject line (empty when there is none), the From, To
// and Cc lines that have mailboxes, the text bodies and the attachment names, each followed by
// "\n". The text bodies are the text/plain parts; an HTML part goes through `strip_tags` unless
// its alternative has a plain part. A message the reader cannot parse gives an empty text.
// Errors: the file cannot be read (`err`), or it nests deeper than the limit.
Result<std::string> eml(const std::string& path);

// The deepest nesting of multiparts and attached messages in a raw message, counted by a scan of
// its lines that stops as soon as it passes `limit`.
std::size_t mime_depth(std::string_view raw, std::size_t limit);

// The text of an Outlook message: subject, sender name and address, To and Cc lists and the
// plain body, each that is not blank followed by "\n"; when that gives fewer than six lines,
// the text of the HTML body follows. Errors: the file is no readable compound file.
Result<std::string> msg(const std::string& path);

}  // namespace extract
