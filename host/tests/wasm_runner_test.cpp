// The WebAssembly runner: a module's code is compiled once per thread, every job gets a fresh
// instance, and a job whose instance fails leaves the next one whole.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "shell/wasm_runner.h"
#include "wasm/wasm.h"

namespace {

struct InstallRunner : testing::Environment {
    void SetUp() override {
        wasm::set_dir(std::filesystem::path(DROVANTA_WASM_DIR));
        wasm::install(shell::make_wasm_engine());
    }
};
const auto* const kEnv = testing::AddGlobalTestEnvironment(new InstallRunner);

std::string error_of(const fsops::Result<std::string>& r) { return r ? "<ok: " + *r + ">" : r.error().text; }

// A job that stores its input in the instance's file system and reads it back, after saying
// whether the file was there before.
constexpr std::string_view kKeep =
    "(M, inputs) => { const had = M.FS.analyzePath('/kept').exists;"
    "  M.FS.writeFile('/kept', new Uint8Array(inputs[0]));"
    "  const back = M.FS.readFile('/kept'); const out = new Uint8Array(back.length + 1);"
    "  out[0] = had ? 49 : 48; out.set(back, 1); return out; }";

TEST(WasmRunner, CompilesOnceAndGivesEveryJobAFreshInstance) {
    // On a thread of its own, so the count starts at zero whatever ran before.
    std::thread([] {
        const std::string first("\x00\x01\xff\x80 a DWG", 11), second = "second file";
        auto a = wasm::run(wasm::kLibreDwg, kKeep, {first});
        ASSERT_TRUE(a) << a.error().text;
        EXPECT_EQ(*a, "0" + first);
        auto b = wasm::run(wasm::kLibreDwg, kKeep, {second});
        ASSERT_TRUE(b) << b.error().text;
        // The second instance did not see the first one's file.
        EXPECT_EQ(*b, "0" + second);
        EXPECT_EQ(wasm::engine()->compiles(wasm::kLibreDwg), 1u);
        // Text answers come back as their UTF-8 bytes.
        EXPECT_EQ(error_of(wasm::run(wasm::kLazPerf, "(M) => typeof M.LASZip + ' ' + typeof M.ChunkDecoder + ' Größe'", {})),
                  "<ok: function function Größe>");
        EXPECT_EQ(wasm::engine()->compiles(wasm::kLazPerf), 1u);
        EXPECT_EQ(wasm::engine()->compiles(wasm::kLibreDwg), 1u);
    }).join();
}

TEST(WasmRunner, AFailingInstanceDoesNotPoisonTheNext) {
    // A thrown error comes back as its message.
    EXPECT_EQ(error_of(wasm::run(wasm::kLibreDwg, "() => { throw new Error('kaputt') }", {})), "kaputt");
    // An instance whose memory is wrecked traps inside the module ...
    auto wrecked = wasm::run(wasm::kLibreDwg,
                             "(M) => { M.HEAPU8.fill(0xff); M.FS.writeFile('/a.dwg', new Uint8Array(64));"
                             "  return String(M.dwg_write_dxf('/a.dwg', '/a.dxf')); }",
                             {});
    EXPECT_FALSE(wrecked) << *wrecked;
    // ... and the next job's instance is whole.
    auto next = wasm::run(wasm::kLibreDwg, kKeep, {"after"});
    ASSERT_TRUE(next) << next.error().text;
    EXPECT_EQ(*next, "0after");
    EXPECT_EQ(error_of(wasm::run(wasm::kLibreDwg, "() => 42", {})), "WebAssembly: the job gave neither bytes nor text");
}

TEST(WasmRunner, ThreadsConvertAtTheSameTimeInTheirOwnMachines) {
    std::vector<std::string> got(3);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = error_of(wasm::run(wasm::kLibreDwg, kKeep, {"t" + std::to_string(i)})); });
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], "<ok: 0t" + std::to_string(i) + ">");
}

TEST(WasmRunner, AMissingModuleFileIsNamed) {
    const wasm::Module none{"no-such-module", "createNothing"};
    EXPECT_EQ(error_of(wasm::run(none, "() => ''", {})), "WebAssembly module missing: " + (std::filesystem::path(DROVANTA_WASM_DIR) / "no-such-module.js").string());
}

}  // namespace

namespace {

std::uint64_t resident_mib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) / 1024;
    return 0;
}

TEST(WasmRunner, TheMemoryOfEarlierInstancesIsGivenBack) {
    // Each job fills 64 MiB of its instance's memory; thirty of them must not stay resident.
    std::thread([] {
        const auto before = resident_mib();
        std::uint64_t peak = 0;
        for (int i = 0; i < 30; ++i) {
            auto got = wasm::run(wasm::kLazPerf, "(M) => { const p = M._malloc(64 << 20); M.HEAPU8.fill(7, p, p + (64 << 20)); return 'ok'; }", {});
            ASSERT_TRUE(got) << got.error().text;
            peak = std::max(peak, resident_mib());
        }
        // Signed: in a long test run other memory may be given back meanwhile.
        EXPECT_LT(static_cast<std::int64_t>(peak) - static_cast<std::int64_t>(before), 1024) << "resident from " << before << " MiB to a peak of " << peak << " MiB";
    }).join();
}

}  // namespace
