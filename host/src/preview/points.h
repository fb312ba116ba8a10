// Point clouds for the preview: a bounded, evenly spread sample of a file's points, a summary
// of what the file says about itself, and a small top view as PNG. Runs on a runtime worker;
// no shared state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "lib/json.h"

namespace preview::points {

inline constexpr std::size_t kSampleTarget = 600'000;
inline constexpr std::size_t kWindows = 256;
inline constexpr std::size_t kWindowPoints = kSampleTarget / kWindows;  // 2343

struct Sample {
    std::vector<std::array<double, 3>> positions;
    std::vector<std::array<std::uint8_t, 3>> colours;
    Sample() { positions.reserve(kSampleTarget); }
    // A point with a coordinate that is not finite is dropped with its colour; colours are kept
    // only while every point so far came with one.
    void push(const std::array<double, 3>& p, const std::optional<std::array<std::uint8_t, 3>>& c = std::nullopt);
    bool coloured() const { return !positions.empty() && colours.size() == positions.size(); }
};

struct PointCloudInfo {
    std::string format;
    std::optional<std::string> version;
    std::uint64_t points = 0;
    bool estimated = false;
    std::optional<std::array<double, 6>> bounds;
    std::optional<std::string> crs;
    std::vector<std::string> attributes;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> classes;
    std::optional<std::uint32_t> scans;
    std::uint64_t sampled = 0;
    bool partial = false;
    std::uint32_t width = 0, height = 0;
    std::string png;
    std::uint64_t ms = 0;
};

// The answer record, keys in their fixed order.
cmd::Json to_json(const PointCloudInfo& info);

using Result = std::variant<PointCloudInfo, std::string>;

// Readers by format; each fills the sample and the fields its format knows, or gives an error.
Result las_info(const std::string& path, Sample& sample);
Result e57_info(const std::string& path, Sample& sample);
Result ply_info(const std::string& path, Sample& sample);
Result text_info(const std::string& path, Sample& sample);
// The same with the extension taken from `name` instead of `path`.
Result text_info(const std::string& path, Sample& sample, const std::string& name);

// The whole analysis: the reader by extension, bounds, the top view (long side `size`).
Result analyze(const std::string& path, std::uint32_t size);
// The same with the file kind taken from the extension of `name`, for a file reached under
// another path (the reader child gets a descriptor's path for a name that is not UTF-8).
Result analyze(const std::string& path, std::uint32_t size, const std::string& name);

// The top view of a sample: RGBA rows, top row first, with its size.
struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};
Picture top_view(const Sample& sample, std::uint32_t size);
std::array<std::uint8_t, 3> height_colour(double t);

// An 8-bit RGBA PNG file of the picture.
std::vector<std::uint8_t> encode_png(const Picture& picture);

}  // namespace preview::points
