// Helpers for the file layer's tests: a scratch folder, small file writers, a tree hash, and
// calling command handlers the way the dispatcher does.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <gtest/gtest.h>

#include "fsops/fsops.h"
#include "fsops/links.h"
#include "lib/services.h"
#include "lib/command.h"

namespace fstest {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed at the end.
class Scratch {
public:
    Scratch() {
        std::string templ = (fs::temp_directory_path() / "drovanta-test-XXXXXX").native();
        char* made = ::mkdtemp(templ.data());
        if (!made) throw std::runtime_error("mkdtemp");
        // Resolved, so that expectations about resolved paths hold on systems whose temporary
        // folder is reached through a link.
        root_ = fs::canonical(made);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() {
        std::error_code ec;
        // Leave nothing behind even where a test removed permissions.
        for (auto it = fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            ::chmod(it->path().c_str(), 0700);
        fs::remove_all(root_, ec);
    }
    const fs::path& path() const { return root_; }
    std::string operator/(std::string_view rel) const { return (root_ / std::string(rel)).native(); }

private:
    fs::path root_;
};

inline void write(const fs::path& p, std::string_view content) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists_no_follow(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// Every entry below a folder (links not followed) with its kind, mode, size, time and content
// (or link target): any change inside shows as a different map.
inline std::map<std::string, std::string> snapshot(const fs::path& top) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        std::string rec = std::to_string(st.st_mode) + "|" + std::to_string(st.st_size) + "|" +
                          std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        if (S_ISLNK(st.st_mode)) rec += "|" + fs::read_symlink(it->path(), ec).native();
        else if (S_ISREG(st.st_mode)) rec += "|" + read(it->path());
        out[fs::relative(it->path(), top).native()] = rec;
    }
    return out;
}

// Runs a command's handler with a JSON payload (or raw bytes and headers) the way the
// dispatcher does: argument errors become the error answer.
inline cmd::Answer call(std::span<const cmd::Row> rows, std::string_view name, cmd::Json args,
                        std::vector<cmd::Header> headers = {}, std::optional<cmd::Bytes> raw = std::nullopt) {
    cmd::Request req;
    req.name = std::string(name);
    if (raw) req.payload = *raw;
    else req.payload = std::move(args);
    req.headers = std::move(headers);
    req.window = "main";
    for (const auto& row : rows) {
        if (row.name != name) continue;
        cmd::Call c(req);
        try {
            return row.handler(c);
        } catch (const cmd::ArgError& e) {
            return cmd::Error{e.what()};
        } catch (const cmd::Failure& e) {
            return cmd::Error{e.what()};
        }
    }
    ADD_FAILURE() << "no command " << name;
    return cmd::Error{"no command"};
}

inline std::string error_of(const cmd::Answer& a) {
    if (const auto* e = std::get_if<cmd::Error>(&a)) return e->text;
    return "<no error>";
}
inline cmd::Json json_of(const cmd::Answer& a) {
    if (const auto* j = std::get_if<cmd::Json>(&a)) return *j;
    if (const auto* t = std::get_if<cmd::JsonText>(&a)) return cmd::Json::parse(t->text);
    if (const auto* e = std::get_if<cmd::Error>(&a)) ADD_FAILURE() << "error answer: " << e->text;
    return cmd::Json("<not json>");
}

// Sets an environment variable for one scope.
class Env {
public:
    Env(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~Env() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A fixed folder for the whole test process, under which the sync-client folders of the file
// operation tests lie. The list of sync folders is read once per process, so the stand-in that
// answers it is wired here, before the first batch runs, with index and watch links that do
// nothing.
inline const fs::path& process_base() {
    static const fs::path base = [] {
        fs::path b = fs::temp_directory_path() / ("drovanta-ops-" + std::to_string(::getpid()));
        fs::create_directories(b);
        b = fs::canonical(b);
        // The desktop trash of these tests lives here, never in the user's own.
        fs::create_directories(b / "xdg-data");
        ::setenv("XDG_DATA_HOME", (b / "xdg-data").c_str(), 1);
        struct Sync : fsops::SyncRootsLink {
            fs::path base;
            std::vector<std::string> sync_roots() override {
                return {(base / "S" / "Firma" / "OD1").native(), (base / "S" / "Firma" / "OD2").native()};
            }
        };
        auto sync = std::make_shared<Sync>();
        sync->base = b;
        fsops::wire({std::make_shared<fsops::IndexLink>(), std::make_shared<fsops::WatchLink>(), sync});
        static struct Cleanup {
            fs::path p;
            ~Cleanup() {
                std::error_code ec;
                fs::remove_all(p, ec);
            }
        } cleanup{b};
        return b;
    }();
    return base;
}

// The per-user data folder for the desktop trash of this test process (set by
// `process_base`); nothing when GIO settled on another folder before that.
inline std::optional<fs::path> trash_data_home() {
    const fs::path home = process_base() / "xdg-data";
    if (fs::path(g_get_user_data_dir()) != home) return std::nullopt;
    return home;
}

}  // namespace fstest
