// Small writers of the containers that extraction reads, for tests that need a file with one
// particular property: ZIP archives through libzip, and compound files (the container of
// Outlook messages) written by hand so that a test can damage their chains.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <zip.h>

namespace testing_support {

inline void write_bytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// A ZIP archive with these entries, in this order, deflated.
inline void write_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) throw std::runtime_error("zip_open failed");
    for (const auto& [name, data] : entries) {
        zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
        if (!s || zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8) < 0) throw std::runtime_error("zip_file_add failed");
    }
    if (zip_close(z) != 0) throw std::runtime_error("zip_close failed");
}

// A compound file (version 3 with 512-byte sectors, or 4 with 4,096-byte ones) whose streams
// all lie in the root storage.
// The mini-stream cut-off is written as 0, so every stream lies in regular sectors and a test
// can reach every chain through `fat`. The mini stream itself is covered by the fixture that
// libgsf writes.
struct CfbWriter {
    static constexpr std::uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSector = 0xFFFFFFFD;

    std::vector<std::pair<std::string, std::string>> streams;  // ASCII name, content
    std::vector<std::uint32_t> fat;                            // filled by `layout`
    std::vector<std::uint32_t> stream_start;
    std::uint32_t dir_start = 0;
    std::uint32_t fat_sectors = 0;
    std::uint32_t shift = 9;

    std::uint32_t sector_size() const { return 1u << shift; }

    void add(std::string name, std::string data) { streams.emplace_back(std::move(name), std::move(data)); }

    // Places the sectors: the allocation table first, then the directory, then each stream.
    void layout() {
        const std::uint32_t ssz = sector_size(), per_dir = ssz / 128, per_fat = ssz / 4;
        const std::uint32_t dir_sectors = static_cast<std::uint32_t>((streams.size() + 1 + per_dir - 1) / per_dir);
        std::uint32_t data = 0;
        for (const auto& s : streams) data += static_cast<std::uint32_t>((s.second.size() + ssz - 1) / ssz);
        fat_sectors = 1;
        while (fat_sectors * per_fat < fat_sectors + dir_sectors + data) ++fat_sectors;
        if (fat_sectors > 109) throw std::runtime_error("too large for the header's table");
        fat.assign(fat_sectors * per_fat, kFree);
        std::uint32_t next = 0;
        for (std::uint32_t i = 0; i < fat_sectors; ++i) fat[next++] = kFatSector;
        auto chain = [&](std::uint32_t count) {
            const std::uint32_t start = count ? next : kEnd;
            for (std::uint32_t i = 0; i < count; ++i, ++next) fat[next] = i + 1 < count ? next + 1 : kEnd;
            return start;
        };
        dir_start = chain(dir_sectors);
        stream_start.clear();
        for (const auto& s : streams) stream_start.push_back(chain(static_cast<std::uint32_t>((s.second.size() + ssz - 1) / ssz)));
    }

    std::string bytes() const {
        auto put32 = [](std::string& b, std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
        };
        auto put16 = [](std::string& b, std::size_t at, std::uint16_t v) {
            b[at] = static_cast<char>(v);
            b[at + 1] = static_cast<char>(v >> 8);
        };
        const std::size_t ssz = sector_size();
        std::string header(ssz, '\0');
        std::memcpy(header.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
        put16(header, 0x18, 0x3E);
        put16(header, 0x1A, shift == 9 ? 3 : 4);
        put16(header, 0x1C, 0xFFFE);
        put16(header, 0x1E, static_cast<std::uint16_t>(shift));
        put16(header, 0x20, 6);
        put32(header, 0x2C, fat_sectors);
        put32(header, 0x30, dir_start);
        put32(header, 0x38, 0);  // mini-stream cut-off: no stream is small
        put32(header, 0x3C, kEnd);
        put32(header, 0x44, kEnd);
        for (std::size_t i = 0; i < 109; ++i) put32(header, 0x4C + 4 * i, i < fat_sectors ? static_cast<std::uint32_t>(i) : kFree);

        std::uint32_t sectors = 0;
        for (auto v : fat)
            if (v != kFree) ++sectors;
        std::string body(static_cast<std::size_t>(sectors) * ssz, '\0');
        for (std::size_t i = 0; i < fat.size(); ++i) put32(body, i * 4, fat[i]);
        auto entry = [&](std::size_t index, const std::string& name, std::uint8_t type, std::uint32_t right,
                         std::uint32_t child, std::uint32_t start, std::uint32_t size) {
            const std::size_t at = static_cast<std::size_t>(dir_start) * ssz + index * 128;
            for (std::size_t i = 0; i < name.size(); ++i) put16(body, at + 2 * i, static_cast<unsigned char>(name[i]));
            put16(body, at + 0x40, static_cast<std::uint16_t>(2 * (name.size() + 1)));
            body[at + 0x42] = static_cast<char>(type);
            body[at + 0x43] = 1;
            put32(body, at + 0x44, kFree);
            put32(body, at + 0x48, right);
            put32(body, at + 0x4C, child);
            put32(body, at + 0x74, start);
            put32(body, at + 0x78, size);
        };
        entry(0, "Root Entry", 5, kFree, streams.empty() ? kFree : 1, kEnd, 0);
        for (std::size_t i = 0; i < streams.size(); ++i) {
            const auto right = i + 1 < streams.size() ? static_cast<std::uint32_t>(i + 2) : kFree;
            entry(i + 1, streams[i].first, 2, right, kFree, stream_start[i], static_cast<std::uint32_t>(streams[i].second.size()));
            // `layout` placed each stream in consecutive sectors; a test may have bent its chain since.
            body.replace(static_cast<std::size_t>(stream_start[i]) * ssz, streams[i].second.size(), streams[i].second);
        }
        return header + body;
    }
};

// UTF-16LE of an ASCII or Latin-1 text given as UTF-8 only in its ASCII part.
inline std::string utf16le(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

}  // namespace testing_support
