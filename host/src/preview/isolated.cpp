#include "preview/isolated.h"

#include <memory>
#include <mutex>
#include <vector>

#include "i18n.h"

namespace preview {

namespace {

constexpr std::size_t kIdle = 2;

worker::Reader::Options defaults() {
    worker::Reader::Options o;
    o.args = {"--drovanta-reader", "--vorschau"};
    o.wait = worker::kPointsWait;
    o.memory_limit = worker::kPreviewMemory;
    o.explain = true;
    return o;
}

struct Pool {
    std::mutex lock;
    worker::Reader::Options options = defaults();
    std::vector<std::unique_ptr<worker::Reader>> idle;
};

Pool& pool() {
    static Pool* p = new Pool;  // lives as long as the process, like the children it keeps
    return *p;
}

}  // namespace

worker::Reader::Options points_reader_options() {
    std::lock_guard g(pool().lock);
    return pool().options;
}

void set_points_reader_options(worker::Reader::Options options) {
    std::lock_guard g(pool().lock);
    pool().options = std::move(options);
    pool().idle.clear();
}

namespace {

// Runs `work` with a child of the pool, which goes back to the pool when it is still alive.
template <typename Work>
std::variant<std::string, fsops::Error> with_reader(Work work) {
    std::unique_ptr<worker::Reader> reader;
    {
        std::lock_guard g(pool().lock);
        if (!pool().idle.empty()) {
            reader = std::move(pool().idle.back());
            pool().idle.pop_back();
        } else {
            reader = std::make_unique<worker::Reader>(pool().options);
        }
    }
    auto got = work(*reader);
    // A reader whose child is gone or could not start is not kept; the next call starts afresh.
    if (reader->child()) {
        std::lock_guard g(pool().lock);
        if (pool().idle.size() < kIdle) pool().idle.push_back(std::move(reader));
    }
    if (!got) return got.error();
    return std::move(*got);
}

std::string lang() { return i18n::english() ? "en" : "de"; }

}  // namespace

std::variant<std::string, fsops::Error> points_isolated(const std::string& path, std::uint32_t size) {
    return with_reader([&](worker::Reader& r) { return r.points(path, size, lang()); });
}

std::variant<std::string, fsops::Error> dwg_isolated(const std::string& path) {
    return with_reader([&](worker::Reader& r) { return r.dwg_dxf(path, lang()); });
}

}  // namespace preview
