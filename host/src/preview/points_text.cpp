/*
 * Samples point lists in plain text and works out how many points the file holds. Files up to 64
 * MiB are parsed as one window, larger ones through kWindows short windows spread over the file.
 * The windows share the counters for lines and bytes, and the point count is extrapolated from
 * those unless a PTS file names it in its first line. Points go to the sample as they are parsed,
 * at most `cap` per window.
 */
#include "preview/points.h"
#include "preview/points_detail.h"

#include <charconv>

// The text formats: XYZ, PTS, TXT and CSV point lists.

namespace preview::points {

using namespace detail;


namespace {

// A whole token as a decimal number ("+1.5", "-2e3", "inf" and "nan" too), or nothing. A number
// beyond the double range reads as infinity, as the standard library's parser gives it.
std::optional<double> number(std::string_view tok) {
    std::string_view digits = tok;
    // from_chars takes no leading plus, so it is removed; "+-1" and "++1" keep theirs and are
    // refused.
    if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-' && digits[1] != '+') digits.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (end != digits.data() + digits.size()) return std::nullopt;
    if (ec == std::errc()) return v;
    // Out of range leaves `v` unset, so strtod decides between infinity and a value near zero. It
    // needs a terminated string, hence the copy.
    if (ec != std::errc::result_out_of_range) return std::nullopt;
    const std::string copy(tok);
    char* stop = nullptr;
    v = std::strtod(copy.c_str(), &stop);
    if (stop != copy.c_str() + copy.size()) return std::nullopt;
    return v;
}

}  // namespace

Result text_info(const std::string& path, Sample& sample) { return text_info(path, sample, path); }

// `path` is what gets opened and measured, `name` only supplies the extension that picks the
// format.
Result text_info(const std::string& path, Sample& sample, const std::string& name) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return fmt::format("{}: {}", path, ec.message());
    std::ifstream in(path, std::ios::binary);
    if (!in) return error_text(path);
    const std::string ext = lower_ascii(extension_of(name));
    const bool ptx = ext == "ptx";
    PointCloudInfo info;
    info.format = upper_ascii(extension_of(name));
    constexpr std::uint64_t kWhole = 64ull << 20;
    // The limit holds per window, so a large file gives at most kWindows times kWindowPoints
    // points.
    const std::size_t cap = size <= kWhole ? kSampleTarget : kWindowPoints;
    std::uint64_t lines_seen = 0, bytes_seen = 0, single_lines = 0;
    std::optional<std::uint64_t> header_count;
    std::string text;
    // Reads `length` bytes at `at` and parses the lines in them; an answer is an error text,
    // nullopt is success.
    auto window = [&](std::uint64_t at, std::uint64_t length) -> std::optional<std::string> {
        in.clear();
        in.seekg(static_cast<std::streamoff>(at));
        if (!in) return error_text(path);
        text.resize(length);
        in.read(text.data(), static_cast<std::streamsize>(length));
        text.resize(static_cast<std::size_t>(in.gcount()));
        std::size_t pos = 0;
        // A window in mid-file most likely starts inside a line, so everything up to the first
        // line feed is dropped. Without one the window gives nothing.
        if (at > 0) {
            auto nl = text.find('\n');
            pos = nl == std::string::npos ? text.size() : nl + 1;
        }
        std::size_t taken = 0;
        bool first_line = at == 0;
        std::vector<double> nums;
        while (pos < text.size()) {
            auto nl = text.find('\n', pos);
            std::string_view ln(text.data() + pos, (nl == std::string::npos ? text.size() : nl) - pos);
            pos = nl == std::string::npos ? text.size() : nl + 1;
            if (!ln.empty() && ln.back() == '\r') ln.remove_suffix(1);
            lines_seen += 1;
            // The 1 stands for the line feed that the view leaves out.
            bytes_seen += ln.size() + 1;
            // Past the window's cap a line only counts, unless it might be the count header or a
            // scan header of a PTX file; so large files are not parsed for points never taken.
            if (taken >= cap && !first_line && !ptx) continue;
            nums.clear();
            std::size_t tokens = 0;
            std::size_t i = 0;
            while (i < ln.size()) {
                while (i < ln.size() && (std::isspace(static_cast<unsigned char>(ln[i])) || ln[i] == ',' || ln[i] == ';')) ++i;
                std::size_t j = i;
                while (j < ln.size() && !(std::isspace(static_cast<unsigned char>(ln[j])) || ln[j] == ',' || ln[j] == ';')) ++j;
                if (j > i) {
                    tokens += 1;
                    // Words that are no numbers count in `tokens` but leave no gap in `nums`.
                    if (auto v = number(ln.substr(i, j - i))) nums.push_back(*v);
                }
                i = j;
            }
            const bool was_first = first_line;
            first_line = false;
            if (was_first && nums.size() == 1) {
                // The count is the file's word, only held to what the answer can carry ("1e400"
                // or "inf" would not convert).
                const double v = nums[0];
                // "nan" and negative values fail v > 0 and give 0; from 2^64 on the count is held
                // at UINT64_MAX, since the cast would be undefined.
                header_count = v > 0 ? (v < 0x1p64 ? static_cast<std::uint64_t>(v) : UINT64_MAX) : 0;
                single_lines += 1;
                continue;
            }
            if (ptx && nums.size() == 1) {
                single_lines += 1;
                continue;
            }
            if (ptx && nums.size() == 3 && tokens == 3 && taken == 0) continue;
            if (nums.size() >= 3 && taken < cap) {
                std::optional<std::array<std::uint8_t, 3>> c;
                // Six numbers mean that colour follows the position directly; with seven or more
                // the fourth is passed over: "1 2 3 80 255 0 0" gives the colour (255, 0, 0).
                if (nums.size() == 6) c = std::array<std::uint8_t, 3>{clamp_byte(nums[3]), clamp_byte(nums[4]), clamp_byte(nums[5])};
                else if (nums.size() >= 7) c = std::array<std::uint8_t, 3>{clamp_byte(nums[4]), clamp_byte(nums[5]), clamp_byte(nums[6])};
                sample.push({nums[0], nums[1], nums[2]}, c);
                taken += 1;
            }
        }
        return std::nullopt;
    };
    if (size <= kWhole) {
        if (auto err = window(0, size)) return *err;
    } else {
        for (std::size_t k = 0; k < kWindows; ++k)
            if (auto err = window(static_cast<std::uint64_t>((static_cast<unsigned __int128>(k) * size) / kWindows), 262'144)) return *err;
    }
    if (ext == "pts" && header_count) {
        info.points = *header_count;
    } else {
        info.estimated = true;
        // Lines per byte seen, scaled to the file: 10,000 lines in 400,000 bytes of a 100,000,000
        // byte file give 2,500,000 points. The product is taken in 128 bits so that it cannot
        // overflow.
        info.points = bytes_seen ? static_cast<std::uint64_t>((static_cast<unsigned __int128>(lines_seen) * size) / bytes_seen) : 0;
    }
    // A PTX scan opens with two lone numbers, its columns and rows, so 6 such lines make 3 scans.
    if (ptx) info.scans = static_cast<std::uint32_t>(single_lines / 2);
    return info;
}


}  // namespace preview::points
