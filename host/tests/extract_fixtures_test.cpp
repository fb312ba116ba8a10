// The fixtures that independent tools wrote (tests/fixtures/extract/make.sh): each gives exactly
// the text recorded beside it, and holds every word that an independent reader found in it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "extract/extract.h"
#include "lib/command.h"

namespace {

namespace fs = std::filesystem;

// Runs the extraction on each document of the fixture folder and compares pages, unit and OCR flag
// with the recorded JSON, then looks up each recorded word in the joined text. Both records are
// found by appending to the full file name, so a.docx goes with a.docx.json and a.docx.words. The
// checks after the loop keep an emptied or thinned folder from passing.
const fs::path kDir = fs::path(DROVANTA_HOST_SOURCE_DIR) / "tests/fixtures/extract";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The recorded result, read by key so that the order of keys in the file does not matter.
extract::Extracted recorded(const cmd::Json& j) {
    extract::Extracted e;
    for (const auto& p : j.at("pages")) {
        extract::Page page{p.at("text").get<std::string>(), std::nullopt};
        if (p.contains("number")) page.number = p.at("number").get<std::uint32_t>();
        e.pages.push_back(std::move(page));
    }
    // A null unit, or a string that matches none of the four names, leaves e.unit at its default.
    for (auto u : {extract::Unit::none, extract::Unit::page, extract::Unit::slide, extract::Unit::sheet})
        if (j.at("unit").is_string() && j.at("unit").get<std::string>() == extract::unit_name(u)) e.unit = u;
    e.ocr_whole = j.at("ocrWhole").get<bool>();
    return e;
}

TEST(ExtractFixtures, EachGivesItsTextAndTheIndependentReadersWords) {
    std::size_t checked = 0;
    std::set<std::string> kinds;
    for (const auto& entry : fs::directory_iterator(kDir)) {
        const fs::path p = entry.path();
        const std::string ext = p.extension().string();
        // The iterator does not descend, so the documents under hostile/ stay out of this test.
        if (!entry.is_regular_file() || ext == ".json" || ext == ".words" || ext == ".sh") continue;
        SCOPED_TRACE(p.filename().string());
        const std::string name = p.filename().string();
        auto got = extract::extract(p.string(), name);
        ASSERT_TRUE(got) << got.error().text;
        const auto expected = recorded(cmd::Json::parse(slurp(p.string() + ".json")));
        EXPECT_EQ(got->pages, expected.pages);
        EXPECT_EQ(got->unit, expected.unit);
        EXPECT_EQ(got->ocr_whole, expected.ocr_whole);

        std::string all;
        // The newline keeps the end of one page and the start of the next from joining into a word
        // that neither holds.
        for (const auto& page : got->pages) all += page.text + "\n";
        std::istringstream words(slurp(p.string() + ".words"));
        std::size_t count = 0;
        for (std::string w; std::getline(words, w);) {
            if (w.empty()) continue;
            ++count;
            EXPECT_NE(all.find(w), std::string::npos) << "missing word: " << w;
        }
        EXPECT_GT(count, 3u) << "the independent reader found almost nothing";
        kinds.insert(ext);
        ++checked;
    }
    // The set is compared exactly: a fixture with a new extension fails here until it is listed.
    EXPECT_EQ(kinds, (std::set<std::string>{".docx", ".odt", ".xlsx", ".ods", ".pptx", ".odp", ".rtf", ".html", ".eml", ".msg"}));
    EXPECT_GE(checked, 13u);
}

}  // namespace
