// Office documents and mail messages, each from a small file made for one behaviour.
#include <gtest/gtest.h>

#include "extract/cfb.h"
#include "extract/extract.h"
#include "extract/mail.h"
#include "extract/office.h"
#include "extract_files.h"
#include "scratch_dir.h"

namespace {

using extract::Page;
using testing_support::CfbWriter;
using testing_support::write_bytes;
using testing_support::write_zip;

// Each test owns one of these, so its files live in a scratch folder of their own. The writers
// return the full path, which lets a call stand directly inside the extraction call.
struct Files {
    testing_support::ScratchDir dir;
    std::string path(const std::string& name) const { return (dir / name).string(); }
    std::string zip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries) const {
        write_zip(path(name), entries);
        return path(name);
    }
    std::string raw(const std::string& name, std::string_view bytes) const {
        write_bytes(path(name), bytes);
        return path(name);
    }
};

// A fatal assertion cannot be used in a function that returns a value, so a failure is recorded
// and an empty result handed back. Callers check the number of pages before they index into them.
extract::Extracted ok(extract::Result<extract::Extracted> r) {
    EXPECT_TRUE(r) << (r ? "" : r.error().text);
    return r ? std::move(*r) : extract::Extracted{};
}

// The row number is 1 for every row, even when a sheet has several, so the expected lines depend
// on the order of the rows and not on this attribute.
std::string row(std::string cells) { return "<row r=\"1\">" + cells + "</row>"; }
std::string sheet(std::string rows) { return "<worksheet><sheetData>" + rows + "</sheetData></worksheet>"; }

// Pages are numbered by place after a numeric sort: sheet1, sheet2 and sheet10 become pages 1, 2
// and 3. Sorting by text would put sheet10 before sheet2.
TEST(ExtractOffice, WorksheetsSortByNumberAndCellsFollowTheirType) {
    Files f;
    // The second string is split into two runs, which are joined before the outer blanks are cut:
    // " Be" and "ta " give "Beta".
    const std::string shared = "<sst><si><t>Alpha</t></si><si><r><t> Be</t></r><r><t>ta </t></r></si><si><t>&amp;c</t></si></sst>";
    // B1 points past the three shared strings and C1 has no number as its index; both drop out
    // without leaving a tab. F1 holds only blanks, yet keeps its empty place. H1 has a formula
    // beside its value, and only the value counts.
    const std::string cells = R"(<c r="A1" t="s"><v>1</v></c><c r="B1" t="s"><v>7</v></c><c r="C1" t="s"><v>x</v></c>)"
                              R"(<c r="D1"><v>3.5</v></c><c r="E1" t="b"><v>1</v></c><c r="F1" t="inlineStr"><is><t>  </t></is></c>)"
                              R"(<c r="G1" t="inlineStr"><is><t>in&lt;line</t></is></c><c r="H1" t="str"><f>A1</f><v>a&amp;b</v></c>)";
    const auto path = f.zip("book.xlsx", {
        {"xl/worksheets/sheet10.xml", sheet(row(R"(<c r="A1" t="s"><v>0</v></c>)"))},
        {"xl/sharedStrings.xml", shared},
        {"xl/worksheets/sheet2.xml", sheet(row(cells) + row(R"(<c r="A2"/><c r="B2" t="s"></c>)") + row(R"(<c r="A3"><v>last</v></c>)"))},
        {"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + row(R"(<c r="A1" t="s"><v> 2 </v></c>)") +
                                         "</sheetData></worksheet>" + row(R"(<c r="A2"><v>after the data</v></c>)")},
        {"xl/worksheets/_rels/sheet1.xml.rels", "<Relationships/>"},
    });
    auto e = ok(extract::extract(path, "book.xlsx"));
    EXPECT_EQ(e.unit, extract::Unit::sheet);
    ASSERT_EQ(e.pages.size(), 3u);
    // The index " 2 " is read despite its blanks and picks the third shared string. The row that
    // follows the closing sheetData tag is left out.
    EXPECT_EQ(e.pages[0], (Page{"&c\n", 1}));
    // The two tabs in a row are the blank cell F1. The second row has no values and so adds no
    // line, not even an empty one.
    EXPECT_EQ(e.pages[1], (Page{"Beta\t3.5\t1\t\tin<line\ta&b\nlast\n", 2}));
    EXPECT_EQ(e.pages[2], (Page{"Alpha\n", 3}));
}

// The first sheet yields no page, but the second keeps number 2, so a hit still points at the
// right sheet.
TEST(ExtractOffice, AnUnreadablePartStillCountsItsPlace) {
    Files f;
    const auto path = f.zip("book.xlsm", {
        {"xl/worksheets/sheet1.xml", sheet(row("<c r=\"A1\"><v>caf\xE9</v></c>"))},  // not UTF-8
        {"xl/worksheets/sheet2.xml", sheet(row("<c r=\"A1\"><v>two</v></c>"))},
    });
    auto e = ok(extract::extract(path, "book.xlsm"));
    ASSERT_EQ(e.pages.size(), 1u);
    EXPECT_EQ(e.pages[0], (Page{"two\n", 2}));
}

// After the main document come comments, footer1 and header2 in the order of their names, whatever
// their order in the archive. Styles and the file in the media folder are not text parts.
TEST(ExtractOffice, WordTakesTheDocumentFirstThenTheOtherPartsByName) {
    Files f;
    const std::string para = "<w:p><w:r><w:t>Text</w:t><w:tab/><w:t>B</w:t><w:br/><w:t>C</w:t></w:r></w:p>";
    const auto path = f.zip("brief.docx", {
        {"word/footer1.xml", "<w:ftr><w:p><w:t>Fuss</w:t></w:p></w:ftr>"},
        {"word/comments.xml", "<w:comments><w:p><w:t>Kommentar</w:t></w:p></w:comments>"},
        {"word/document.xml", "<w:document><w:body>" + para + "</w:body></w:document>"},
        {"word/header2.xml", "<w:hdr><w:p><w:t>Kopf</w:t></w:p></w:hdr>"},
        {"word/styles.xml", "<w:styles><w:t>not text</w:t></w:styles>"},
        {"word/media/header.png.xml", "<x>also not</x>"},
    });
    auto e = ok(extract::extract(path, "brief.docx"));
    ASSERT_EQ(e.pages.size(), 1u);
    // Each paragraph ends with a line break and each part adds another, hence the blank lines
    // between the parts.
    EXPECT_EQ(e.pages[0], (Page{"Text\tB\nC\n\nKommentar\n\nFuss\n\nKopf\n\n", std::nullopt}));
    EXPECT_EQ(e.unit, extract::Unit::none);

    // The main document is not required: a header alone still gives its text.
    const auto headless = f.zip("kopf.docx", {{"word/header1.xml", "<w:hdr><w:p><w:t>Nur Kopf</w:t></w:p></w:hdr>"}});
    EXPECT_EQ(ok(extract::extract(headless, "kopf.docx")).pages, (std::vector<Page>{{"Nur Kopf\n\n", std::nullopt}}));
    // With no text part at all the result is one empty page, not an error and not an empty list.
    const auto nothing = f.zip("leer.docx", {{"docProps/app.xml", "<x/>"}});
    EXPECT_EQ(ok(extract::extract(nothing, "leer.docx")).pages, (std::vector<Page>{{"", std::nullopt}}));
}

// Notes are matched by the number in the file name, not by the page number: notesSlide3 belongs to
// slide3, which is page 2 because there is no slide2.
TEST(ExtractOffice, SlidesCarryTheirNotes) {
    Files f;
    const auto slide = [](std::string t) { return "<p:sld><a:p><a:r><a:t>" + t + "</a:t></a:r><a:br/><a:r><a:t>x</a:t></a:r></a:p></p:sld>"; };
    const auto path = f.zip("deck.pptx", {
        {"ppt/slides/slide10.xml", slide("Zehn")},
        {"ppt/slides/slide3.xml", slide("Drei")},
        {"ppt/notesSlides/notesSlide3.xml", "<p:notes><a:p><a:t>Notiz</a:t></a:p></p:notes>"},
        {"ppt/slides/slide1.xml", slide("Eins")},
        {"ppt/slides/_rels/slide1.xml.rels", "<r/>"},
    });
    auto e = ok(extract::extract(path, "deck.pptx"));
    EXPECT_EQ(e.unit, extract::Unit::slide);
    ASSERT_EQ(e.pages.size(), 3u);
    EXPECT_EQ(e.pages[0], (Page{"Eins\nx\n", 1}));
    EXPECT_EQ(e.pages[1], (Page{"Drei\nx\n\nNotiz\n", 2}));
    EXPECT_EQ(e.pages[2], (Page{"Zehn\nx\n", 3}));
}

TEST(ExtractOffice, OpenDocumentByExtension) {
    Files f;
    // The second table has a column element whose name begins like the table's own; it must not be
    // counted as a further sheet.
    const std::string tables =
        R"(<office:body><table:table table:name="Eins"><table:table-row><table:table-cell><text:p>a</text:p></table:table-cell>)"
        R"(<table:table-cell><text:p>b</text:p></table:table-cell></table:table-row></table:table>)"
        R"(<table:table table:name="Zwei"><table:table-column/><table:table-row><table:table-cell><text:p>c</text:p></table:table-cell></table:table-row></table:table></office:body>)";
    const auto ods = f.zip("t.ods", {{"content.xml", tables}});
    auto sheets = ok(extract::extract(ods, "t.ods"));
    EXPECT_EQ(sheets.unit, extract::Unit::sheet);
    // A cell puts a tab before its text, its paragraph ends the line, and the end of the row adds
    // a line break. Cells of one row therefore stand on separate lines.
    EXPECT_EQ(sheets.pages, (std::vector<Page>{{"\ta\n\tb\n\n", 1}, {"\tc\n\n", 2}}));

    const auto odp = f.zip("t.odp", {{"content.xml", R"(<draw:page draw:name="1"><text:p>Folie</text:p></draw:page><draw:page draw:name="2"/>)"}});
    // The second slide is a self-closing element and still takes its place as an empty page.
    EXPECT_EQ(ok(extract::extract(odp, "t.odp")).pages, (std::vector<Page>{{"Folie\n", 1}, {"", 2}}));

    const auto odt = f.zip("t.odt", {{"content.xml", "<text:h>Titel</text:h><text:p>a<text:tab/>b<text:line-break/>c</text:p>"}});
    EXPECT_EQ(ok(extract::extract(odt, "t.odt")).pages, (std::vector<Page>{{"Titel\na\tb\nc\n", std::nullopt}}));

    // Without content.xml a spreadsheet has no pages but keeps its unit, while a text document
    // gives one empty page.
    const auto no_content_ods = f.zip("n.ods", {{"mimetype", "x"}});
    auto none = ok(extract::extract(no_content_ods, "n.ods"));
    EXPECT_TRUE(none.pages.empty());
    EXPECT_EQ(none.unit, extract::Unit::sheet);
    const auto no_content_odt = f.zip("n.ott", {{"mimetype", "x"}});
    EXPECT_EQ(ok(extract::extract(no_content_odt, "n.ott")).pages, (std::vector<Page>{{"", std::nullopt}}));
}

TEST(ExtractOffice, ArchiveErrors) {
    Files f;
    auto not_zip = extract::extract(f.raw("fake.docx", "this is plain text, not an archive"), "fake.docx");
    ASSERT_FALSE(not_zip);
    EXPECT_EQ(not_zip.error().text, "Not a zip archive");

    // An end record that declares more entries than the limit, through a ZIP64 record.
    std::string z64(56, '\0');
    // This is the 56-byte ZIP64 end record. It opens the file because the locator's offset field
    // stays zero and so points at the first byte.
    std::memcpy(z64.data(), "PK\x06\x06", 4);
    const std::uint64_t count = 100'001;
    // The count is stored little-endian in two 8-byte fields, the entries on this disk at 24 and
    // the total at 32. 100,001 is 0x186A1, so the bytes are A1 86 01 and then zeros.
    for (int i = 0; i < 8; ++i) z64[32 + i] = z64[24 + i] = static_cast<char>(count >> (8 * i));
    std::string locator(20, '\0');
    std::memcpy(locator.data(), "PK\x06\x07", 4);
    std::string end(22, '\0');
    std::memcpy(end.data(), "PK\x05\x06", 4);
    // All ones in the 16-bit counts tell a reader to take the real numbers from the ZIP64 record.
    // The archive holds no entry at all, so the refusal rests on the declared count alone.
    end[8] = end[9] = end[10] = end[11] = '\xFF';
    auto many = extract::extract(f.raw("many.xlsx", z64 + locator + end), "many.xlsx");
    ASSERT_FALSE(many);
    EXPECT_EQ(many.error().text, "document holds more than 100,000 entries");
}

TEST(ExtractMail, MessageLines) {
    Files f;
    const std::string mail =
        "From: =?ISO-8859-1?Q?J=FCrgen_M=FCller?= <jm@example.org>\r\n"
        "To: Anna <anna@example.org>, bob@example.org\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
        "\r\n"
        "--outer\r\n"
        "Content-Type: multipart/alternative; boundary=alt\r\n"
        "\r\n"
        "--alt\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n"
        "\r\n"
        "Hallo Welt\r\n"
        "--alt\r\n"
        "Content-Type: text/html\r\n"
        "\r\n"
        "<p>Hallo HTML</p>\r\n"
        "--alt--\r\n"
        "--outer\r\n"
        "Content-Type: application/pdf; name=\"plan.pdf\"\r\n"
        "Content-Disposition: attachment; filename=\"plan.pdf\"\r\n"
        "\r\n"
        "JVBERi0=\r\n"
        "--outer\r\n"
        "Content-Type: application/octet-stream\r\n"
        "Content-Disposition: attachment\r\n"
        "\r\n"
        "AAAA\r\n"
        "--outer\r\n"
        "Content-Type: text/html\r\n"
        "\r\n"
        "<div>Nur HTML</div>\r\n"
        "--outer--\r\n";
    auto text = extract::eml(f.raw("m.eml", mail));
    ASSERT_TRUE(text) << text.error().text;
    // The leading empty line stands for the missing subject. The HTML twin of the plain text is
    // skipped, but the later HTML part has no plain version and is taken. Of the two attachments
    // only the one with a file name adds a line.
    EXPECT_EQ(*text,
              "\n"
              "J\xC3\xBCrgen M\xC3\xBCller <jm@example.org>\n"
              "Anna <anna@example.org>, bob@example.org\n"
              "Hallo Welt\n"
              "Nur HTML\n\n"
              "plan.pdf\n");
    auto page = ok(extract::extract(f.path("m.eml"), "m.eml"));
    EXPECT_EQ(page.pages, (std::vector<Page>{{*text, std::nullopt}}));
}

TEST(ExtractMail, NestingIsCountedBeforeParsing) {
    // The closing boundaries are put in front of the tail, so the innermost level is closed first
    // and the message is well formed at any depth.
    auto nested = [](std::size_t levels) {
        std::string head, tail;
        for (std::size_t i = 0; i < levels; ++i) {
            head += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\n\n--b" + std::to_string(i) + "\n";
            tail = "--b" + std::to_string(i) + "--\n" + tail;
        }
        return head + "Content-Type: text/plain\n\nx\n" + tail;
    };
    // A depth equal to the limit is reported as it is; one level more must come out above the
    // limit, since that is what lets a caller refuse the mail.
    EXPECT_EQ(extract::mime_depth(nested(100), 100), 100u);
    EXPECT_EQ(extract::mime_depth(nested(101), 100), 101u);
    // Siblings do not add up: a part's boundary closes the level opened inside the part before.
    std::string wide = "Content-Type: multipart/mixed; boundary=top\n\n";
    // Each of the 300 siblings holds a message with a multipart of its own, which makes three
    // levels together with the outer one.
    for (int i = 0; i < 300; ++i)
        wide += "--top\nContent-Type: message/rfc822\n\nSubject: s\nContent-Type: multipart/alternative; boundary=in\n\n--in\n\nx\n--in--\n";
    wide += "--top--\n";
    EXPECT_EQ(extract::mime_depth(wide, 100), 3u);

    Files f;
    // The subject goes straight before the first Content-Type line, so both belong to the same
    // header block.
    auto deep = extract::eml(f.raw("deep.eml", "Subject: tief\n" + nested(101)));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().text, "mail nested too deeply");
    auto fine = extract::eml(f.raw("fine.eml", "Subject: flach\n" + nested(100)));
    ASSERT_TRUE(fine) << fine.error().text;
    // Missing sender and recipient add no line here, unlike a missing subject, which leaves an
    // empty one.
    EXPECT_EQ(*fine, "flach\nx\n");
}

// Content that is no mail still counts as a success with an empty page, whereas a file that is not
// there is an error.
TEST(ExtractMail, UnparsableMailIsAnEmptyPage) {
    Files f;
    auto page = ok(extract::extract(f.raw("junk.eml", std::string("\0\1\2", 3)), "junk.eml"));
    EXPECT_EQ(page.pages, (std::vector<Page>{{"", std::nullopt}}));
    EXPECT_FALSE(extract::eml(f.path("missing.eml")));
}

// The layout has to run after the last stream is added and before the bytes are taken, because
// writing uses the table and start sectors it computes.
std::string outlook(const std::vector<std::pair<std::string, std::string>>& streams) {
    CfbWriter w;
    for (const auto& [name, data] : streams) w.add(name, data);
    w.layout();
    return w.bytes();
}

TEST(ExtractMail, OutlookPropertiesAndTheHtmlBody) {
    using testing_support::utf16le;
    Files f;
    // The last four digits of a name give the type: 001E is 8-bit text, 001F is UTF-16LE and 0102
    // is binary. The trailing zeros after the sender's name must be cut, the blank property gives
    // no line, and the last stream is not one of those read.
    const std::vector<std::pair<std::string, std::string>> five = {
        {"__substg1.0_0037001E", "Gr\xFC\xDF" "e"},
        {"__substg1.0_0C1A001F", utf16le("Anna Alt") + std::string(4, '\0')},
        {"__substg1.0_0C1F001F", utf16le("anna@example.org")},
        {"__substg1.0_0E04001F", utf16le("Bob Bau")},
        {"__substg1.0_0E03001F", utf16le("  \n ")},
        {"__substg1.0_10130102", "<p>Body \x80</p>"},
        {"__substg1.0_0E1D001F", utf16le("not read")},
    };
    auto without_body = extract::msg(f.raw("five.msg", outlook(five)));
    ASSERT_TRUE(without_body) << without_body.error().text;
    // The 8-bit values are decoded as Windows-1252, where 0x80 is the euro sign. With no plain
    // body stream, the HTML body is used without its tags.
    EXPECT_EQ(*without_body, "Gr\xC3\xBC\xC3\x9F" "e\nAnna Alt\nanna@example.org\nBob Bau\nBody \xE2\x82\xAC\n");

    auto six = five;
    six.push_back({"__substg1.0_1000001F", utf16le("Plain body\r\n")});
    auto with_body = extract::msg(f.raw("six.msg", outlook(six)));
    ASSERT_TRUE(with_body);
    // Once a plain body exists the HTML one is ignored. The body keeps its own CRLF and gets a
    // line break after it.
    EXPECT_EQ(*with_body, "Gr\xC3\xBC\xC3\x9F" "e\nAnna Alt\nanna@example.org\nBob Bau\nPlain body\r\n\n");

    auto none = ok(extract::extract(f.raw("none.msg", outlook({})), "none.msg"));
    EXPECT_EQ(none.pages, (std::vector<Page>{{"", std::nullopt}}));
    // 600 bytes are more than a 512-byte header, so the file is not refused merely for being
    // short.
    auto not_cfb = extract::msg(f.raw("text.msg", std::string(600, 'x')));
    ASSERT_FALSE(not_cfb);
    EXPECT_EQ(not_cfb.error().text, "not a compound file");
}

TEST(ExtractMail, DamagedCompoundFilesEndInAnError) {
    Files f;
    // The change is made between layout and writing, so it alone bends an otherwise valid file.
    // The 1,500 bytes fill three 512-byte sectors, which gives each stream chain two links and an
    // end to damage.
    auto damaged = [&](auto change) {
        CfbWriter w;
        w.add("__substg1.0_0037001E", std::string(1500, 's'));
        w.layout();
        change(w);
        auto r = extract::msg(f.raw("d.msg", w.bytes()));
        return r ? std::string("no error") : r.error().text;
    };
    // The third sector leads back to the first instead of ending the chain.
    EXPECT_EQ(damaged([](CfbWriter& w) { w.fat[w.stream_start[0] + 2] = w.stream_start[0]; }),
              "damaged compound file: cyclic sector chain");
    EXPECT_EQ(damaged([](CfbWriter& w) { w.fat[w.stream_start[0] + 1] = 5000; }),
              "damaged compound file: sector out of range");
    // The directory has its own chain and needs the same guard as the streams.
    EXPECT_EQ(damaged([](CfbWriter& w) { w.fat[w.dir_start] = w.dir_start; }),
              "damaged compound file: cyclic sector chain");
    // Resizing to the same 1,500 bytes changes nothing. This control shows that the errors above
    // come from the damage and not from the writer.
    EXPECT_EQ(damaged([](CfbWriter& w) { w.streams[0].second.resize(1500); }), "no error");
    // A stream that claims more than the file holds.
    CfbWriter big;
    big.add("__substg1.0_0037001E", "x");
    big.layout();
    std::string bytes = big.bytes();
    // The sum skips the header, the sectors before the directory and the 128-byte root entry, then
    // adds the place of the size field. With the directory in sector 1 that is 512 + 512 + 128 +
    // 120 = 1272.
    const std::size_t size_at = 512 + static_cast<std::size_t>(big.dir_start) * 512 + 128 + 0x78;
    bytes[size_at + 3] = '\x40';  // one gibibyte
    auto r = extract::msg(f.raw("big.msg", bytes));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "damaged compound file: stream larger than the file");
}

TEST(ExtractMail, DirectoryLongerThanTheEntryLimit) {
    // 3,126 directory sectors of 32 entries each (100,032 entries), linked in one chain.
    CfbWriter w;
    // Sectors of 4,096 bytes hold 32 directory entries or 1,024 table entries each.
    w.shift = 12;
    w.layout();
    const std::uint32_t sectors = 3'126;
    // The extra 8 leaves room for the table's own sectors: (3,126 + 8 + 1,023) / 1,024 gives 4.
    const std::uint32_t fat_sectors = (sectors + 8 + 1023) / 1024;
    w.fat.assign(fat_sectors * 1024, CfbWriter::kFree);
    for (std::uint32_t i = 0; i < fat_sectors; ++i) w.fat[i] = CfbWriter::kFatSector;
    // The directory follows the table, so the chain runs from sector 4 to sector 3,129, which
    // carries the end mark.
    for (std::uint32_t i = 0; i < sectors; ++i) w.fat[fat_sectors + i] = i + 1 < sectors ? fat_sectors + i + 1 : CfbWriter::kEnd;
    // Both fields must match the table built by hand, since the header and the place of the root
    // entry are written from them.
    w.fat_sectors = fat_sectors;
    w.dir_start = fat_sectors;
    Files f;
    auto r = extract::msg(f.raw("many.msg", w.bytes()));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "damaged compound file: more than 100,000 directory entries");
}

}  // namespace
