// libFuzzer target over the command boundary's input handling: JSON argument extraction with
// every strict conversion, raw-body decoding of the three body forms, the header rule and
// percent decoding. Any crash, sanitizer report or exception other than the boundary's own
// error types is a failure.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/command.h"

namespace {

struct Rec {
    std::string name;
    std::optional<std::uint32_t> size;
};
void from_json(const cmd::Json& j, Rec& r) {
    r.name = cmd::field<std::string>(j, "name");
    r.size = cmd::opt_field<std::uint32_t>(j, "size");
}

template <class T>
void take(const cmd::Call& call, const char* key) {
    try {
        (void)call.arg<T>(key);
    } catch (const cmd::ArgError&) {
    }
    try {
        (void)call.opt<T>(key);
    } catch (const cmd::ArgError&) {
    }
}

void extract(const cmd::Request& r) {
    cmd::Call call(r);
    take<std::string>(call, "path");
    take<bool>(call, "download");
    take<std::uint16_t>(call, "port");
    take<std::uint32_t>(call, "size");
    take<std::uint64_t>(call, "offset");
    take<std::int32_t>(call, "x");
    take<std::size_t>(call, "limit");
    take<std::vector<std::string>>(call, "rels");
    take<std::vector<Rec>>(call, "lines");
    take<Rec>(call, "record");
    (void)call.body_bytes();
    (void)call.header("x-drovanta-path");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    cmd::Request raw;
    raw.name = "files_write";
    raw.payload = cmd::Bytes(data, data + size);
    raw.headers = {{"x-drovanta-path", input}};
    extract(raw);

    auto json = cmd::Json::parse(input, nullptr, /*allow_exceptions=*/false);
    if (!json.is_discarded()) {
        cmd::Request r;
        r.name = "files_read_range";
        r.payload = json;
        extract(r);
    }

    try {
        (void)cmd::percent_decode(input);
    } catch (const cmd::Failure&) {
    }
    return 0;
}
