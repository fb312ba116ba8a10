// The text pieces of a drawing taken from its DXF form, and the decoding of multi-line texts.
#include <gtest/gtest.h>

#include "dwg/dwg.h"

namespace {

// A DXF file from the given records, each a list of (code, value) pairs.
std::string dxf(std::initializer_list<std::pair<int, std::string>> pairs) {
    // Each pair becomes two CRLF-ended lines, code first, so {0, "SECTION"} is written as
    // "0\r\nSECTION\r\n". The reader therefore has to strip the carriage return before it compares
    // a value.
    std::string out;
    for (const auto& [code, value] : pairs) out += std::to_string(code) + "\r\n" + value + "\r\n";
    return out;
}

// Switches that take a value run up to their semicolon and vanish, as \f and \H do. If the
// semicolon is missing, the rest of the text goes with them, so "\Hkaputt" gives nothing. A stack
// written with # or ^ comes out with a slash. A lone backslash at the end is dropped.
TEST(DwgTexts, MultiLineTextCodesAreDecoded) {
    for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
             {"Erste\\PZweite", "Erste\nZweite"},
             {"\\fArial|b1|i0|c0|p34;Nur Worte", "Nur Worte"},
             {"\\S1#2;", "1/2"},
             {"\\S3^4;\"", "3/4\""},
             {"{\\C1;rot} und {\\H2.5x;groß}", "rot und groß"},
             {"a\\~b\\\\c\\{d\\}", "a b\\c{d}"},
             {"\\Lunter\\l \\Oüber\\o \\Kdurch\\k", "unter über durch"},
             {"Zeile\\X", "Zeile\n"},
             {"Ende\\", "Ende"},
             {"\\Hkaputt", ""},
         })
        EXPECT_EQ(dwg::decode_mtext(in), out) << in;
}

// The expected text also fixes what stays out: the table's own name, the two layout blocks whose
// names start with an asterisk, the LINE, the blank TEXT and the ATTDEF.
TEST(DwgTexts, EntitiesThenBlockNamesThenLayers) {
    const std::string drawing = dxf({
        {0, "SECTION"}, {2, "TABLES"},
        {0, "TABLE"}, {2, "LAYER"}, {70, "2"},
        {0, "LAYER"}, {2, "0"}, {70, "0"},
        {0, "LAYER"}, {2, "W\\U+00E4nde"}, {70, "0"},
        {0, "ENDTAB"},
        {0, "TABLE"}, {2, "BLOCK_RECORD"},
        {0, "BLOCK_RECORD"}, {2, "*Model_Space"},
        {0, "BLOCK_RECORD"}, {2, "*Paper_Space"},
        {0, "BLOCK_RECORD"}, {2, "Tür"},
        {0, "ENDTAB"},
        {0, "ENDSEC"},
        {0, "SECTION"}, {2, "ENTITIES"},
        {0, "TEXT"}, {8, "0"}, {1, "  Grundriss EG  "},
        {0, "LINE"}, {8, "0"}, {10, "0.0"},
        {0, "MTEXT"}, {3, "Raum\\P"}, {1, "Küche"},
        {0, "INSERT"}, {2, "Tür"}, {66, "1"},
        {0, "ATTRIB"}, {2, "NR"}, {1, "17"},
        {0, "ATTRIB"}, {2, "NAME"}, {1, ""},
        {0, "SEQEND"},
        {0, "TEXT"}, {1, "   "},
        {0, "ATTDEF"}, {2, "VORGABE"}, {1, "x"},
        {0, "ENDSEC"},
        {0, "EOF"},
    });
    // The MTEXT joins its code 3 piece to its code 1 piece before decoding, so \P splits "Raum"
    // from "Küche". An attribute keeps its tag even when its value is empty.
    EXPECT_EQ(dwg::texts_of_dxf(drawing), "Grundriss EG\nRaum\nKüche\nNR=17\nNAME=\nTür\n0\nWände\n");
}

// Input that is not DXF yields an empty string, just like a drawing without texts.
TEST(DwgTexts, ADrawingWithoutTextsOrNotDxfGivesNothing) {
    EXPECT_EQ(dwg::texts_of_dxf(dxf({{0, "SECTION"}, {2, "ENTITIES"}, {0, "LINE"}, {10, "1"}, {0, "ENDSEC"}, {0, "EOF"}})), "");
    EXPECT_EQ(dwg::texts_of_dxf("AC1015 binary garbage\x01\x02"), "");
    EXPECT_EQ(dwg::texts_of_dxf(""), "");
}

}  // namespace
