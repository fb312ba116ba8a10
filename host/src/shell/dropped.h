// What a drop of files from another program brings: the dropped files and folders, each folder
// followed by everything in it, named by paths relative to where they were dropped. Pure file
// system work, no GTK: the window takes the dropped paths, the page reads each file's bytes
// later by its place in this list, and nothing outside the list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace shell {

struct DroppedFile {
    std::string absolute;  // where it lies on this computer
    std::string relative;  // "Plan.pdf", "Pläne/", "Pläne/EG/Grundriss.pdf"; folders end in "/"
    bool folder = false;
    std::uint64_t size = 0;
    std::int64_t modified_ms = 0;  // milliseconds since 1970
};

// The entries of a drop of `paths`. A dropped link counts as what it points to; links inside a
// folder are taken only when they point to a file, so a folder linked into itself ends nowhere.
// What cannot be read is left out. At most `limit` entries. `found` hears the number of entries
// so far every 256 entries, so a long walk of a network folder can show that it moves.
using DropFound = std::function<void(std::size_t)>;
std::vector<DroppedFile> dropped_files(const std::vector<std::string>& paths, std::size_t limit = 20000,
                                       const DropFound& found = {});

// What the page hears of the drop numbered `drop` at the point x, y: its entries' paths, sizes,
// times and kinds, as JSON text. A name that is no UTF-8 (a file named on an older system)
// keeps its place in the list with its faulty bytes shown as U+FFFD.
std::string drop_listing(std::uint64_t drop, double x, double y, const std::vector<DroppedFile>& files);

}  // namespace shell
