#include "lib/builder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <fmt/format.h>

#include "api/api.h"
#include "app_config.h"
#include "applog.h"
#include "auth/auth.h"
#include "auth/commands.h"
#include "desktop/background.h"
#include "desktop/paths.h"
#include "diagzip/diagzip.h"
#include "desktop/drives.h"
#include "durable.h"
#include "fenster.h"
#include "update/check.h"
#include "update/install.h"
#include "update/rollback.h"
#include "update/updates.h"
#include "fsops/commands.h"
#include "fsops/roots.h"
#include "fsops/trash.h"
#include "fulltext/fulltext.h"
#include "i18n.h"
#include "index/index.h"
#include "index/added.h"
#include "lib/app_commands.h"
#include "lib/dispatch.h"
#include "lib/entry.h"
#include "lib/events.h"
#include "lib/services.h"
#include "lib/text.h"
#include "load/load.h"
#include "mobile.h"
#include "pdf/pdf.h"
#include "desktop/onedrive.h"
#include "desktop/openwith.h"
#include "preview/commands.h"
#include "shell/shell.h"
#include "shell/tray.h"
#include "statefile/statefile.h"
#include "desktop/transfers.h"
#include "watch/watch.h"
#include "window_fit.h"
#include "window_front.h"

namespace drovanta_projects {

// Every module that answers commands hands its rows to the dispatcher here.
void register_commands() {
    dispatch::register_rows(app_commands::commands());
    dispatch::register_rows(applog::commands());
    dispatch::register_rows(i18n::commands());
    dispatch::register_rows(statefile::commands());
    dispatch::register_rows(durable::commands());
    dispatch::register_rows(fsops::commands());
    dispatch::register_rows(desktop::commands());
    dispatch::register_rows(index::commands());
    dispatch::register_rows(fulltext::commands());
    dispatch::register_rows(onedrive::commands());
    dispatch::register_rows(drives::commands());
    dispatch::register_rows(transfers::commands());
    dispatch::register_rows(openwith::commands());
    dispatch::register_rows(background::commands());
    dispatch::register_rows(diagzip::commands());
    dispatch::register_rows(mobile::commands());
    dispatch::register_rows(preview::commands());
    dispatch::register_rows(auth::commands::rows());
    dispatch::register_rows(api::commands());
    dispatch::register_rows(fenster::commands());
    dispatch::register_rows(update::commands());
    dispatch::register_rows(update::check_commands());
    dispatch::register_rows(update::install_commands());
    dispatch::register_rows(update::rollback_commands());
}

namespace {

// The services every command relies on, checked once set-up is done.
void require_services() {
    services::require<fsops::Roots>("fsops::Roots");
    services::require<watch::Watchers>("watch::Watchers");
    services::require<statefile::StateFile>("statefile::StateFile");
    services::require<durable::Durable>("durable::Durable");
    services::require<update::Updates>("update::Updates");
    services::require<fsops::Trash>("fsops::Trash");
    services::require<index::FileIndex>("index::FileIndex");
    services::require<fulltext::Fulltext>("fulltext::Fulltext");
    services::require<AddedFiles>("AddedFiles");
    services::require<auth::Auth>("auth::Auth");
    services::require<api::Api>("api::Api");
}

// Every dependency is wired by the end of set-up. A missing one stops the start with its name
// (set-up's error ends the process with exit code 101 and the message on standard error): a
// service or link that silently does nothing would let a safety rule vanish in the real program
// while its tests stay green.
std::optional<std::string> check_wiring() {
    std::vector<std::string> missing = services::missing();
    for (const auto& link : fsops::unwired()) missing.push_back("fsops link " + link);
    if (missing.empty()) return std::nullopt;
    std::string report = "not wired at start-up: ";
    for (std::size_t i = 0; i < missing.size(); ++i) report += (i ? ", " : "") + missing[i];
    applog::write(applog::Level::panic, "[start] " + report);
    return report;
}

// The desktop tests point the load probe at /proc and /sys trees of their own, so that what they
// see does not depend on how busy the shared machine is or whether it has a battery.
std::unique_ptr<load::Load> test_load_probe() {
    if (!text::env("DROVANTA_E2E")) return nullptr;
    const auto proc = text::env("DROVANTA_E2E_PROC"), sys = text::env("DROVANTA_E2E_SYS");
    if (!proc && !sys) return nullptr;
    return std::make_unique<load::Load>(proc ? std::filesystem::path(*proc) : "/proc",
                                        sys ? std::filesystem::path(*sys) : "/sys");
}

// Set-up, on the first turn of the event loop, after the configured windows exist.
std::optional<std::string> setup(shell::App& app) {
    auto data = data_folder(app.user_data_dir());
    if (!data) return std::string("no data folder: neither DROVANTA_DATA_DIR nor a home folder is set");

    applog::init(*data);
    applog::info(fmt::format("[start] drov:anta Zivevuve {} (linux), Datenordner bereit", config::app().version));

    auto state = std::make_shared<statefile::StateFile>(*data);
    state->pack_ahead();
    services::add(state);
    services::add(std::make_shared<durable::Durable>(*data / "webstorage"));
    services::add(std::make_shared<update::Updates>(*data));
    services::add(fsops::Trash::load(*data / "trash-index.json"));

    const auto cache = cache_folder(*data, app.user_cache_dir());
    std::error_code ec;
    std::filesystem::create_directories(cache, ec);  // failure is ignored

    auto files = index::FileIndex::create(cache / "file-index.bin");
    // Before the full-text worker starts, so the first PDF operation already sees the folder.
    if (auto resources = app.resource_dir()) pdf::set_dir(*resources);
    auto full_text = std::make_shared<fulltext::Fulltext>(cache, test_load_probe());
    full_text->set_notifier(events::fulltext_notifier());
    services::add(full_text);
    files->on_change(index::change_callback([full_text] { full_text->kick(); }));
    auto added = std::make_shared<AddedFiles>();
    services::add(added);
    files->on_added(index::added_callback(added));
    index::start_saver(files);
    services::add(files);
    fsops::wire({.index = index::link(files)});
    // The desktop tests of the query fill the index from a file of pages instead of reading
    // files; no indexing pass runs then, which would remove pages whose files do not exist.
    if (auto pages = text::env("DROVANTA_E2E_FULLTEXT"); pages && text::env("DROVANTA_E2E")) {
        if (auto filled = fulltext::fill_for_tests(*full_text, *pages); !filled)
            applog::warn(fmt::format("[volltext] Testseiten nicht geladen: {}", filled.error().text));
    } else {
        full_text->start(files);
    }
    if (auto failed = services::get<watch::Watchers>().start()) {
        applog::write(applog::Level::panic, fmt::format("[ablage] {}", *failed));
        return failed;
    }
    // Without the poller there are no drive events; listing and ejecting still work.
    drives::start([changed = events::drive_change_callback()](const std::vector<drives::Drive>& list) {
        cmd::Json payload = cmd::Json::array();
        for (const auto& d : list) payload.push_back(d);
        changed(payload);
    });
    // Sign-in: its files lie in the data folder; the keyring is probed once here.
    auth::setup(*data, config::app().identifier);
    // The local API: its server runs only while it is enabled.
    auto local_api = std::make_shared<api::Api>(*data, std::string(config::app().version), events::api_emitter(),
                                                 events::api_asker());
    if (local_api->settings().second) local_api->restart();
    services::add(local_api);

    const auto& windows = config::app().windows;
    if (shell::Window* main = app.window("main"); main && !windows.empty()) {
        // Still hidden: the window is fitted before the user sees it.
        window_fit::apply(*main, windows.front().min_width, windows.front().min_height);
    }
    if (shell::Window* main = app.window("main")) {
        main->on_event([](shell::WindowEvent e) {
            if (e == shell::WindowEvent::focused) services::get<watch::Watchers>().focus();
        });
    }
    if (auto failed = check_wiring()) return failed;

    background::setup(app);
    return std::nullopt;
}

void on_second_instance(shell::App&, const std::vector<std::string>& args, const std::string& /*cwd*/) {
    if (has_background_switch(args)) return;
    window_front::bring_to_front();
}

}  // namespace

std::optional<std::filesystem::path> data_folder(const std::optional<std::filesystem::path>& user_data_dir) {
    if (auto d = text::env("DROVANTA_DATA_DIR")) return std::filesystem::path(*d);
    return user_data_dir;
}

std::filesystem::path cache_folder(const std::filesystem::path& data_dir,
                                   const std::optional<std::filesystem::path>& user_cache_dir) {
    if (text::env("DROVANTA_DATA_DIR") || !user_cache_dir) return data_dir / "cache";
    return *user_cache_dir;
}

bool has_background_switch(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--background") != args.end();
}

void run() {
    // A program restarted by an update waits for the one it replaces to quit first.
    update::wait_for_predecessor();
    register_commands();
    // The early services exist before the window shell starts.
    services::add(std::make_shared<background::Background>());
    shell::set_keep_on_close([] { return services::get<background::Background>().keep(); });
    services::add(std::make_shared<fsops::Roots>());
    auto watchers = std::make_shared<watch::Watchers>();
    services::add(watchers);
    fsops::wire({.watch = watch::link(watchers), .sync_roots = onedrive::link()});
    require_services();
    app_commands::set_roots_check(
        [](const std::string& path) { return services::get<fsops::Roots>().check_real(path); });
    shell::Builder builder;
    builder.config = config::app();
    builder.dispatcher.lane = dispatch::lane;
    builder.dispatcher.run = dispatch::run_on_lane;
    builder.on_second_instance = on_second_instance;
    builder.setup = setup;

    std::vector<std::string> args = process_args();
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int code = builder.run(static_cast<int>(args.size()), argv.data());
    // The event loop has ended. Background threads have no stop signal and may be in the middle
    // of a copy or a batch; the process leaves without tearing anything down, so nothing they
    // use (services, the application object, static state) goes away under them.
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace drovanta_projects
