/*
 * Reads the process's own argument list, maps its second element to a mode and exits with the
 * result of that mode's function.
 */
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
#include "shell/wasm_runner.h"
#include "worker/worker.h"

namespace drovanta_projects {

Mode select_mode(const std::vector<std::string>& args) {
    if (args.size() < 2) return Mode::application;
    const std::string& first = args[1];
    if (first == "--mcp-stdio") return Mode::mcp_stdio;
    if (first == "--drovanta-reader") return Mode::reader;
    if (first == "--vorschaubild") return Mode::thumbnail;
    return Mode::application;
}

std::vector<std::string> process_args() {
    // If the file cannot be opened, the result is an empty list, which select_mode takes as the
    // application.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Each argument ends in a zero byte, so empty ones are kept: "app\0\0x\0" gives "app", ""
        // and "x".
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
        case Mode::reader:
            // Drawings and compressed point clouds are read by WebAssembly readers in the child.
            wasm::install(shell::make_wasm_engine());
            std::exit(worker::serve(!(args.size() > 2 && args[2] == "--vorschau")));
        // Thumbnail mode implies at least two arguments, so begin() + 2 is at most end().
        case Mode::thumbnail: std::exit(preview::preview_helper({args.begin() + 2, args.end()}));
        case Mode::application: run();
    }
    // Reached only when run() returns; the function is [[noreturn]] and must not fall off its end.
    std::exit(1);
}

}  // namespace drovanta_projects
