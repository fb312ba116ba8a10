#include "auth/auth.h"

#include <system_error>

#include <fmt/format.h>

#include "auth/detail.h"
#include "auth/log.h"
#include "fsops/fsops.h"

// The decision after an account switch.

namespace auth {

using namespace detail;
namespace fs = std::filesystem;

std::optional<Account> Auth::decide_switch(bool keep_new) {
    const auto c = config();
    const auto previous = read_account(data_dir_ / "graph-account-previous.json");
    std::error_code ec;
    fs::remove(data_dir_ / "graph-account-previous.json", ec);
    if (keep_new) {
        if (previous) store_->remove(token_key(c, *previous));
        log("switch", "neues Konto bleibt angemeldet");
        return account();
    }
    const auto current = account();
    if (current) store_->remove(token_key(c, *current));
    clear_pending(c);
    clear_cache();
    std::optional<Account> back;
    if (previous && store_->get(token_key(c, *previous))) {
        write_account(data_dir_ / "graph-account.json", *previous);
        back = previous;
        log("switch", "bisheriges Konto wieder angemeldet");
    } else {
        fs::remove(data_dir_ / "graph-account.json", ec);
        log("switch", "bisheriges Konto ohne Refresh-Token \xE2\x80\x93 neu anmelden");
    }
    set_account(back);
    return back;
}


}  // namespace auth
