// One small, forgiving scanner that turns markup (WordprocessingML, SpreadsheetML,
// PresentationML, OpenDocument, HTML) into plain text without building a tree: tags are
// dropped, character references decoded, and the caller names the elements at which a line
// break or a tab goes into the text. Neither function fails; both make one pass over the input
// and allocate only their output.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace extract {

using Names = std::span<const std::string_view>;

// The text of `markup`: everything between tags, with references decoded. A line-break element
// adds "\n" at its closing tag or at its empty-element tag, never at its start; a tab element
// adds "\t" at its start tag. Names compare exactly, case and prefix ("w:") included.
// Everything from "<" to the first ">" is one tag, so comments and CDATA drop like tags; a "<"
// without a ">" after it stays in the text with the rest of the input.
std::string xml_text(std::string_view markup, Names breaks, Names tabs);

// Appends `text` to `out` with the character references decoded: "lt", "gt", "amp", "quot",
// "apos", "nbsp" (a plain space), the German umlauts, "szlig" and "euro", and decimal or
// hexadecimal numbers of Unicode scalar values. Anything else stays as written.
void push_unescaped(std::string& out, std::string_view text);

}  // namespace extract
