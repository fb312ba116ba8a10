// One application log folder for the whole test program: the log's folder is fixed by the
// first `applog::init` of a process, so every test that reads entries shares this one.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "applog.h"

namespace testing_support {

inline const std::filesystem::path& test_log_dir() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() /
                 ("drovanta-test-log-" + std::to_string(::getpid()));
        std::filesystem::remove_all(d);
        applog::init(d);
        return d;
    }();
    return dir;
}

inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::string test_log_text() { return read_text(test_log_dir() / "app.log"); }

}  // namespace testing_support
