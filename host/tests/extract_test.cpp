// Extraction kinds, the markup scanner, the text decoder and the HTML and RTF converters.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "extract/codepage.h"
#include "extract/extract.h"
#include "extract/markup.h"
#include "extract/office.h"
#include "extract/plain.h"
#include "scratch_dir.h"

namespace {

using extract::Kind;

// Feeds small inputs with known results to the extraction, from the choice of a kind by name down
// to the single converters, most of them as rows of a table that prints the failing input. Tests
// that need a real file write it through this helper into a scratch folder of their own and hand
// the returned path on. The stream is a temporary that closes at the end of its statement, so the
// bytes are on disk before the path is used.
std::string write_file(const testing_support::ScratchDir& dir, const std::string& name, std::string_view bytes) {
    const auto p = (dir / name).string();
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

TEST(ExtractKinds, NameDecidesTheKind) {
    // Case does not matter and the last extension decides: data.tar.gz is judged by .gz and
    // skipped. Names without an extension, with an empty one or with just a leading dot count as
    // text, and so do .ppsm, .potm, .ots and .otp, although .ppsx and .ott have readers.
    const std::pair<const char*, Kind> cases[] = {
        {"Report.PDF", Kind::Pdf},     {"drawing.ai", Kind::Pdf},       {"README", Kind::Text},
        {"Notes.TXT", Kind::Text},     {"a.", Kind::Text},              {".profile", Kind::Text},
        {"deck.ppsm", Kind::Text},     {"deck.potm", Kind::Text},       {"t.ots", Kind::Text},
        {"t.otp", Kind::Text},         {"server.log", Kind::Text},      {"data.csv", Kind::Text},
        {"data.tar.gz", Kind::Skip},   {"old.DOC", Kind::Skip},         {"x.dat~", Kind::Skip},
        {"page.XHTML", Kind::Html},    {"brief.rtf", Kind::Rtf},        {"a.docm", Kind::Word},
        {"a.xltm", Kind::Excel},       {"a.ppsx", Kind::PowerPoint},    {"a.ott", Kind::OpenDocument},
        {"m.eml", Kind::Eml},          {"m.MSG", Kind::Msg},            {"plan.dwg", Kind::Dwg},
        {"scan.TIFF", Kind::Image},    {"font.woff2", Kind::Skip},      {"caf\xC3\x89.PDF", Kind::Pdf},
    };
    for (const auto& [name, kind] : cases) EXPECT_EQ(extract::kind_of(name), kind) << name;
}

// The file index takes the size rule as its filter of the files for the full-text index.
static_assert(std::is_constructible_v<std::function<bool(std::string_view, std::uint64_t)>, decltype(&extract::wanted)>);

TEST(ExtractKinds, SizeRuleOfEachKind) {
    // The upper limits are inclusive, so each is tested at the limit and one byte above: 60 MiB
    // for images (62,914,560), 150 MiB for .docx, 300 MiB for PDF. Images also have a lower limit
    // of 4,096 bytes. An empty text or HTML file is not wanted, but an empty .docx is.
    const std::tuple<const char*, std::uint64_t, bool> cases[] = {
        {"scan.png", 4095, false},         {"scan.png", 4096, true},          {"scan.png", 62914560, true},
        {"scan.png", 62914561, false},     {"empty.txt", 0, false},           {"one.txt", 1, true},
        {"empty.docx", 0, true},           {"big.docx", 157286400, true},     {"big.docx", 157286401, false},
        {"big.pdf", 314572800, true},      {"big.pdf", 314572801, false},     {"big.eml", 62914561, false},
        {"big.dwg", 314572800, true},      {"clip.mp4", 1, false},            {"page.html", 0, false},
    };
    for (const auto& [name, size, want] : cases) EXPECT_EQ(extract::wanted(name, size), want) << name << " " << size;
}

TEST(ExtractKinds, ImagesAndSkippedFilesAreNotOpened) {
    // The path does not exist, so an attempt to open it would come back as an error. A picture and
    // a skipped file both give no pages and no unit; ocr_whole alone tells them apart.
    auto png = extract::extract("/nonexistent/scan.png", "scan.png");
    ASSERT_TRUE(png) << png.error().text;
    EXPECT_TRUE(png->pages.empty());
    EXPECT_TRUE(png->ocr_whole);
    EXPECT_FALSE(png->unit);
    auto skip = extract::extract("/nonexistent/film.mkv", "film.mkv");
    ASSERT_TRUE(skip);
    EXPECT_TRUE(skip->pages.empty());
    EXPECT_FALSE(skip->ocr_whole);
    EXPECT_FALSE(skip->unit);
}

TEST(ExtractKinds, MissingReadersAndFilesAreErrors) {
    testing_support::ScratchDir dir;
    const auto dwg = write_file(dir, "plan.dwg", "AC1032");
    // A drawing is read by LibreDWG in this process (the runner is installed for this program).
    EXPECT_EQ(extract::extract(dwg, "plan.dwg").error().text, "DWG reader: invalid DWG (error 2048)");
    // The same file under another name goes to another reader: the second argument picks the kind,
    // not the path.
    EXPECT_EQ(extract::extract(dwg, "plan.pdf").error().text, extract::kPdfMissing);
    auto missing = extract::extract((dir / "gone.txt").string(), "gone.txt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, extract::err(ENOENT).text);
    EXPECT_NE(missing.error().text.find("(os error 2)"), std::string::npos);
    // The size rule lets an empty .docx through, so the error has to come from the reader.
    const auto empty = write_file(dir, "empty.docx", "");
    auto docx = extract::extract(empty, "empty.docx");
    ASSERT_FALSE(docx);
    EXPECT_EQ(docx.error().text, "Not a zip archive");
}

TEST(ExtractKinds, TextKindsGiveOnePageOrNothing) {
    testing_support::ScratchDir dir;
    // A lone E9 is not valid UTF-8, so the text is read as Windows-1252 and the byte becomes C3
    // A9.
    auto text = extract::extract(write_file(dir, "a.txt", "caf\xE9 ok\n"), "a.txt");
    ASSERT_TRUE(text);
    ASSERT_EQ(text->pages.size(), 1u);
    EXPECT_EQ(text->pages[0], (extract::Page{"caf\xC3\xA9 ok\n", std::nullopt}));
    EXPECT_EQ(text->unit, extract::Unit::none);
    auto html = extract::extract(write_file(dir, "a.htm", "<p>x</p>y"), "a.htm");
    ASSERT_TRUE(html);
    EXPECT_EQ(html->pages.at(0).text, "x\ny");
    // The literal is split because the hex escape would otherwise take the E as a further digit.
    // An unknown extension is tried as text; the zero bytes make it binary, which is an empty
    // result and not an error.
    auto binary = extract::extract(write_file(dir, "a.bin2", std::string("\x7F" "ELF\0\0", 6)), "a.bin2");
    ASSERT_TRUE(binary);
    EXPECT_TRUE(binary->pages.empty());
    EXPECT_FALSE(binary->unit);
    auto bom_only = extract::extract(write_file(dir, "bom.txt", "\xEF\xBB\xBF"), "bom.txt");
    ASSERT_TRUE(bom_only);
    EXPECT_TRUE(bom_only->pages.empty());
}

TEST(ExtractMarkup, ScannerCases) {
    constexpr std::string_view word_breaks[] = {"w:p", "w:br"}, word_tabs[] = {"w:tab"};
    constexpr std::string_view p[] = {"p"}, br[] = {"br"};
    struct Case {
        std::string_view in;
        extract::Names breaks, tabs;
        std::string_view out;
    };
    // Tag names match by case: </P> is not in the list, so "b" gets no break after it. A tag ends
    // at the first >, even inside a comment, which is why " b -->" stays as text. A character
    // reference that is a surrogate, lies above 10FFFF or does not fit 32 bits stays as written,
    // as do unknown names. In the last row the carriage return in the closing tag keeps its name
    // from matching, so no break follows.
    const Case cases[] = {
        {"<w:p><w:r><w:t>Eins</w:t></w:r></w:p><w:p><w:tab/><w:t>Zwei</w:t></w:p>", word_breaks, word_tabs,
         "Eins\n\tZwei\n"},
        {"<p>a</p><P>b</P>", p, {}, "a\nb"},
        {"a<br/>b<br />c<br>d", br, {}, "a\nb\nc" "d"},
        {"&lt;&amp;&#x41;&#66;&#X43;&#+68;", {}, {}, "<&ABCD"},
        {"&#xD800; &copy; & a &#; &#x; &#4294967296; &#x110000; &verylongname;", {}, {}, "&#xD800; &copy; & a &#; &#x; &#4294967296; &#x110000; &verylongname;"},
        {"&nbsp;&auml;&Uuml;&szlig;&euro;&quot;&apos;", {}, {}, " \xC3\xA4\xC3\x9C\xC3\x9F\xE2\x82\xAC\"'"},
        {"a < b &amp; c", {}, {}, "a < b & c"},
        {"x<!-- a > b -->y", {}, {}, "x b -->y"},
        {"", {}, {}, ""},
        {"plain text, no markup", {}, {}, "plain text, no markup"},
        {"<w:p\n attr='1'>t</w:p\r>", word_breaks, {}, "t"},
    };
    for (const auto& c : cases) EXPECT_EQ(extract::xml_text(c.in, c.breaks, c.tabs), c.out) << c.in;
    std::string zero;
    // A zero reference gives a real zero byte, so the expected string needs its length of 3; built
    // from the pointer alone it would end after "a".
    extract::push_unescaped(zero, "a&#0;b");
    EXPECT_EQ(zero, std::string("a\0b", 3));
}

TEST(ExtractPlain, DecoderCases) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    // A byte order mark selects UTF-16: D83D DE00 join to one four-byte character, while a lone
    // D800 becomes the replacement character and the "h" after it is kept. Without a mark, one
    // invalid byte turns the whole text to Windows-1252: the E4 in the "gr" row makes the valid
    // pair C3 BC come out as two characters. A character cut off at the very end is dropped
    // instead, so "ok" and its space survive as UTF-8.
    const Case cases[] = {
        {std::string("\xFF\xFEh\0i\0", 6), "hi"},
        {std::string("\xFE\xFF\0h\0i", 6), "hi"},
        {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},
        {std::string("\xFF\xFE\x00\xD8h\0", 6), "\xEF\xBF\xBDh"},
        {"caf\xE9 ok", "caf\xC3\xA9 ok"},
        {"\x80", "\xE2\x82\xAC"},
        {"\x81\x8D\x9F", "\xC2\x81\xC2\x8D\xC5\xB8"},
        {"gr\xC3\xBC\xC3\x9F \xE4 x", "gr\xC3\x83\xC2\xBC\xC3\x83\xC5\xB8 \xC3\xA4 x"},
        {"ok \xE2\x82", "ok "},
        {"\xEF\xBB\xBFtext", "text"},
        {"\xEF\xBB\xBF", std::nullopt},
        {"", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(extract::decode_text(c.in), c.out) << c.in;
}

TEST(ExtractPlain, BinaryTestCountsControlBytesInTheSample) {
    // Spreads n control bytes 100 apart, the 51st at 5,050. In these 10,000 bytes 50 are still
    // text and 51 are binary.
    auto with_controls = [](std::size_t n) {
        std::string s(10000, 'a');
        for (std::size_t i = 0; i < n; ++i) s[i * 100 + 50] = '\x01';
        return s;
    };
    EXPECT_TRUE(extract::decode_text(with_controls(50)));
    EXPECT_FALSE(extract::decode_text(with_controls(51)));
    std::string allowed(1000, 'a');
    // Tab, line feed, form feed, carriage return and escape do not count as control bytes: 100 of
    // them in 1,000 bytes still pass.
    for (std::size_t i = 0; i < 100; ++i) allowed[i * 10] = "\t\n\f\r\x1B"[i % 5];
    EXPECT_TRUE(extract::decode_text(allowed));
    // A zero byte beyond the sample is not seen and stays in the text; one on the last byte of the
    // sample makes the file binary.
    std::string late_zero(extract::kTextSample + 10, 'a');
    late_zero[extract::kTextSample + 5] = '\0';
    EXPECT_EQ(extract::decode_text(late_zero), late_zero);
    late_zero[extract::kTextSample - 1] = '\0';
    EXPECT_FALSE(extract::decode_text(late_zero));
}

TEST(ExtractPlain, ReadsAtMostEightMebibytesWithoutCuttingACharacter) {
    testing_support::ScratchDir dir;
    std::string big;
    while (big.size() < 9u << 20) big += "x\xC3\xA4";  // 8 MiB falls inside an ä
    auto text = extract::read_text(write_file(dir, "big.txt", big));
    ASSERT_TRUE(text);
    ASSERT_TRUE(*text);
    // The pattern is 3 bytes long and 8,388,608 = 3 * 2,796,202 + 2, so the limit falls after the
    // "x" and the first byte of the ä. That one byte is dropped.
    EXPECT_EQ((*text)->size(), extract::kTextLimit - 1);
    EXPECT_EQ(**text, big.substr(0, extract::kTextLimit - 1));
    std::string utf16("\xFF\xFE", 2);
    for (char c : std::string("Zeile\n")) utf16 += std::string{c, '\0'};
    auto wide = extract::read_text(write_file(dir, "wide.txt", utf16));
    ASSERT_TRUE(wide && *wide);
    EXPECT_EQ(**wide, "Zeile\n");
    // Without its mark the same text is just bytes with zeros among them. The outer result still
    // holds, since the file was read; the inner one is empty, since it is not text.
    auto no_mark = extract::read_text(write_file(dir, "nomark.txt", utf16.substr(2)));
    ASSERT_TRUE(no_mark);
    EXPECT_FALSE(*no_mark);
}

TEST(ExtractPlain, StripTags) {
    // Script and style go with their content in any case, and an unclosed one swallows the rest.
    // Breaks come from lower-case tags: </P> adds none. In the table row each <td> gives a tab,
    // </tr> and </table> a newline each; <br/> gives a newline but <br> does not.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"a<SCRIPT>x</Script>b", "ab"},
        {"a<style>p{}</STYLE>b<script src=x></script>c", "abc"},
        {"keep<style>everything after", "keep"},
        {"<p>one</p><div>two</div><br/><br>x<table><tr><td>a<td>b</tr></table>", "one\ntwo\n\nx\ta\tb\n\n"},
        {"<P>upper</P>", "upper"},
        {"<li>&amp;&nbsp;&euro;</li>", "& \xE2\x82\xAC\n"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(extract::strip_tags(in), out) << in;
}

TEST(ExtractPlain, RtfConverter) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}{\*\generator x;}Gr\'fc\'dfe\par Zeile2\tab B\{\}})",
         "Gr\xC3\xBC\xC3\x9F" "e\nZeile2\tB{}"},
        {R"(\pard)", ""},
        {R"({\rtf1{\colortbl;\red0\green0\blue0;}{\stylesheet{\s0 Normal;}}{\info{\title T}}Body\line x})", "Body\nx"},
        {R"({\rtf1 a\'e4b\'zz\'+9c})", "a\xC3\xA4" "b\tc"},
        {R"({\rtf1 \u8364?M\u252\'fcller \u-10179?\u-8704? end})", "\xE2\x82\xAC" "M\xC3\xBCller \xF0\x9F\x98\x80 end"},
        {R"({\uc0\u8364 x{\uc2\u8364\'80?y}\u8364 z})", "\xE2\x82\xAC" "x\xE2\x82\xAC" "y\xE2\x82\xAC" "z"},
        {R"({\*\u8364?x}{\fonttbl\u8364?y}z)", "z"},
        {R"({\rtf1 a\~b\-c\_d\\e})", "abcd\\e"},
        {"{\\rtf1 line\r\nbreak\\cell x\\row}", "linebreak\tx\n"},
        {R"(}}}text{{)", "text"},
        {R"({\rtf1{\pict{\*\blip 00ff}0102}after})", "after"},
        {"{\\rtf1 x\\", "x"},
        {R"({\rtf1 a\par1b\fs-24 c})", "a\nbc"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(extract::rtf_text(in), out) << in;
}

TEST(ExtractOffice, NumberIn) {
    // The digits at the end of the stem count, so a1/b2/s0x10.xml gives 10. No digits, or a number
    // too large for 32 bits, gives the largest value, 4,294,967,295.
    const std::pair<std::string_view, std::uint32_t> cases[] = {
        {"ppt/slides/slide12.xml", 12},  {"xl/worksheets/sheet.xml", 4294967295u},
        {"sheet4294967295.xml", 4294967295u}, {"sheet4294967296.xml", 4294967295u},
        {"a1/b2/s0x10.xml", 10},         {"sheet007.xml", 7},
    };
    for (const auto& [name, n] : cases) EXPECT_EQ(extract::number_in(name), n) << name;
}

TEST(ExtractCodepage, WindowsTwelveFiftyTwoIsTheWhatwgTable) {
    std::string all;
    // The counter is an int because no 8-bit type could pass 0xFF and end the loop. The result is
    // indexed by bytes: 0x80 becomes three of them, so 0x81 starts at offset 3.
    for (int b = 0x80; b <= 0xFF; ++b) all += static_cast<char>(b);
    const std::string text = extract::from_windows1252(all);
    EXPECT_EQ(text.substr(0, 3), "\xE2\x82\xAC");      // 0x80 €
    EXPECT_EQ(text.substr(3, 2), "\xC2\x81");          // 0x81 stays a C1 control
    EXPECT_EQ(text.substr(text.size() - 2), "\xC3\xBF");  // 0xFF ÿ
}

}  // namespace
