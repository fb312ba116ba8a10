// Runs an independent point-cloud reader (tools/points_peer.mjs over npm packages) on a file and
// answers its points, [x, y, z] or [x, y, z, r, g, b] each.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lib/json.h"

namespace testing_support {

// Whether the npm package `package` is installed in the repository's tree.
inline bool npm_package_installed(const std::string& package) {
    return std::filesystem::exists(std::string(DROVANTA_HOST_SOURCE_DIR) + "/../node_modules/" + package + "/package.json");
}

// The peer's output lines, or nothing when it failed. `extra` follows the file on the command line.
inline std::optional<std::vector<std::string>> peer_lines(const std::string& kind, const std::filesystem::path& file, const std::string& extra = "") {
    const std::string command = "node " + std::string(DROVANTA_HOST_SOURCE_DIR) + "/tests/tools/points_peer.mjs " + kind + " '" +
                                file.native() + "' " + extra;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string text;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    if (::pclose(pipe) != 0) return std::nullopt;
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
        if (lines.back().empty()) lines.pop_back();
    }
    return lines;
}

// The peer's points, or nothing when it failed.
inline std::optional<std::vector<std::vector<double>>> peer_points(const std::string& kind, const std::filesystem::path& file) {
    const auto lines = peer_lines(kind, file);
    if (!lines) return std::nullopt;
    std::vector<std::vector<double>> points;
    for (const auto& line : *lines) {
        std::vector<double> p;
        for (const auto& v : cmd::Json::parse(line)) p.push_back(v.get<double>());
        points.push_back(std::move(p));
    }
    return points;
}

}  // namespace testing_support
