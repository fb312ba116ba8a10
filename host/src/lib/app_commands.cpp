#include "lib/app_commands.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include <fmt/format.h>
#include <sodium.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "app_config.h"
#include "applog.h"
#include "fsops/fd.h"
#include "fsops/fsops.h"
#include "i18n.h"
#include "lib/host_app.h"
#include "lib/text.h"
#include "lib/unicode_text.h"

namespace app_commands {
namespace {

// Generated from interface/shell/externalSchemes.json at configure time.
constexpr std::string_view ALLOWED_PREFIXES[] = {
#include "url_schemes.inc"
};

std::mutex roots_lock;
RootsCheck roots_check;

// A system file, which may well be a link (/etc/hostname is one on some systems): resolved
// first, then read by the one small-file reader.
std::string read_file(const std::filesystem::path& p) {
    std::error_code ec;
    const auto real = std::filesystem::canonical(p, ec);
    if (ec) return {};
    auto bytes = fsops::read_file(real, 4096);
    return bytes ? std::string(fsops::as_chars(*bytes)) : std::string();
}

std::string host_name() {
    std::string name;
    if (auto v = text::env("COMPUTERNAME"))
        name = *v;
    else if (auto h = text::env("HOSTNAME"))
        name = *h;
    else
        name = read_file("/etc/hostname");
    name = std::string(text::trim(name));
    return name.empty() ? "Computer" : name;
}

std::string user_name() {
    if (auto v = text::env("USERNAME")) return *v;
    if (auto v = text::env("USER")) return *v;
    return {};
}

// When this process began, in milliseconds since 1970: the kernel's start time (clock ticks since
// boot) against the boot clock now. The page's own times begin later, once the web process has
// loaded it; the start's log lines add this one so a start reads from its exec. Null when unknown.
std::optional<double> process_started_ms() {
    const auto read = fsops::read_text("/proc/self/stat");
    if (!read) return std::nullopt;
    const std::string& stat = *read;
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // After the name: state is field 3 of the line, the start time field 22.
    for (int i = 3; i < 22 && fields >> field;) ++i;
    unsigned long long ticks = 0;
    if (!(fields >> ticks)) return std::nullopt;
    const long hz = ::sysconf(_SC_CLK_TCK);
    timespec boot{}, wall{};
    if (hz <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0 || ::clock_gettime(CLOCK_REALTIME, &wall) != 0)
        return std::nullopt;
    const double since_boot_ms = boot.tv_sec * 1e3 + boot.tv_nsec / 1e6;
    const double wall_ms = wall.tv_sec * 1e3 + wall.tv_nsec / 1e6;
    return wall_ms - (since_boot_ms - static_cast<double>(ticks) * 1e3 / static_cast<double>(hz));
}

cmd::Answer app_info(cmd::Call&) {
    auto folder = host_app::get().user_data_dir();
    if (!folder)
        return cmd::fail(i18n::tr("Benutzerdatenordner nicht gefunden.", "User data folder not found."));
    cmd::Json info = cmd::Json::object();
    info["deviceId"] = unicode_text::valid(device_id(*folder));
    info["hostName"] = unicode_text::valid(host_name());
    info["userName"] = unicode_text::valid(user_name());
    info["platform"] = "linux";
    info["version"] = config::app().version;
    info["sep"] = "/";
    info["mobile"] = false;
    info["e2e"] = text::is_set("DROVANTA_E2E");  // set at all, even empty
    info["locales"] = i18n::system_locales();
    const auto started = process_started_ms();
    info["startedAt"] = started ? cmd::Json(*started) : cmd::Json(nullptr);
    return info;
}

cmd::Answer open_url(cmd::Call& call) {
    auto url = call.arg<std::string>("url");
    if (!url_allowed(url)) return cmd::fail(i18n::tr("Adresse nicht erlaubt.", "Address not allowed."));
    if (auto error = host_app::get().open_url(url)) return cmd::fail(*error);
    return cmd::ok();
}

cmd::Answer open_path(cmd::Call& call) {
    auto path = call.arg<std::string>("path");
    std::optional<std::string> refusal;
    {
        std::lock_guard guard(roots_lock);
        refusal = roots_check ? roots_check(path)
                              : std::optional<std::string>(path + i18n::tr(" liegt außerhalb der Ablage.",
                                                                            " is outside the storage location."));
    }
    if (refusal) return cmd::fail(*refusal);
    if (auto error = host_app::get().open_path(unicode_text::valid(path))) return cmd::fail(*error);
    return cmd::ok();
}

cmd::Answer app_test_fault(cmd::Call&) {
    return cmd::Json(text::env("DROVANTA_TEST_FAULT") == "1");
}

cmd::Answer app_crash_take(cmd::Call&) {
    if (auto note = applog::crash_take()) return cmd::Json(*note);
    return cmd::ok();
}

const cmd::Row rows[] = {
    {"app_info", &app_info},
    {"open_path", &open_path},
    {"open_url", &open_url},
    {"app_test_fault", &app_test_fault},
    {"app_crash_take", &app_crash_take},
};

}  // namespace

std::span<const cmd::Row> commands() { return rows; }

void set_roots_check(RootsCheck check) {
    std::lock_guard guard(roots_lock);
    roots_check = std::move(check);
}

bool url_allowed(std::string_view url) {
    // A control character inside the address can make the opener read another scheme
    // than the one checked here.
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7f) return false;
    const std::string lower = unicode_text::lower(url);
    for (auto prefix : ALLOWED_PREFIXES)
        if (lower.size() >= prefix.size() && lower.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

namespace {

constexpr std::size_t DEVICE_ID_READ_MAX = 64;

// Letters, digits, "_" and "-", 1 to 64 of them: an id that can stand in a file name, a path
// segment and a JSON key without escaping, whatever wrote it (an older or newer release, a copy
// restored by hand).
bool is_device_id(std::string_view id) {
    if (id.empty() || id.size() > DEVICE_ID_READ_MAX) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-'))
            return false;
    return true;
}

// The id in `file`: at most 64 bytes of a regular file (never through a link, never blocking
// on a FIFO), trimmed. A link to a system file, a device, or text that could break a path is
// no id.
std::optional<std::string> read_device_id(const std::filesystem::path& file) {
    auto bytes = fsops::read_file(file, DEVICE_ID_READ_MAX);
    if (!bytes) return std::nullopt;
    const std::string_view id = text::trim(fsops::as_chars(*bytes));
    if (!is_device_id(id)) return std::nullopt;
    return std::string(id);
}

}  // namespace

std::string device_id(const std::filesystem::path& folder) {
    const auto file = folder / "device-id";
    if (auto id = read_device_id(file)) return *id;

    std::uint64_t value = 0;
    if (sodium_init() >= 0) randombytes_buf(&value, sizeof value);
    std::string id = fmt::format("{:016x}", value);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The atomic replace puts a file in the place of whatever stood there (a link included)
    // and never writes through it.
    (void)fsops::replace_file(file, id);
    return id;
}

}  // namespace app_commands
