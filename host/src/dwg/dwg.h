// DWG drawings for the preview and the full-text index: the drawing as DXF text, and its text
// pieces (texts, multi-line texts, attributes, block and layer names) as lines. The texts are
// taken from the DXF form, so both answers rest on one reading of the drawing.
// Safe on any thread; nothing is kept between calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fsops/fsops.h"

namespace dwg {

// The largest drawing that is read at all; a larger one is refused before reading.
inline constexpr std::uint64_t kMaxBytes = 120'000'000;

// The drawing written as ASCII DXF by LibreDWG in the WebAssembly runner on the calling thread, or
// the reader's or writer's error text. The host calls it only in the reader child, since a
// drawing is an untrusted file (`preview::dwg_isolated`, and the indexing pass's reader).
fsops::Result<std::string> to_dxf(const std::string& path);

// The drawing's text pieces, one line each (a piece may hold line feeds of its own), or the
// reader's error text. A drawing without texts gives an empty string.
fsops::Result<std::string> texts(const std::string& path);

// The text pieces of a DXF file, in this order: the entities' texts (TEXT, MTEXT decoded,
// ATTRIB as tag "=" value), the block names that do not begin with "*", the layer names; each
// trimmed, empty ones left out, each followed by a line feed.
std::string texts_of_dxf(std::string_view dxf);

// A multi-line text with its formatting codes decoded (paragraphs become line feeds, stacked
// fractions "1/2", fonts, colours and the like dropped).
std::string decode_mtext(std::string_view text);

}  // namespace dwg
