// Real drawings made by AutoCAD (R2000 and R2013, from ezdxf's and QGIS's test data in Debian's
// source archive, fetched on first use) converted by the preview's reader child, and the DXF
// read back by GDAL's DXF driver, an independent reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "dwg/dwg.h"
#include "i18n.h"
#include "preview/isolated.h"
#include "scratch_dir.h"
#include "worker/worker.h"

namespace {

namespace fs = std::filesystem;
const fs::path kSamples = DROVANTA_DWG_SAMPLES;

// The command's standard output and its exit status.
std::pair<std::string, int> run(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {"", -1};
    std::string text;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    const int status = ::pclose(pipe);
    return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::vector<std::pair<std::string, std::string>> pairs_of(const std::string& dxf) {
    std::vector<std::string> lines;
    std::istringstream in(dxf);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    const auto trim = [](const std::string& s) {
        const auto a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
        return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    };
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) out.emplace_back(trim(lines[i]), lines[i + 1]);
    return out;
}

struct Layers {
    std::string version;             // $ACADVER
    std::set<std::string> table;     // the LAYER table's names
    std::set<std::string> entities;  // the layers the ENTITIES section's entities name
};

Layers layers_of(const std::string& dxf) {
    Layers out;
    std::string section, previous_value;
    bool in_layer = false, version_next = false;
    for (const auto& [code, value] : pairs_of(dxf)) {
        if (code == "2" && previous_value == "SECTION") section = value;
        if (code == "0") in_layer = section == "TABLES" && value == "LAYER";
        else if (in_layer && code == "2") out.table.insert(value);
        if (section == "ENTITIES" && code == "8") out.entities.insert(value);
        if (version_next && code == "1") out.version = value;
        version_next = code == "9" && value == "$ACADVER";
        previous_value = value;
    }
    return out;
}

TEST(DwgSamples, RealDrawingsBecomeDxfThatGdalReadsWithTheDrawingsLayers) {
    const auto [fetched, status] = run("bash '" + std::string(DROVANTA_HOST_SOURCE_DIR) + "/../scripts/fetch-dwg-samples.sh' '" +
                                       kSamples.native() + "' 2>&1");
    if (status == 3) GTEST_SKIP() << "Debian's archive is out of reach: " << fetched;
    ASSERT_EQ(status, 0) << fetched;
    ASSERT_EQ(std::get<1>(run("command -v ogrinfo >/dev/null")), 0) << "ogrinfo (gdal-bin) is not installed";
    i18n::set_locale("en");

    struct Case {
        std::string file, version;
        std::set<std::string> table;
    };
    const std::vector<Case> cases{
        {"807_1.dwg", "AC1015", {"0"}},
        {"dim_linear_tutorial.dwg", "AC1027", {"0", "Defpoints", "DimStyle variables R12"}},
        {"dim_radial_tutorial.dwg", "AC1027", {"0", "Defpoints", "DimStyle variables R12"}},
        {"dimstyle-vars.dwg", "AC1027", {"0", "DEFPOINTS", "DimStyle variables R12"}},
        {"dimtad-dimjust.dwg", "AC1027", {"0", "Defpoints"}},
        {"entities.dwg", "AC1027", {"0", "grün"}},
    };
    testing_support::ScratchDir dir;
    worker::Reader::Options o;
    o.exe = DROVANTA_EXE;
    worker::Reader indexer(o);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto drawing = (kSamples / c.file).native();
        const auto converted = preview::dwg_isolated(drawing);
        const auto* dxf = std::get_if<std::string>(&converted);
        ASSERT_TRUE(dxf) << std::get<fsops::Error>(converted).text;
        const auto ours = layers_of(*dxf);
        EXPECT_EQ(ours.version, c.version);
        EXPECT_EQ(ours.table, c.table);

        const auto dxf_path = (dir / (c.file + ".dxf")).native();
        std::ofstream(dxf_path, std::ios::binary) << *dxf;
        // From AutoCAD 2007 (AC1021) on a DXF file is UTF-8 whatever its $DWGCODEPAGE says, as
        // LibreDWG writes it; GDAL 3.6 goes by $DWGCODEPAGE unless told.
        const std::string encoding = ours.version >= "AC1021" ? "--config DXF_ENCODING UTF-8 " : "";
        const auto [summary, summary_status] = run("ogrinfo -ro -so -al " + encoding + "'" + dxf_path + "' 2>/dev/null");
        ASSERT_EQ(summary_status, 0);
        EXPECT_NE(summary.find("using driver `DXF' successful"), std::string::npos) << summary;
        const auto count_at = summary.find("Feature Count: ");
        ASSERT_NE(count_at, std::string::npos) << summary;
        EXPECT_GT(std::stol(summary.substr(count_at + 15)), 0);

        const auto [listed, listed_status] = run("ogrinfo -ro -q " + encoding +
                                                 "-dialect SQLITE -sql 'SELECT DISTINCT Layer FROM entities' '" + dxf_path + "' 2>/dev/null");
        ASSERT_EQ(listed_status, 0);
        std::set<std::string> gdal;
        std::istringstream lines(listed);
        const std::string mark = "Layer (String) = ";
        for (std::string line; std::getline(lines, line);)
            if (const auto at = line.find(mark); at != std::string::npos) gdal.insert(line.substr(at + mark.size()));
        // GDAL sees every layer the entities name, and (with the blocks' contents) only layers of
        // the drawing's table.
        for (const auto& name : ours.entities) EXPECT_TRUE(gdal.count(name)) << name;
        for (const auto& name : gdal) EXPECT_TRUE(ours.table.count(name)) << name;

        // The index's reader child takes the layer names from the same conversion.
        const auto texts = indexer.dwg_texts(drawing, "en");
        ASSERT_TRUE(texts) << texts.error().text;
        for (const auto& name : c.table) EXPECT_NE(texts->find(name + "\n"), std::string::npos) << name;
    }
}

}  // namespace
