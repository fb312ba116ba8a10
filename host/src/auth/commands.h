// The sixteen graph_auth_* commands, the sign-in set-up at start and the two ways a browser
// flow reaches the outside: the opener (the desktop's browser, or in mock mode a follower that
// plays the browser against the local mock service) and the loopback receiver.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "auth/auth.h"
#include "lib/command.h"

namespace auth {

// Creates the one sign-in service for `data_dir` with the keyring store when the keyring
// works (else the memory store) and registers it. `service` is the application identifier.
void setup(const std::filesystem::path& data_dir, const std::string& service);

// The token store set-up chooses: memory when DROVANTA_AUTH_MEMORY_ONLY is set; otherwise the
// chunked keyring store when the Secret Service answers, else memory. The question goes to the
// bus on a worker; only the first operation that needs the store waits for the answer, at most
// `limit` after set-up (then memory for this run).
std::unique_ptr<store::TokenStore> choose_store(const std::string& service,
                                                std::chrono::milliseconds limit = std::chrono::seconds(10));

// Requests `url` without following redirects and delivers its "location" (localhost written as
// 127.0.0.1) to the loopback receiver from a detached thread, as a browser would.
std::optional<std::string> follow_without_browser(const std::string& url);

Outcome<std::unique_ptr<redirect::RedirectReceiver>> platform_receiver(const config::AuthConfig& c);

cmd::Json to_json(const ConsentResult& r);

namespace commands {

std::string err(const AuthError& e);
cmd::Json public_config(const config::AuthConfig& c, bool persistent);
// The opener of a browser flow for this configuration.
BrowserOpener opener(const config::AuthConfig& c);

std::span<const cmd::Row> rows();

namespace testing {
// Replaces what happens when the browser came back (normally: the main window comes forward).
void set_on_return(std::function<void()> fn);
}  // namespace testing

}  // namespace commands
}  // namespace auth
