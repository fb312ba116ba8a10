// Point clouds analysed in the reader child: the same record as in this process, and a clear
// sentence when the child hangs, dies or grows too large, after which the next file is read by a
// new child. Stand-ins from the shell play the misbehaving children.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "i18n.h"
#include "preview/isolated.h"
#include "preview/points.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
const fs::path kExe = DROVANTA_EXE;

// Every test of this program that previews a point cloud does so through the built executable,
// since this test program cannot be the child itself.
struct UseBuiltReader : testing::Environment {
    void SetUp() override {
        auto o = preview::points_reader_options();
        o.exe = kExe;
        preview::set_points_reader_options(o);
    }
};
const auto* const kEnv = testing::AddGlobalTestEnvironment(new UseBuiltReader);

struct Restore {
    worker::Reader::Options saved = preview::points_reader_options();
    ~Restore() {
        preview::set_points_reader_options(saved);
        i18n::set_locale("en");
    }
};

worker::Reader::Options stand_in(const std::string& script, std::chrono::milliseconds wait, std::uint64_t memory = worker::kPreviewMemory) {
    auto o = preview::points_reader_options();
    o.exe = "/bin/sh";
    o.args = {"-c", script};
    o.wait = wait;
    o.memory_limit = memory;
    return o;
}

std::string error_of(const std::variant<std::string, fsops::Error>& r) {
    if (auto* e = std::get_if<fsops::Error>(&r)) return e->text;
    return "<record>";
}

TEST(PreviewIsolated, TheChildAnswersTheRecordThisProcessWouldMake) {
    i18n::set_locale("en");
    testing_support::ScratchDir dir;
    std::ofstream(dir / "p.xyz") << "0 0 0\n10 5 1 255 0 0\n5 2 1\n";
    auto got = preview::points_isolated((dir / "p.xyz").native(), 64);
    ASSERT_TRUE(std::holds_alternative<std::string>(got)) << error_of(got);
    auto child = nlohmann::ordered_json::parse(std::get<std::string>(got));
    auto here = preview::points::to_json(std::get<preview::points::PointCloudInfo>(preview::points::analyze((dir / "p.xyz").native(), 64)));
    child.erase("ms");
    here.erase("ms");
    EXPECT_EQ(child.dump(), nlohmann::ordered_json(here).dump());
    // The analysis's own errors come back unchanged, in the caller's language.
    std::ofstream(dir / "k.e57") << std::string(2000, 'x');
    EXPECT_EQ(error_of(preview::points_isolated((dir / "k.e57").native(), 64)), "E57: not an E57 file");
    i18n::set_locale("de");
    EXPECT_EQ(error_of(preview::points_isolated((dir / "k.e57").native(), 64)), "E57: keine E57-Datei");
    i18n::set_locale("en");
    // A name that is no UTF-8 reaches the child as a descriptor, and its kind still counts.
    const std::string odd = (dir / "Gel\xe4nde.ply").native();
    std::ofstream(odd) << "ply\n";
    EXPECT_EQ(error_of(preview::points_isolated(odd, 64)), "PLY: Kopf ohne end_header");
    const std::string odd_xyz = (dir / "Gel\xe4nde.XYZ").native();
    std::ofstream(odd_xyz) << "1 2 3\n";
    auto text = preview::points_isolated(odd_xyz, 64);
    ASSERT_TRUE(std::holds_alternative<std::string>(text)) << error_of(text);
    EXPECT_EQ(nlohmann::json::parse(std::get<std::string>(text))["format"], "XYZ");
}

TEST(PreviewIsolated, AStoppedCrashedOrGrowingChildGivesItsSentenceAndTheNextFileIsRead) {
    Restore restore;
    i18n::set_locale("en");
    testing_support::ScratchDir dir;
    std::ofstream(dir / "p.xyz") << "0 0 0\n1 1 1\n";
    const std::string file = (dir / "p.xyz").native();
    struct Case {
        std::string name;
        worker::Reader::Options options;
        std::string sentence;
    };
    const std::vector<Case> cases{
        {"stopped", stand_in("read l; kill -STOP $$", std::chrono::milliseconds(400)), "Reader stopped: time limit"},
        {"killed", stand_in("read l; kill -9 $$", std::chrono::seconds(10)), "Leseprozess abgebrochen"},
        {"growing",
         stand_in("read l; exec python3 -c 'import time; b = bytearray(400 << 20); time.sleep(30)'", std::chrono::seconds(20), 100u << 20),
         "Reader stopped: too much memory"},
    };
    for (const auto& c : cases) {
        preview::set_points_reader_options(c.options);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(error_of(preview::points_isolated(file, 64)), c.sentence) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.name;
    }
    i18n::set_locale("de");
    preview::set_points_reader_options(cases[0].options);
    EXPECT_EQ(error_of(preview::points_isolated(file, 64)), "Leseprozess abgebrochen: Zeitlimit");
    preview::set_points_reader_options(cases[2].options);
    EXPECT_EQ(error_of(preview::points_isolated(file, 64)), "Leseprozess abgebrochen: zu viel Speicher");
    i18n::set_locale("en");

    // A child that dies on its first file: the next call starts a new one, which reads.
    const std::string marker = (dir / "died-once").native();
    preview::set_points_reader_options(
        stand_in("if [ -e '" + marker + "' ]; then exec '" + kExe.native() + "' --drovanta-reader --vorschau; fi; touch '" + marker + "'; read l; kill -9 $$",
                 std::chrono::seconds(10)));
    EXPECT_EQ(error_of(preview::points_isolated(file, 64)), "Leseprozess abgebrochen");
    auto again = preview::points_isolated(file, 64);
    ASSERT_TRUE(std::holds_alternative<std::string>(again)) << error_of(again);
    EXPECT_EQ(nlohmann::json::parse(std::get<std::string>(again))["sampled"], 2);
}

}  // namespace
