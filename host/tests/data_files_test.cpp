// Every file of the data folder that the host reads, replaced in turn by a FIFO, a link to a file
// outside, a folder and a 2 GB sparse file: the sign-in service, every graph_auth_* command that
// needs no browser, the sign-in log, the local API's settings and registry, the trash index, the
// state file and the diagnostic bundle all answer within 5 s; nothing but the commands meant to
// replace or remove a file touches what stands at its name, and nothing is written through a link.
//
// Beside it, a look through the host's sources: a data-folder file read by any other way than
// the one safe reader would bring the hang back.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "api/api.h"
#include "api/clients.h"
#include "auth/auth.h"
#include "auth/commands.h"
#include "auth/store.h"
#include "diagzip/diagzip.h"
#include "durable.h"
#include "fake_app.h"
#include "fsops/fsops.h"
#include "fsops/trash.h"
#include "lib/services.h"
#include "run_command.h"
#include "scratch_dir.h"
#include "statefile/statefile.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::vector<std::string> kFiles{
    "graph-auth.json",  "graph-account.json", "graph-account-previous.json", "graph-pending.json",
    "auth.log",         "app.log",            "app.1.log",                   "update.json",
    "api.json",         "api-clients.json",   "trash-index.json",            "state.json",
    "state.journal",    "wiederherstellen.txt",
};

enum class Kind { fifo, link_out, folder, sparse };
const char* name_of(Kind k) {
    switch (k) {
        case Kind::fifo: return "FIFO";
        case Kind::link_out: return "link to outside";
        case Kind::folder: return "folder";
        case Kind::sparse: return "2 GB sparse file";
    }
    return "";
}

constexpr std::uintmax_t kSparse = std::uintmax_t{2} << 30;

void plant(Kind k, const fs::path& at, const fs::path& outside) {
    switch (k) {
        case Kind::fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); break;
        case Kind::link_out: fs::create_symlink(outside, at); break;
        case Kind::folder:
            fs::create_directory(at);
            std::ofstream(at / "inner.txt") << "inner";
            break;
        case Kind::sparse: {
            std::ofstream(at).close();
            fs::resize_file(at, kSparse);
            break;
        }
    }
}

// True when the planted thing still stands in the folder, under its name or set aside.
bool still_there(Kind k, const fs::path& dir, const fs::path& outside) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const auto st = fs::symlink_status(e.path(), ec);
        switch (k) {
            case Kind::fifo:
                if (st.type() == fs::file_type::fifo) return true;
                break;
            case Kind::link_out:
                if (st.type() == fs::file_type::symlink && fs::read_symlink(e.path(), ec) == outside) return true;
                break;
            case Kind::folder:
                if (st.type() == fs::file_type::directory && fs::exists(e.path() / "inner.txt", ec)) return true;
                break;
            case Kind::sparse:
                if (st.type() == fs::file_type::regular && fs::file_size(e.path(), ec) == kSparse) return true;
                break;
        }
    }
    return false;
}

// Runs `step` on a thread of its own and says whether it finished within 5 s. A step that hangs
// is left behind (the test fails anyway).
bool answers(const std::function<void()>& step) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    std::thread([step, done] {
        step();
        done->set_value();
    }).detach();
    return future.wait_for(5s) == std::future_status::ready;
}

TEST(DataFiles, EveryReadFileReplacedByAnythingAnswersAndLosesNothing) {
    testing_support::FakeApp app;
    using testing_support::run_command;
    const auto rows = auth::commands::rows();
    // Browser flows wait for the browser; cancel ends them, which the receiver's tests show.
    const std::set<std::string> browser{"graph_auth_login", "graph_auth_consent_self", "graph_auth_admin_consent"};
    const std::map<std::string, cmd::Json> args{
        {"graph_auth_decide_switch", {{"keepNew", true}}},
        {"graph_auth_tenant_of", {{"email", "x@gmail.de"}}},  // needs no look-up
        {"graph_auth_set_config", {{"patch", cmd::Json::object()}}},
    };

    for (Kind kind : {Kind::fifo, Kind::link_out, Kind::folder, Kind::sparse})
        for (const auto& file : kFiles) {
            SCOPED_TRACE(std::string(name_of(kind)) + " at " + file);
            testing_support::ScratchDir scratch;
            const fs::path data = scratch.path() / "data", out = scratch.path() / "out";
            fs::create_directories(data);
            fs::create_directories(out);
            const fs::path outside = scratch.path() / "outside.txt";
            std::ofstream(outside) << "not the program's";
            plant(kind, data / file, outside);

            std::shared_ptr<auth::Auth> a;
            EXPECT_TRUE(answers([&] {
                a = std::make_shared<auth::Auth>(data, std::make_unique<auth::store::MemoryStore>());
            })) << "start of the sign-in service";
            ASSERT_TRUE(a);
            services::add(a);
            // The commands that write or remove the sign-in files by design come last.
            const std::set<std::string> writers{"graph_auth_logout", "graph_auth_set_config",
                                                "graph_auth_decide_switch"};
            for (const auto& row : rows) {
                const std::string name(row.name);
                if (browser.count(name) || writers.count(name)) continue;
                const auto it = args.find(name);
                EXPECT_TRUE(answers([&, name] {
                    (void)run_command(rows, name, it == args.end() ? cmd::Json::object() : it->second);
                })) << name;
            }
            EXPECT_TRUE(answers([&] { a->log("test", "eine Zeile"); })) << "sign-in log";
            EXPECT_TRUE(answers([&] {
                auto bundle = diagzip::write_bundle(data, out, "{}");
                EXPECT_TRUE(bundle.ok()) << bundle.error().text;
            })) << "app_log_bundle";
            EXPECT_TRUE(answers([&] {
                (void)api::load_settings(data);
                (void)api::clients::ClientStore::load(data / "api-clients.json", 0);
            })) << "local API";
            EXPECT_TRUE(answers([&] { (void)fsops::Trash::load(data / "trash-index.json")->get("x"); }))
                << "trash index";
            // Up to here nothing was meant to write over the sign-in files or the restore
            // marker: whatever stood there still stands, under its name or set aside.
            EXPECT_TRUE(still_there(kind, data, outside));

            EXPECT_TRUE(answers([&] { (void)statefile::StateFile(data).load(); })) << "state file";
            for (const auto& name : writers) {
                const auto it = args.find(name);
                EXPECT_TRUE(answers([&, name] {
                    (void)run_command(rows, name, it == args.end() ? cmd::Json::object() : it->second);
                })) << name;
            }
            // The file outside is never written through a link.
            std::ifstream in(outside);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not the program's");
        }
}

TEST(DataFiles, TheReaderRefusesWhatIsNoSmallRegularFile) {
    testing_support::ScratchDir scratch;
    const fs::path outside = scratch.path() / "outside.txt";
    std::ofstream(outside) << "x";
    for (Kind kind : {Kind::fifo, Kind::link_out, Kind::folder, Kind::sparse}) {
        SCOPED_TRACE(name_of(kind));
        const fs::path at = scratch.path() / name_of(kind);
        plant(kind, at, outside);
        auto read = fsops::read_file(at);
        ASSERT_FALSE(read.ok());
        if (kind == Kind::sparse) {
            EXPECT_EQ(read.error().code, EFBIG);
            EXPECT_NE(read.error().text.find("16777216"), std::string::npos) << read.error().text;
        } else {
            EXPECT_TRUE(read.error().not_regular()) << read.error().text;
            EXPECT_NE(read.error().text.find(at.filename().string()), std::string::npos) << read.error().text;
        }
    }
    EXPECT_TRUE(fsops::read_file(scratch.path() / "none").error().not_found());
    std::ofstream(scratch.path() / "small") << "klein";
    EXPECT_EQ(*fsops::read_text(scratch.path() / "small"), "klein");
    EXPECT_EQ(fsops::read_text(scratch.path() / "small", 4).error().code, EFBIG);
}

// The modules that read data-folder files must do it through `fsops::read_file`/`read_text` or
// the state file's `read_regular`; an own open, stream or stdio read there would follow links
// and wait on FIFOs again.
TEST(DataFiles, NoModuleReadsADataFileItself) {
    const fs::path src = fs::path(DROVANTA_HOST_SOURCE_DIR) / "src";
    const std::regex raw(R"(std::ifstream|std::fstream|\bfopen\s*\(|::open\s*\([^;]*O_RDONLY(?![^;]*O_DIRECTORY))");
    // Readers of files that are no data-folder files: documents the user indexes, the kernel's
    // socket tables and command line, a file dropped onto the window, the copy source of a file
    // operation, the point clouds and drawings that a preview reads, the byte ranges the viewers
    // read, and the WebAssembly readers' module files beside the executable.
    const std::set<std::string> allowed{
        "fsops/fsops.cpp",     "statefile/files.cpp", "extract/plain.cpp", "extract/mail.cpp",
        "extract/office.cpp",  "extract/cfb.cpp",     "api/peer.cpp",      "shell/shell_ops.cpp",
        "fsops/paths.cpp",     "lib/entry.cpp",       "preview/points_las.cpp", "preview/points_ply.cpp",
        "preview/points_text.cpp", "preview/e57.cpp",     "preview/temp.cpp",  "worker/reader.cpp",
        "preview/laz_chunks.cpp", "preview/points_laz.cpp", "dwg/dwg.cpp",     "wasm/wasm.cpp",
    };
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(src)) {
        if (!e.is_regular_file()) continue;
        const std::string rel = fs::relative(e.path(), src).generic_string();
        if (allowed.count(rel) || !(rel.ends_with(".cpp") || rel.ends_with(".h"))) continue;
        std::ifstream in(e.path());
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        if (std::regex_search(text, raw)) found.push_back(rel);
    }
    EXPECT_TRUE(found.empty()) << "raw reads in: " << ::testing::PrintToString(found);
}

}  // namespace
