/*
 * Keeps one process-wide engine and module folder behind a mutex and loads the modules' files from
 * disk. `install` and `set_dir` store into that shared state, `run` forwards a job to the stored
 * engine, and `dir` works out the folder anew on each call. `glue` and `code` build their paths
 * from `dir` and load through one common reader; `code` then unpacks the Brotli data in memory.
 * Missing or damaged files come back as error values.
 */
#include "wasm/wasm.h"

#include <fstream>
#include <iterator>
#include <mutex>

#include <brotli/decode.h>

#include "lib/text.h"

namespace wasm {

namespace fs = std::filesystem;

namespace {

struct Installed {
    std::mutex lock;
    std::shared_ptr<Engine> engine;
    std::optional<fs::path> dir;
};

Installed& installed() {
    static Installed* i = new Installed;  // used until the process ends, by any thread
    return *i;
}

fsops::Result<std::string> read_whole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return fsops::own_error("WebAssembly module missing: " + file.string());
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return fsops::own_error("WebAssembly module unreadable: " + file.string());
    return bytes;
}

}  // namespace

void install(std::shared_ptr<Engine> engine) {
    std::lock_guard g(installed().lock);
    installed().engine = std::move(engine);
}

std::shared_ptr<Engine> engine() {
    std::lock_guard g(installed().lock);
    return installed().engine;
}

fsops::Result<std::string> run(const Module& module, std::string_view job, const std::vector<std::string_view>& inputs) {
    // The local copy keeps the engine alive through the job, and the lock is already released, so
    // a long job does not hold up `install` or another thread's `run`.
    auto e = engine();
    if (!e) return fsops::own_error("WebAssembly runner missing");
    return e->run(module, job, inputs);
}

void set_dir(std::optional<fs::path> dir) {
    std::lock_guard g(installed().lock);
    installed().dir = std::move(dir);
}

fs::path dir() {
    {
        std::lock_guard g(installed().lock);
        if (installed().dir) return *installed().dir;
    }
    // An empty variable counts as unset.
    if (auto env = text::env("DROVANTA_WASM"); env && !env->empty()) return fs::path(*env);
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return (ec ? fs::current_path(ec) : exe.parent_path()) / "wasm";
}

fsops::Result<std::string> glue(const Module& module) { return read_whole(dir() / (module.name + ".js")); }

fsops::Result<std::string> code(const Module& module) {
    const auto file = dir() / (module.name + ".wasm.br");
    auto packed = read_whole(file);
    if (!packed) return packed.error();
    BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!s) return fsops::own_error("WebAssembly module unreadable: " + file.string());
    std::string out;
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(packed->data());
    std::size_t avail_in = packed->size();
    BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // The output grows by 4 MiB (1 << 22 bytes) a round and is then cut back by what the decoder
    // left unused: 5 MiB of code takes two rounds, the second growing to 8 MiB and giving 3 back.
    while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        const std::size_t at = out.size();
        out.resize(at + (std::size_t{1} << 22));
        auto* next_out = reinterpret_cast<std::uint8_t*>(out.data() + at);
        std::size_t avail_out = out.size() - at;
        r = BrotliDecoderDecompressStream(s, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.resize(out.size() - avail_out);
    }
    BrotliDecoderDestroyInstance(s);
    // The whole input was handed over at once, so a decoder that asks for more input means a
    // truncated file; that ends the loop and counts as damaged too.
    if (r != BROTLI_DECODER_RESULT_SUCCESS) return fsops::own_error("WebAssembly module damaged: " + file.string());
    return out;
}

}  // namespace wasm
