// Hostile files through the real extraction in a process of its own, under a 1 GiB address-space
// limit: each ends in its error or in the result the format's rules give, with the peak resident
// size and the time printed, and without a crash.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <regex>

#include <sys/wait.h>
#include <zlib.h>

#include "extract_files.h"
#include "scratch_dir.h"

namespace {

using testing_support::write_bytes;

struct Run {
    int status = -1;
    std::string out;   // the probe's one line
    long rss_kib = 0;  // peak resident size
    long ms = 0;
};

Run probe(const std::string& path, const std::string& name) {
    const std::string err_file = path + ".stderr";
    const std::string command = "prlimit --as=1073741824 -- '" + std::string(DROVANTA_EXTRACT_PROBE) + "' '" + path +
                                "' '" + name + "' 2>'" + err_file + "'";
    Run run;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return run;
    std::array<char, 4096> buf{};
    while (std::fgets(buf.data(), buf.size(), p)) run.out += buf.data();
    run.status = ::pclose(p);
    if (!run.out.empty() && run.out.back() == '\n') run.out.pop_back();
    std::string err;
    if (FILE* e = std::fopen(err_file.c_str(), "r")) {
        while (std::fgets(buf.data(), buf.size(), e)) err += buf.data();
        std::fclose(e);
    }
    std::smatch m;
    if (std::regex_search(err, m, std::regex(R"(peak RSS (\d+) KiB, (\d+) ms)"))) {
        run.rss_kib = std::stol(m[1]);
        run.ms = std::stol(m[2]);
    }
    std::cout << "  " << name << ": " << run.out << " (peak RSS " << run.rss_kib / 1024 << " MiB, " << run.ms << " ms)\n";
    return run;
}

bool exited(const Run& r, int code) { return WIFEXITED(r.status) && WEXITSTATUS(r.status) == code; }

// A raw deflate stream of `count` times `chunk`: a chunk compressed once with a full flush does
// not depend on what came before it, so the stream is that output repeated and one end block.
struct Deflated {
    std::string data;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
};

Deflated repeated(const std::string& chunk, std::uint64_t count) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string once(chunk.size() + 1024, '\0'), end(64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
    z.avail_in = static_cast<uInt>(chunk.size());
    z.next_out = reinterpret_cast<Bytef*>(once.data());
    z.avail_out = static_cast<uInt>(once.size());
    deflate(&z, Z_FULL_FLUSH);
    once.resize(once.size() - z.avail_out);
    z.next_out = reinterpret_cast<Bytef*>(end.data());
    z.avail_out = static_cast<uInt>(end.size());
    deflate(&z, Z_FINISH);
    end.resize(end.size() - z.avail_out);
    deflateEnd(&z);
    Deflated d;
    d.data.reserve(once.size() * count + end.size());
    const uLong one = crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
    for (std::uint64_t i = 0; i < count; ++i) {
        d.data += once;
        d.crc = i == 0 ? one : crc32_combine(d.crc, one, static_cast<z_off_t>(chunk.size()));
    }
    d.data += end;
    d.size = chunk.size() * count;
    return d;
}

std::string le(std::uint64_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i));
    return s;
}

// A ZIP archive of one stored deflate stream, named by every central entry in `names`: all of
// them point at the same local entry. The sizes go into ZIP64 fields when `declared` needs them.
std::string archive(const Deflated& d, std::uint64_t declared, const std::vector<std::string>& names) {
    const bool wide = declared >= 0xFFFFFFFFull || d.data.size() >= 0xFFFFFFFFull;
    const std::string extra = wide ? le(1, 2) + le(16, 2) + le(declared, 8) + le(d.data.size(), 8) : "";
    const std::string csize = wide ? le(0xFFFFFFFF, 4) : le(d.data.size(), 4);
    const std::string usize = wide ? le(0xFFFFFFFF, 4) : le(declared, 4);
    const std::string& first = names.front();
    std::string zip = "PK\x03\x04" + le(45, 2) + le(0, 2) + le(8, 2) + le(0, 4) + le(d.crc, 4) + csize + usize +
                      le(first.size(), 2) + le(extra.size(), 2) + first + extra + d.data;
    const std::size_t cd_at = zip.size();
    for (const auto& name : names)
        zip += "PK\x01\x02" + le(45, 2) + le(45, 2) + le(0, 2) + le(8, 2) + le(0, 4) + le(d.crc, 4) + csize + usize +
               le(name.size(), 2) + le(extra.size(), 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(0, 4) + name + extra;
    zip += "PK\x05\x06" + le(0, 2) + le(0, 2) + le(names.size(), 2) + le(names.size(), 2) + le(zip.size() - cd_at, 4) +
           le(cd_at, 4) + le(0, 2);
    return zip;
}

std::string pattern(std::string_view unit, std::size_t size) {
    std::string s;
    s.reserve(size);
    while (s.size() < size) s += unit;
    return s;
}

class ExtractHostile : public ::testing::Test {
protected:
    testing_support::ScratchDir dir;
    std::string file(const std::string& name, std::string_view bytes) {
        const auto p = (dir / name).string();
        write_bytes(p, bytes);
        return p;
    }
};

TEST_F(ExtractHostile, SmallStreamThatInflatesToFourGibibytes) {
    // 4,096 chunks of 1 MiB: a document part of 4 GiB from about 4 MB. Only its first 64 MiB
    // are read, which hold 4,194,304 runs of the 16-byte element.
    const auto d = repeated(pattern("<w:t>bomb!</w:t>", 1 << 20), 4096);
    const auto r = probe(file("bomb.docx", archive(d, d.size, {"word/document.xml"})), "bomb.docx");
    EXPECT_TRUE(exited(r, 0));
    EXPECT_EQ(r.out, "pages 1 [-], text 20971521 bytes, unit none, ocr_whole 0");
}

TEST_F(ExtractHostile, ThreeKilobytesThatUnpackToFourGibibytesInOneEntry) {
    // bzip2 packs a run of one byte far tighter than deflate: 3 KB that unpack to 4 GiB in
    // one part (hostile/bomb.py). The reader stops at the part's 64 MiB cap.
    const std::string fixture = std::string(DROVANTA_HOST_SOURCE_DIR) + "/tests/fixtures/extract/hostile/bzip2-bomb.docx";
    ASSERT_LT(std::filesystem::file_size(fixture), 4096u);
    // A copy in the scratch folder, where the probe's error output goes beside it.
    const std::string path = (dir / "bzip2-bomb.docx").string();
    std::filesystem::copy_file(fixture, path);
    const auto r = probe(path, "bzip2-bomb.docx");
    EXPECT_TRUE(exited(r, 0));
    EXPECT_EQ(r.out, "pages 1 [-], text 67108830 bytes, unit none, ocr_whole 0");
}

TEST_F(ExtractHostile, EntryThatDeclaresFourGibibytesButHoldsOneKilobyte) {
    // The reader never sizes a buffer by the declared size: it reads what the stream holds.
    const auto d = repeated(pattern("<w:t>bomb!</w:t>", 1024), 1);
    const auto r = probe(file("liar.docx", archive(d, 4ull << 30, {"word/document.xml"})), "liar.docx");
    EXPECT_TRUE(exited(r, 0));
    EXPECT_EQ(r.out, "pages 1 [-], text 321 bytes, unit none, ocr_whole 0");
}

TEST_F(ExtractHostile, FiftyThousandEntriesOfSixtyFourMebibytes) {
    const auto d = repeated(pattern("<ab>", 1 << 20), 64);
    std::vector<std::string> names;
    for (int i = 1; i <= 50'000; ++i) names.push_back("xl/worksheets/sheet" + std::to_string(i) + ".xml");
    const auto r = probe(file("many.xlsx", archive(d, d.size, names)), "many.xlsx");
    EXPECT_TRUE(exited(r, 1));
    EXPECT_EQ(r.out, "error: document unpacks to more than 256 MiB");
}

TEST_F(ExtractHostile, DeeplyNestedMultipartsAndGroups) {
    std::string mail = "Subject: tief\n";
    for (int i = 0; i < 100'000; ++i) mail += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\n\n--b" + std::to_string(i) + "\n";
    mail += "Content-Type: text/plain\n\nx\n";
    auto r = probe(file("deep.eml", mail), "deep.eml");
    EXPECT_TRUE(exited(r, 1));
    EXPECT_EQ(r.out, "error: mail nested too deeply");

    r = probe(file("deep.rtf", "{\\rtf1 " + std::string(1'000'000, '{') + "x"), "deep.rtf");
    EXPECT_TRUE(exited(r, 0));
    EXPECT_EQ(r.out, "pages 1 [-], text 1 bytes, unit none, ocr_whole 0");
}

TEST_F(ExtractHostile, CompoundFileWithACyclicChain) {
    testing_support::CfbWriter w;
    w.add("__substg1.0_0037001F", testing_support::utf16le(std::string(2000, 's')));
    w.layout();
    w.fat[w.stream_start[0] + 7] = w.stream_start[0] + 1;
    const auto r = probe(file("cyclic.msg", w.bytes()), "cyclic.msg");
    EXPECT_TRUE(exited(r, 1));
    EXPECT_EQ(r.out, "error: damaged compound file: cyclic sector chain");
}

TEST_F(ExtractHostile, ScannerInputsThatWouldTakeQuadraticTime) {
    // A scan that searched again from every position would take hours on these; a single pass
    // takes tens of milliseconds. The bound only catches the former on a busy machine.
    constexpr long bound_ms = 10'000;
    auto r = probe(file("amp.html", std::string((8u << 20) - 1, '&') + ";"), "amp.html");
    EXPECT_TRUE(exited(r, 0));
    EXPECT_EQ(r.out, "pages 1 [-], text 8388608 bytes, unit none, ocr_whole 0");
    EXPECT_LT(r.ms, bound_ms);
    r = probe(file("scripts.html", pattern("<script></script>", (8u << 20) - 17)), "scripts.html");
    EXPECT_TRUE(exited(r, 0));
    EXPECT_EQ(r.out, "pages 1 [-], text 0 bytes, unit none, ocr_whole 0");
    EXPECT_LT(r.ms, bound_ms);
}

}  // namespace
