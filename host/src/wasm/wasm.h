// The WebAssembly runner: readers that exist only as Emscripten builds (LibreDWG for drawings,
// laz-perf for compressed point clouds) run inside this process, in the JavaScript engine of the
// web view we link anyway. The engine itself is the window shell's business; this header is the
// plain interface the rest of the host uses, and the shell (or the reader child's entry) installs
// the engine with `install`.
//
// Each thread that runs a job has its own engine instance (one virtual machine per thread); a
// module's code is compiled once per thread and kept, and every job gets a fresh instance of it,
// so a reader that fails or leaves its memory in disorder never touches the next file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fsops/fsops.h"

namespace wasm {

// One Emscripten module among the build's resources: `<name>.js` (its glue, rewritten by
// scripts/fetch-wasm.sh into a plain script that defines the global `factory`) and
// `<name>.wasm.br` (its code, Brotli-compressed).
struct Module {
    std::string name;
    std::string factory;
};

inline const Module kLibreDwg{"libredwg-web", "createLibreDwg"};
inline const Module kLazPerf{"laz-perf", "createLazPerf"};

class Engine {
public:
    virtual ~Engine() = default;
    // Runs `job`, the text of a JavaScript function `(M, inputs, log) => result`, on a fresh
    // instance `M` of the module, on the calling thread. `inputs` are copies of the byte strings as
    // ArrayBuffers, `log` the lines the module printed so far.
    // The result is a Uint8Array or a string and comes back as bytes; an exception thrown by the
    // job or the module comes back as its message.
    virtual fsops::Result<std::string> run(const Module& module, std::string_view job, const std::vector<std::string_view>& inputs) = 0;
    // How often the calling thread compiled the module's code (0 or 1 unless a compile failed).
    virtual std::uint64_t compiles(const Module& module) = 0;
};

// The engine every caller uses; before `install` there is none and `run` answers
// "WebAssembly runner missing".
void install(std::shared_ptr<Engine> engine);
std::shared_ptr<Engine> engine();
fsops::Result<std::string> run(const Module& module, std::string_view job, const std::vector<std::string_view>& inputs);

// The folder of the modules' files: the one set here, else `DROVANTA_WASM`, else "wasm" beside
// the executable.
void set_dir(std::optional<std::filesystem::path> dir);
std::filesystem::path dir();
// A module's glue text and its code, decompressed; a missing or damaged file answers a sentence
// that names it.
fsops::Result<std::string> glue(const Module& module);
fsops::Result<std::string> code(const Module& module);

}  // namespace wasm
