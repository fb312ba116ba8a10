// Build step: turns the desktop interface build into the asset table that the executable
// carries (see src/assets.h). Every file is compressed as one Brotli stream; the compressed
// bytes go into one blob that the generated source pulls in with .incbin, which keeps the
// compiler out of megabytes of array initialisers. Scripts get their CSP hash.
//
// Usage: embed_assets <dist-folder> <output.cpp>. A missing folder yields an empty table, so the
// host's unit tests build without an interface build.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <fmt/core.h>
#include <sodium.h>

#include "../src/assets.h"

namespace fs = std::filesystem;

namespace {

struct File {
    std::string key;
    std::string bytes;
    std::string packed;
    std::size_t offset = 0;
};

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string brotli(const std::string& in) {
    std::size_t out_size = BrotliEncoderMaxCompressedSize(in.size());
    if (out_size == 0) out_size = in.size() + 1024;
    std::string out(out_size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                               reinterpret_cast<const std::uint8_t*>(in.data()), &out_size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        throw std::runtime_error("brotli compression failed");
    }
    out.resize(out_size);
    return out;
}

std::string csp_hash(std::string_view text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return fmt::format("'sha256-{}'", b64);
}

// Inline <script> and <style> bodies of an HTML page (scripts with a src attribute excluded).
std::vector<std::string> inline_hashes(const std::string& html) {
    std::vector<std::string> out;
    for (const char* tag : {"script", "style"}) {
        const std::string open = fmt::format("<{}", tag), close = fmt::format("</{}>", tag);
        for (std::size_t at = html.find(open); at != std::string::npos; at = html.find(open, at + 1)) {
            std::size_t head_end = html.find('>', at);
            if (head_end == std::string::npos) break;
            std::string_view head(html.data() + at, head_end - at);
            if (std::string_view(tag) == "script" && head.find(" src=") != std::string_view::npos) continue;
            std::size_t end = html.find(close, head_end);
            if (end == std::string::npos) break;
            std::string_view body(html.data() + head_end + 1, end - head_end - 1);
            if (!body.empty()) out.push_back(csp_hash(body));
        }
    }
    return out;
}

std::string cpp_string(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Displacement table: bucket b's keys land in distinct free slots under hash(key, disp[b]).
std::vector<std::uint64_t> perfect_hash(const std::vector<File>& files, std::size_t buckets,
                                        std::vector<std::size_t>& slot_of) {
    const std::size_t n = files.size();
    std::vector<std::vector<std::size_t>> members(buckets);
    for (std::size_t i = 0; i < n; ++i) members[assets::hash(files[i].key, 0) % buckets].push_back(i);
    std::vector<std::size_t> order(buckets);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return members[a].size() > members[b].size(); });
    std::vector<std::uint64_t> disp(buckets, 0);
    std::vector<bool> taken(n, false);
    slot_of.assign(n, 0);
    for (std::size_t b : order) {
        if (members[b].empty()) continue;
        for (std::uint64_t d = 1;; ++d) {
            std::vector<std::size_t> slots;
            bool ok = true;
            for (std::size_t i : members[b]) {
                std::size_t s = assets::hash(files[i].key, d) % n;
                if (taken[s] || std::find(slots.begin(), slots.end(), s) != slots.end()) {
                    ok = false;
                    break;
                }
                slots.push_back(s);
            }
            if (!ok) continue;
            disp[b] = d;
            for (std::size_t k = 0; k < slots.size(); ++k) {
                taken[slots[k]] = true;
                slot_of[members[b][k]] = slots[k];
            }
            break;
        }
    }
    return disp;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: embed_assets <dist-folder> <output.cpp>\n");
        return 2;
    }
    if (sodium_init() < 0) return 1;
    const fs::path dist = argv[1], out_cpp = argv[2];
    const fs::path blob_path = fs::path(out_cpp).replace_extension(".bin");
    fs::create_directories(out_cpp.parent_path());

    std::vector<File> files;
    if (fs::is_directory(dist)) {
        for (const auto& e : fs::recursive_directory_iterator(dist)) {
            if (!e.is_regular_file()) continue;
            File f;
            f.key = "/" + fs::relative(e.path(), dist).generic_string();
            f.bytes = read_all(e.path());
            files.push_back(std::move(f));
        }
    } else {
        std::fprintf(stderr, "embed_assets: %s is missing; embedding no interface\n", dist.c_str());
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });

    std::string blob;
    std::vector<std::string> script_hashes;
    std::vector<std::pair<std::string, std::vector<std::string>>> pages;
    for (auto& f : files) {
        f.packed = brotli(f.bytes);
        f.offset = blob.size();
        blob += f.packed;
        if (f.key.ends_with(".js") || f.key.ends_with(".mjs")) script_hashes.push_back(csp_hash(f.bytes));
        if (f.key.ends_with(".html")) pages.emplace_back(f.key, inline_hashes(f.bytes));
    }
    {
        std::ofstream b(blob_path, std::ios::binary);
        b.write(blob.data(), static_cast<std::streamsize>(blob.size()));
    }

    const std::size_t buckets = files.empty() ? 1 : files.size() / 5 + 1;
    std::vector<std::size_t> slot_of;
    const auto disp = perfect_hash(files, buckets, slot_of);
    std::vector<const File*> by_slot(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) by_slot[slot_of[i]] = &files[i];

    std::string src;
    src += "// Generated by embed_assets from the desktop interface build. Do not edit.\n";
    src += "#include \"assets.h\"\n\nnamespace {\n";
    src += fmt::format(
        "__asm__(\".section .rodata\\n.balign 16\\n.global drovanta_assets_blob\\ndrovanta_assets_blob:\\n"
        ".incbin \\\"{}\\\"\\n.byte 0\\n.previous\\n\");\n",
        blob_path.generic_string());
    src += "}  // namespace\nextern \"C\" const unsigned char drovanta_assets_blob[];\n\nnamespace assets {\nnamespace {\n";
    src += fmt::format("const Entry kEntries[{}] = {{\n", std::max<std::size_t>(files.size(), 1));
    for (const File* f : by_slot)
        src += fmt::format("    {{{}, {{drovanta_assets_blob + {}, {}}}, {}}},\n", cpp_string(f->key), f->offset,
                           f->packed.size(), f->bytes.size());
    if (files.empty()) src += "    {{}, {}, 0},\n";
    src += "};\n";
    src += fmt::format("constexpr std::size_t kCount = {};\n", files.size());
    src += fmt::format("constexpr std::uint64_t kDisp[{}] = {{", buckets);
    for (auto d : disp) src += fmt::format("{}ull,", d);
    src += "};\n";
    src += fmt::format("const std::string_view kScripts[{}] = {{\n", std::max<std::size_t>(script_hashes.size(), 1));
    for (const auto& h : script_hashes) src += fmt::format("    {},\n", cpp_string(h));
    if (script_hashes.empty()) src += "    {},\n";
    src += "};\n";
    src += fmt::format("constexpr std::size_t kScriptCount = {};\n", script_hashes.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        src += fmt::format("const std::string_view kPage{}[{}] = {{", i, std::max<std::size_t>(pages[i].second.size(), 1));
        for (const auto& h : pages[i].second) src += cpp_string(h) + ",";
        if (pages[i].second.empty()) src += "{}";
        src += fmt::format("}};\nconstexpr std::size_t kPage{}Count = {};\n", i, pages[i].second.size());
    }
    src += "}  // namespace\n\n";
    src += "const Entry* find(std::string_view path) noexcept {\n"
           "    if (kCount == 0) return nullptr;\n"
           "    const std::uint64_t d = kDisp[hash(path, 0) % std::size(kDisp)];\n"
           "    const Entry& e = kEntries[hash(path, d) % (kCount ? kCount : 1)];\n"
           "    return e.path == path ? &e : nullptr;\n}\n\n";
    src += "std::span<const Entry> all() noexcept { return {kEntries, kCount}; }\n\n";
    src += "std::span<const std::string_view> script_hashes() noexcept { return {kScripts, kScriptCount}; }\n\n";
    src += "std::span<const std::string_view> page_hashes(std::string_view page) noexcept {\n";
    for (std::size_t i = 0; i < pages.size(); ++i)
        src += fmt::format("    if (page == {}) return {{kPage{}, kPage{}Count}};\n", cpp_string(pages[i].first), i, i);
    src += "    return {};\n}\n\n}  // namespace assets\n";

    std::ofstream(out_cpp) << src;
    std::printf("embed_assets: %zu files, %zu bytes packed\n", files.size(), blob.size());
    return 0;
}
