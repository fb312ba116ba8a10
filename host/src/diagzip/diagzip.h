// The diagnostic bundle: one ZIP file with the program's version, a listing of the data folder,
// the logs, reduced account files, the sign-in and update settings and the interface's summary,
// with file names, paths and encoded mail addresses replaced by pseudonyms on the way in.
//
// `Zip`, `pseudonym` and `redact_with` are pure and may run on any thread; `app_log_bundle` runs
// on a runtime worker and does its file work there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsops/fsops.h"

namespace cmd {
struct Row;
}

namespace diagzip {

// A flat ZIP archive built in memory: deflated members with UTF-8 names, sizes and checksums in
// the headers, one fixed time stamp (1 January 2026, 00:00), no ZIP64. Members, names or counts
// beyond what the format's fields hold are refused instead of written wrongly.
class Zip {
public:
    // Appends one member; the error text when it does not fit the format.
    std::optional<std::string> add(std::string_view name, std::span<const std::uint8_t> data);
    std::optional<std::string> add(std::string_view name, std::string_view text) {
        return add(name, fsops::as_bytes(text));
    }
    // The whole archive: the members, the central directory and the end record; the error text
    // when the archive outgrows the format.
    fsops::Result<fsops::Bytes> finish();

private:
    fsops::Bytes local_;
    fsops::Bytes central_;
    std::uint32_t count_ = 0;
};

// "#", the first three bytes of the SHA-256 of the trimmed text in hexadecimal, and "." and the
// extension when the part after the last dot is 1 to 5 letters or digits.
std::string pseudonym(std::string_view text);

// The text with quoted names, paths below home folders and mounted media, and URL-encoded mail
// addresses replaced. `quotes` makes the ASCII quotation mark a name quote (logs, not JSON).
std::string redact_with(std::string_view text, bool quotes);

// The text with secrets and mail addresses masked in the spellings the application log's own
// masking misses: "@" and "." encoded for addresses, JSON, C or HTML ("%40", "%2540", "\u0040",
// "&#64;", "[at]", …), bearer tokens of any length, runs of 32 or more hexadecimal digits, the
// values of passwords, secrets and tokens after their key, and codes and signatures in addresses.
// Secrets become "[…]", mail addresses "[mail]"; everything else stays as it is.
std::string mask_secrets(std::string_view text);

// "drovanta-protokoll-YYYY-MM-DD-HHMM.zip" for a UTC time in seconds since the epoch.
std::string bundle_name(std::int64_t unix_seconds);

// Builds the bundle from `data_dir` and writes it into `target_dir`; the file's path, or the
// error text. Writes the log line "[protokoll] ZIP gespeichert (<size> Bytes)".
// Whether the bundle may be written into `folder`: it exists and either no link lies on its way
// or the links end inside the home folder.
bool not_a_link_out(const std::filesystem::path& folder);

fsops::Result<std::filesystem::path> write_bundle(const std::filesystem::path& data_dir,
                                                  const std::filesystem::path& target_dir,
                                                  std::string_view summary);

// `app_log_bundle`.
std::span<const cmd::Row> commands();

}  // namespace diagzip
