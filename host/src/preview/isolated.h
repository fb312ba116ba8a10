// Point clouds and drawings are untrusted files: their analysis and conversion run in the reader
// child ("--drovanta-reader --vorschau", normal priority) under a time limit of 20 s (60 s for a
// drawing) and a memory limit of 2 GiB. A crash,
// hang or runaway there costs one answer with a clear sentence; the next file gets a new child.
// Any thread may call; each call holds one child of a small pool for its duration.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "worker/worker.h"

namespace preview {

// The summary record as JSON text, or the analysis's or the child's error text.
std::variant<std::string, fsops::Error> points_isolated(const std::string& path, std::uint32_t size);

// A drawing as DXF bytes, or the reader's or the child's error text.
std::variant<std::string, fsops::Error> dwg_isolated(const std::string& path);

// The options every new child of the pool starts with (the tests point them at the built
// executable or at a stand-in).
worker::Reader::Options points_reader_options();
void set_points_reader_options(worker::Reader::Options options);

}  // namespace preview
