// Drawings converted by LibreDWG: in this process through the WebAssembly runner, and for the
// preview and the index in the reader child, which a hung conversion costs one answer.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "dwg/dwg.h"
#include "i18n.h"
#include "preview/isolated.h"
#include "scratch_dir.h"
#include "worker/worker.h"

namespace {

namespace fs = std::filesystem;
const fs::path kExe = DROVANTA_EXE;
constexpr std::string_view kNotDwg = "DWG reader: invalid DWG (error 2048)";

// A success becomes a marker text, so an unexpected one shows up readably in the failed
// comparison.
std::string error_of(const std::variant<std::string, fsops::Error>& r) {
    if (auto* e = std::get_if<fsops::Error>(&r)) return e->text;
    return "<dxf>";
}
std::string error_of(const fsops::Result<std::string>& r) { return r ? "<ok>" : r.error().text; }

// The standard fixes the output of mt19937, so a seed gives the same bytes on each run and
// platform.
std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(gen() & 0xff);
    return out;
}

struct Files {
    testing_support::ScratchDir dir;
    std::string write(const std::string& name, const std::string& bytes) {
        const auto p = (dir / name).native();
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // a reader gets the path.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
};

TEST(DwgConvert, FilesThatAreNoDrawingGiveTheReadersText) {
    i18n::set_locale("en");
    Files f;
    // Two cases start with a version tag and go on with noise, so the refusal cannot rest on the
    // first bytes alone.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"random.dwg", random_bytes(20000, 1)},
        {"header-only.dwg", "AC1032" + random_bytes(60000, 2)},
        {"r2000-header.dwg", "AC1015" + random_bytes(3000, 3)},
        {"empty.dwg", ""},
    };
    // Three routes must agree on the text: conversion in this process, conversion in the reader
    // child, and text extraction.
    for (const auto& [name, bytes] : cases) {
        const auto path = f.write(name, bytes);
        EXPECT_EQ(error_of(dwg::to_dxf(path)), kNotDwg) << name;
        EXPECT_EQ(error_of(preview::dwg_isolated(path)), kNotDwg) << name;
        EXPECT_EQ(error_of(dwg::texts(path)), kNotDwg) << name;
    }
    // The system's own errors come first.
    EXPECT_EQ(error_of(dwg::to_dxf((f.dir / "gone.dwg").native())), "No such file or directory (os error 2)");
    EXPECT_EQ(error_of(preview::dwg_isolated(f.dir.path().native())), "Is a directory (os error 21)");
}

TEST(DwgConvert, ADrawingOverTheLimitIsRefusedBeforeReading) {
    Files f;
    const auto at_limit = f.write("at.dwg", ""), over = f.write("over.dwg", "");
    // resize_file only sets the length, so the large files need no 120 MB of written data. The
    // second is one byte over the limit.
    fs::resize_file(at_limit, dwg::kMaxBytes);
    fs::resize_file(over, dwg::kMaxBytes + 1);
    i18n::set_locale("en");
    EXPECT_EQ(error_of(dwg::to_dxf(over)), "DWG: drawing larger than 120,000,000 bytes");
    EXPECT_EQ(error_of(preview::dwg_isolated(over)), "DWG: drawing larger than 120,000,000 bytes");
    i18n::set_locale("de");
    EXPECT_EQ(error_of(preview::dwg_isolated(over)), "DWG: Zeichnung größer als 120.000.000 Bytes");
    i18n::set_locale("en");
    // At the limit the reader is asked (and finds zeros).
    EXPECT_EQ(error_of(preview::dwg_isolated(at_limit)), kNotDwg);
}

TEST(DwgConvert, AHungConversionIsStoppedAtItsOwnTimeAndTheNextDrawingIsRead) {
    i18n::set_locale("en");
    Files f;
    const auto drawing = f.write("plan.dwg", random_bytes(5000, 4));
    // The options are shared by the whole process; they are saved here and put back before the
    // last check, which needs the real reader.
    const auto saved = preview::points_reader_options();
    auto hung = saved;
    hung.exe = "/bin/sh";
    // The shell reads the request and then stops itself. It neither answers nor exits, so only the
    // time limit can end the wait.
    hung.args = {"-c", "read l; kill -STOP $$"};
    // The point clouds' wait would be long; a drawing has a wait of its own.
    hung.wait = std::chrono::seconds(30);
    hung.dwg_wait = std::chrono::milliseconds(400);
    preview::set_points_reader_options(hung);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(error_of(preview::dwg_isolated(drawing)), "Reader stopped: time limit");
    // Ten seconds lie between the 400 ms for drawings and the 30 s for point clouds, so passing
    // shows that the shorter wait was used.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    i18n::set_locale("de");
    EXPECT_EQ(error_of(preview::dwg_isolated(drawing)), "Leseprozess abgebrochen: Zeitlimit");
    i18n::set_locale("en");
    preview::set_points_reader_options(saved);
    EXPECT_EQ(error_of(preview::dwg_isolated(drawing)), kNotDwg);
}

TEST(DwgConvert, TheIndexingChildGivesTheTextsOrTheReadersText) {
    // The indexing pass's child: low priority, no explained aborts.
    Files f;
    worker::Reader::Options o;
    o.exe = kExe;
    worker::Reader reader(o);
    EXPECT_EQ(error_of(reader.dwg_texts(f.write("a.dwg", random_bytes(3000, 5)), "en")), kNotDwg);
    EXPECT_EQ(error_of(reader.dwg_dxf(f.write("b.dwg", "AC1018"), "en")), kNotDwg);
    // Checked before the pid is dereferenced below.
    ASSERT_TRUE(reader.child());
    // Both requests went to one child, which keeps running at nice 19.
    std::ifstream stat("/proc/" + std::to_string(*reader.child()) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The program name stands in parentheses and may itself hold blanks or brackets, so counting
    // starts after the last ")" and the blank that follows it.
    const auto fields = line.substr(line.rfind(')') + 2);
    std::istringstream in(fields);
    std::string v;
    // The first word read is field 3, the state, so the seventeenth is field 19, the nice value,
    // and v keeps it after the loop.
    for (int i = 0; i < 17 && in >> v;) ++i;  // state .. priority, then nice
    EXPECT_EQ(v, "19");
}

}  // namespace
