#include "shell/asset_server.h"

#include <array>

#include <brotli/decode.h>

#include "assets.h"

namespace shell {

namespace {

bool starts_with(std::string_view bytes, std::string_view magic) { return bytes.substr(0, magic.size()) == magic; }

std::optional<std::string_view> type_by_signature(std::string_view b) {
    if (starts_with(b, "wOF2")) return "font/woff2";
    if (starts_with(b, "wOFF")) return "font/woff";
    if (starts_with(b, "\x89PNG\r\n\x1a\n")) return "image/png";
    if (starts_with(b, "\xff\xd8\xff")) return "image/jpeg";
    if (starts_with(b, "GIF87a") || starts_with(b, "GIF89a")) return "image/gif";
    if (b.size() >= 12 && starts_with(b, "RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
    if (starts_with(b, "\x1a\x45\xdf\xa3")) return "video/webm";
    if (starts_with(b, std::string_view("\0asm", 4))) return "application/wasm";
    return std::nullopt;
}

std::string_view type_by_extension(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".woff2", "font/woff2"},
        {".jpg", "image/jpeg"},
        {".png", "image/png"},
        {".webm", "video/webm"},
        {".wasm", "application/wasm"},
        {".txt", "text/plain"},
    }};
    for (const auto& [ext, type] : kTypes)
        if (path.ends_with(ext)) return type;
    return "application/octet-stream";
}

std::optional<std::string> unpack(const assets::Entry& e) {
    std::string out(e.size, '\0');
    std::size_t out_size = e.size;
    if (BrotliDecoderDecompress(e.brotli.size(), e.brotli.data(), &out_size,
                                reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
        out_size != e.size) {
        return std::nullopt;
    }
    return out;
}

}  // namespace

std::string content_type_for(std::string_view path, std::string_view bytes) {
    if (path.ends_with(".svg")) return "image/svg+xml";
    if (auto t = type_by_signature(bytes)) return std::string(*t);
    return std::string(type_by_extension(path));
}

std::string page_csp(std::string_view base_csp, std::string_view page) {
    std::string extra;
    for (auto h : assets::script_hashes()) (extra += ' ') += h;
    for (auto h : assets::page_hashes(page)) (extra += ' ') += h;
    std::string out(base_csp);
    constexpr std::string_view kDirective = "script-src";
    auto at = out.find(kDirective);
    if (at == std::string::npos) return out;
    auto end = out.find(';', at);
    out.insert(end == std::string::npos ? out.size() : end, extra);
    return out;
}

ServedAsset serve_asset(std::string_view path, std::string_view base_csp) {
    const assets::Entry* e = assets::find(path);
    if (!e) e = assets::find("/index.html");
    if (!e) return {404, "text/plain", "not found", std::nullopt};
    auto body = unpack(*e);
    if (!body) return {500, "text/plain", "damaged asset", std::nullopt};
    ServedAsset out{200, content_type_for(e->path, *body), std::move(*body), std::nullopt};
    if (out.content_type == "text/html") out.csp = page_csp(base_csp, e->path);
    return out;
}

}  // namespace shell
