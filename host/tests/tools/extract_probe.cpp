// Extracts one file the way the indexing pass does and prints what came out, for the hostile-file
// tests (run under a memory limit) and for the script that writes the fixtures' expected texts.
//
//   extract_probe [--json] <path> [<file name>]
//
// Prints a one-line summary (or with --json the whole result) on standard output and the peak
// resident size and the time taken on standard error. The file name defaults to the path's last
// component. Exits 0 for a result, 1 for an extraction error, 2 for bad usage.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/resource.h>

#include "extract/extract.h"
#include "lib/command.h"

namespace {

// Keys in the order pages, unit, ocrWhole; the fixtures test reads them by name.
cmd::Json to_json(const extract::Extracted& e) {
    cmd::Json pages = cmd::Json::array();
    for (const auto& p : e.pages) {
        cmd::Json page = {{"text", p.text}};
        if (p.number) page["number"] = *p.number;
        pages.push_back(std::move(page));
    }
    cmd::Json out = cmd::Json::object();
    out["pages"] = std::move(pages);
    out["unit"] = e.unit ? cmd::Json(extract::unit_name(*e.unit)) : cmd::Json(nullptr);
    out["ocrWhole"] = e.ocr_whole;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    int i = 1;
    const bool json = i < argc && std::strcmp(argv[i], "--json") == 0;
    if (json) ++i;
    if (argc - i < 1 || argc - i > 2) {
        std::fprintf(stderr, "usage: extract_probe [--json] <path> [<file name>]\n");
        return 2;
    }
    const std::string path = argv[i];
    const std::string name = argc - i == 2 ? argv[i + 1] : path.substr(path.rfind('/') + 1);
    const auto start = std::chrono::steady_clock::now();
    auto result = extract::extract(path, name);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "peak RSS %ld KiB, %.0f ms\n", usage.ru_maxrss, ms);
    if (!result) {
        std::printf("error: %s\n", result.error().text.c_str());
        return 1;
    }
    if (json) {
        std::printf("%s\n", to_json(*result).dump(2, ' ', false, cmd::Json::error_handler_t::replace).c_str());
        return 0;
    }
    std::size_t bytes = 0;
    std::string numbers;
    for (const auto& p : result->pages) {
        bytes += p.text.size();
        numbers += (numbers.empty() ? "" : ",") + (p.number ? std::to_string(*p.number) : std::string("-"));
    }
    std::printf("pages %zu [%s], text %zu bytes, unit %s, ocr_whole %d\n", result->pages.size(), numbers.c_str(), bytes,
                result->unit ? std::string(extract::unit_name(*result->unit)).c_str() : "absent", result->ocr_whole);
    return 0;
}
