#include "lib/entry.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "api/bridge.h"
#include "lib/builder.h"
#include "preview/helper.h"

namespace drovanta_projects {

namespace {

// The reader child until its subsystem is built: it reads its standard input line by line
// until it ends and then exits 0, like the real mode; every request gets an error answer in the
// mode's own line protocol. It opens no window, takes no part in the single-instance guard and
// writes no application log.
template <class Answer>
std::int32_t serve_lines(Answer answer) {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::string out = answer(line);
        if (out.empty()) continue;
        std::cout << out << '\n' << std::flush;
    }
    return 0;
}

std::int32_t reader_main() {
    return serve_lines([](const std::string&) {
        return nlohmann::json{{"error", "reader not available in this build"}}.dump();
    });
}

}  // namespace

Mode select_mode(const std::vector<std::string>& args) {
    if (args.size() < 2) return Mode::application;
    const std::string& first = args[1];
    if (first == "--mcp-stdio") return Mode::mcp_stdio;
    if (first == "--drovanta-reader") return Mode::reader;
    if (first == "--vorschaubild") return Mode::thumbnail;
    return Mode::application;
}

std::vector<std::string> process_args() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\0') {
            out.push_back(raw.substr(start, i - start));
            start = i + 1;
        }
    }
    if (start < raw.size()) out.push_back(raw.substr(start));
    return out;
}

void main() {
    const auto args = process_args();
    switch (select_mode(args)) {
        case Mode::mcp_stdio: std::exit(api::bridge::run_stdio());
        case Mode::reader: std::exit(reader_main());
        case Mode::thumbnail: std::exit(preview::preview_helper({args.begin() + 2, args.end()}));
        case Mode::application: run();
    }
    std::exit(1);
}

}  // namespace drovanta_projects
