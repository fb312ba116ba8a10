// The local API's real service and HTTP server in a scratch data folder, with this process in
// place of the interface: every event the service sends to the main window comes out as one
// JSON line on standard output, and host commands come in as JSON lines on standard input.
//
//   api_test_host DATA_DIR [--forward-wait-ms N] [--pair-wait-ms N] [--detached]
//
// The server listens on `DROVANTA_API_PORT` (0: a free port). The first output line is
// {"ready": {"port": P}}; then {"event": NAME, "payload": …} per event, and for each input
// line {"id": …, "cmd": NAME, "args": {…}} one line {"id": …, "ok": VALUE} or {"id": …, "error": TEXT}.
// The commands are the `api_*` commands and `set_locale`. The process ends with its input.
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include "api/api.h"
#include "applog.h"
#include "i18n.h"
#include "lib/dispatch.h"
#include "lib/services.h"

namespace {

std::mutex out_lock;

void print(const cmd::Json& line) {
    std::lock_guard guard(out_lock);
    std::cout << line.dump() << '\n' << std::flush;
}

cmd::Json answer_json(const cmd::Answer& a) {
    if (auto* e = std::get_if<cmd::Error>(&a)) return cmd::Json{{"error", e->text}};
    if (auto* j = std::get_if<cmd::Json>(&a)) return cmd::Json{{"ok", *j}};
    return cmd::Json{{"error", "unexpected answer kind"}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: api_test_host DATA_DIR [--forward-wait-ms N] [--pair-wait-ms N] [--detached]\n";
        return 2;
    }
    const std::filesystem::path data = argv[1];
    api::Waits waits;
    bool attach = true;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--forward-wait-ms" && i + 1 < argc) waits.forward = std::chrono::milliseconds(std::atoll(argv[++i]));
        else if (a == "--pair-wait-ms" && i + 1 < argc) waits.pairing = std::chrono::milliseconds(std::atoll(argv[++i]));
        else if (a == "--detached") attach = false;
    }
    if (!std::getenv("DROVANTA_API_PORT")) ::setenv("DROVANTA_API_PORT", "0", 1);

    applog::init(data);
    auto service = std::make_shared<api::Api>(data, "0.1.21", [](std::string_view name, const cmd::Json& payload) {
        print(cmd::Json{{"event", name}, {"payload", payload}});
    });
    service->inner()->waits = waits;
    service->inner()->set_attached(attach);
    services::add(service);

    // Switched on as the settings would: api.json in the scratch folder says enabled.
    const auto configured = service->configure(true, std::nullopt);
    const auto status = service->status();
    if (std::holds_alternative<std::string>(configured) || !status.running) {
        std::cerr << "api_test_host: " << status.error.value_or("server not running") << "\n";
        return 1;
    }
    print(cmd::Json{{"ready", {{"port", status.port}}}});

    std::vector<cmd::Row> rows(api::commands().begin(), api::commands().end());
    for (const auto& r : i18n::commands()) rows.push_back(r);
    std::string line;
    while (std::getline(std::cin, line)) {
        auto in = cmd::parse_json(line);
        if (!in.is_object() || !in.contains("cmd")) continue;
        cmd::Json out = cmd::Json::object();
        const std::string name = in.value("cmd", "");
        cmd::Request req{{}, name, in.value("args", cmd::Json::object()), {}, "main"};
        cmd::Answer answer = cmd::Error{"no command " + name};
        for (const auto& row : rows)
            if (row.name == name) answer = dispatch::run(row.handler, req);
        out = answer_json(answer);
        out["id"] = in.value("id", cmd::Json());
        print(out);
    }
    std::fflush(nullptr);
    std::_Exit(0);  // request threads may still wait; they end with the process
}
