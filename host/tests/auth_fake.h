// The stand-in identity service (tools/fake_identity.mjs) for the sign-in tests: started with
// node on a free loopback port, steered through its control address, stopped with the test.
#pragma once

#include <csignal>
#include <stdexcept>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "auth/http.h"

extern char** environ;

namespace testing_support {

// Each object owns one node child and the parent's ends of two pipes. The constructor returns only
// after the child has reported its port, so base() can be used at once.
class FakeIdentity {
public:
    // `script` lies in tests/tools; `arg` is handed to it.
    explicit FakeIdentity(const std::string& script_name = "fake_identity.mjs", const std::string& arg = "") {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The child gets the pipes as its standard input and output. The parent's ends are closed
        // there too: a copy of in[1] left in the child would keep its input from ever reaching end
        // of file.
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        const std::string script = std::string(DROVANTA_HOST_SOURCE_DIR) + "/tests/tools/" + script_name;
        // With an empty arg the third slot already holds the null that ends the list, so the
        // script gets no argument at all instead of an empty one.
        const char* argv[] = {"node", script.c_str(), arg.empty() ? nullptr : arg.c_str(), nullptr};
        if (posix_spawnp(&pid_, "node", &fa, nullptr, const_cast<char**>(argv), environ) != 0)
            throw std::runtime_error("node did not start");
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        stdout_ = out[0];  // kept open: a late write of the child must not fail
        // The first output line is JSON: without "port" at() throws, while "org" may be absent and
        // is then empty.
        auto j = nlohmann::json::parse(line);
        port_ = j.at("port").get<int>();
        org_ = j.value("org", "");
    }
    ~FakeIdentity() {
        ::close(stdin_);
        ::close(stdout_);
        ::kill(pid_, SIGTERM);
        // waitpid collects the ended child, so a run of many tests leaves no zombies behind.
        int st = 0;
        ::waitpid(pid_, &st, 0);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    const std::string& org() const { return org_; }

    void control(const nlohmann::json& change) const { post(base() + "/_control", change.dump()); }
    // Throws when the request got no response, because value() then finds nothing.
    nlohmann::json stats() const {
        auto r = auth::http::get(base() + "/_stats");
        return nlohmann::json::parse(r.response.value().body);
    }

private:
    static void post(const std::string& url, const std::string& body) {
        auto r = auth::http::post_form(url, {{"json", body}});
        if (!r.response || r.response->status != 200) throw std::runtime_error("fake control refused: " + r.error);
    }
    pid_t pid_ = 0;
    int stdin_ = -1, stdout_ = -1;
    int port_ = 0;
    std::string org_;
};

}  // namespace testing_support
