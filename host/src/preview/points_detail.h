// Helpers that the point-cloud readers share (points_las.cpp, points_ply.cpp, points_text.cpp,
// points_picture.cpp). Private to preview/.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <fmt/format.h>
#include <sodium.h>
#include <zlib.h>

#include "i18n.h"
#include "lib/text.h"

namespace preview::points {

namespace detail {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

template <class T>
inline T read_le(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);  // the host is little-endian, like LAS and binary_little_endian PLY
    return v;
}

inline std::string error_text(const std::string& path) { return fmt::format("{}: {}", path, std::strerror(errno)); }

inline std::string lower_ascii(std::string_view s) { return text::ascii_lower(s); }

inline std::string upper_ascii(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The extension after the last dot of the file name; empty when there is none.
inline std::string extension_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string ext = name.substr(dot + 1);
    if (!text::is_utf8(ext)) return {};  // an extension that is no text names no kind
    return ext;
}

inline std::uint8_t clamp_byte(double v) {
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<std::uint8_t>(v);
}

}  // namespace detail

}  // namespace preview::points
