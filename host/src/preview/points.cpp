/*
 * Runs a file through one format reader, then works out what the reader left open. The reader
 * fills a Sample and returns either an info record or an error text, and an error ends the
 * analysis at once. Bounds the reader did not give come from the sampled points, and only a sample
 * with points is drawn, encoded as PNG and stored as Base64. to_json writes absent optional fields
 * as null.
 */
#include "preview/points.h"
#include "preview/points_detail.h"

// One analysis of a point cloud: the reader by extension, the sample, the picture and the JSON
// record. The readers are points_las.cpp, e57.cpp, points_ply.cpp and points_text.cpp, the picture
// points_picture.cpp.

namespace preview::points {

using namespace detail;

void Sample::push(const std::array<double, 3>& p, const std::optional<std::array<std::uint8_t, 3>>& c) {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return;
    // Worked out before positions grows: equal sizes mean that no earlier point lacked a colour.
    // After a coloured, a plain and a coloured point there are 3 positions and 1 colour, and the
    // sizes never match again.
    bool keep = c && colours.size() == positions.size();
    positions.push_back(p);
    if (keep) colours.push_back(*c);
}


Result analyze(const std::string& path, std::uint32_t size) { return analyze(path, size, path); }

Result analyze(const std::string& path, std::uint32_t size, const std::string& name) {
    const auto start = Clock::now();
    const std::string ext = lower_ascii(extension_of(name));
    Sample sample;
    Result r = ext == "las" || ext == "laz" ? las_info(path, sample)
               : ext == "e57"               ? e57_info(path, sample)
               : ext == "ply"               ? ply_info(path, sample)
                                            : text_info(path, sample, name);
    if (auto* err = std::get_if<std::string>(&r)) return *err;
    auto info = std::get<PointCloudInfo>(std::move(r));
    info.sampled = sample.positions.size();
    if (!info.bounds && info.sampled) {
        // Least x, y, z, then greatest, from the sampled points only, so the box can be smaller
        // than the whole cloud's. The infinities give way to the first point.
        std::array<double, 6> b{INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY, -INFINITY};
        for (const auto& p : sample.positions)
            for (int k = 0; k < 3; ++k) {
                b[k] = std::min(b[k], p[k]);
                b[k + 3] = std::max(b[k + 3], p[k]);
            }
        info.bounds = b;
    }
    if (info.sampled) {
        auto pic = top_view(sample, size);
        info.width = pic.width;
        info.height = pic.height;
        auto png = encode_png(pic);
        std::string b64(sodium_base64_encoded_len(png.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(b64.data(), b64.size(), png.data(), png.size(), sodium_base64_VARIANT_ORIGINAL);
        // sodium_base64_encoded_len counts the closing zero byte too, which must not stay in the
        // string: 3 bytes of input give 4 characters plus that byte.
        b64.resize(std::strlen(b64.c_str()));
        info.png = std::move(b64);
    }
    info.ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    return info;
}

cmd::Json to_json(const PointCloudInfo& i) {
    cmd::Json j;
    j["format"] = i.format;
    j["version"] = i.version ? cmd::Json(*i.version) : cmd::Json(nullptr);
    j["points"] = i.points;
    j["estimated"] = i.estimated;
    j["bounds"] = i.bounds ? cmd::Json(*i.bounds) : cmd::Json(nullptr);
    j["crs"] = i.crs ? cmd::Json(*i.crs) : cmd::Json(nullptr);
    j["attributes"] = i.attributes;
    auto classes = cmd::Json::array();
    for (const auto& [c, n] : i.classes) classes.push_back({c, n});
    j["classes"] = classes;
    j["scans"] = i.scans ? cmd::Json(*i.scans) : cmd::Json(nullptr);
    j["sampled"] = i.sampled;
    j["partial"] = i.partial;
    j["width"] = i.width;
    j["height"] = i.height;
    j["png"] = i.png;
    j["ms"] = i.ms;
    return j;
}


}  // namespace preview::points
