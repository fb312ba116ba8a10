/*
 * Finds a command's row by name in a fixed table that also assigns each command its thread class.
 * The compiler runs `make_index`, which groups the rows by name length and packs the names into
 * 8-byte words; `find` then compares a name only with rows of the same length, a word at a time.
 * Its result is a position in the span from `entries`, or -1. All data is constant, so lookups
 * need no lock, allocation or set-up call.
 */
#include "lib/command_table.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace command_table {
namespace {

using cmd::Runs;
constexpr Runs M = Runs::main;
constexpr Runs T = Runs::task;
constexpr Runs P = Runs::pool;
constexpr Runs MP = Runs::main_pool;

// Rows may stand in any order, as the index is rebuilt from them at compile time, but moving one
// changes the number `find` returns for it. Should a name appear twice, the earlier row wins.
constexpr Entry TABLE[] = {
    {"app_info", M},
    {"state_load", T},
    {"state_save", T},
    {"state_save_part", T},
    {"state_journal", T},
    {"state_load_report", T},
    {"state_append", T},
    {"state_keep", T},
    {"state_kept", T},
    {"state_restore_kept", T},
    {"state_forget", T},
    {"files_set_roots", T},
    {"files_scan", T},
    {"files_index_list", T},
    {"files_index_search", T},
    {"files_index_stat", T},
    {"files_index_stats", T},
    {"files_index_status", M},
    {"files_added_take", M},
    {"files_fulltext_search", T},
    {"files_fulltext_text", T},
    {"files_fulltext_set", P},
    {"files_fulltext_status", M},
    {"files_apply", T},
    {"files_write", T},
    {"files_read", T},
    {"files_trash_index", T},
    {"files_sync_roots", T},
    {"files_mkdirp", T},
    {"open_path", M},
    {"reveal_path", M},
    {"files_type_info", P},
    {"files_open_with_list", P},
    {"files_open_with", P},
    {"files_open_with_dialog", P},
    {"files_print", P},
    {"files_system_properties", P},
    {"files_set_offline", P},
    {"files_presence", T},
    {"files_copy_progress", M},
    {"files_drag_out", P},
    {"drives_list", T},
    {"drives_eject", T},
    {"downloads_save", T},
    {"downloads_open", M},
    {"open_url", M},
    {"pick_folder", T},
    {"list_local_dirs", T},
    {"fenster_unter", M},
    {"fenster_liste", M},
    {"fenster_zeigen", M},
    {"fenster_haupt_zeigen", M},
    {"fenster_oeffnen", T},
    {"app_background_set", M},
    {"app_background_keep", M},
    {"net_fetch", T},
    {"update_rollback", T},
    {"update_previous", T},
    {"update_set_channel", M},
    {"durable_put", P},
    {"durable_all", P},
    {"system_bars", T},
    {"notify_take", T},
    {"reminders_schedule", T},
    {"notify_show", T},
    {"notify_permission", T},
    {"update_install", M},
    {"update_check", T},
    {"update_status", M},
    {"api_pair_answer", M},
    {"api_respond", M},
    {"api_log_clear", M},
    {"api_log", M},
    {"api_log_follow", M},
    {"api_client_revoke", M},
    {"api_client_update", M},
    {"api_client_create", M},
    {"api_attach", M},
    {"api_configure", T},
    {"api_status", M},
    {"graph_auth_decide_switch", P},
    {"graph_auth_cancel", T},
    {"graph_auth_account_hint", P},
    {"graph_auth_tenant_of", P},
    {"graph_auth_consent_self", P},
    {"graph_auth_refresh_scopes", P},
    {"graph_auth_check_consent", P},
    {"graph_auth_pending", T},
    {"graph_auth_admin_consent", P},
    {"graph_auth_admin_consent_url", T},
    {"graph_auth_token", MP},
    {"graph_auth_account", T},
    {"graph_auth_logout", P},
    {"graph_auth_login", P},
    {"graph_auth_set_config", P},
    {"graph_auth_get_config", T},
    {"preview_temp_file", T},
    {"preview_shell_image", T},
    {"preview_points", T},
    {"preview_dwg", T},
    {"files_read_range", T},
    {"app_open_devtools", M},
    {"app_test_fault", M},
    {"app_crash_take", M},
    {"app_log_bundle", T},
    {"app_log_open_dir", M},
    {"app_log", T},
    {"set_locale", M},
};
// Adding or removing a row means changing COUNT too, since it sizes the arrays of the index.
static_assert(std::size(TABLE) == COUNT);

constexpr std::size_t MAX_LEN = 32;  // the longest name has 28 bytes
// MAX_LEN has to stay a multiple of 8, or this division would drop the last partial word.
constexpr std::size_t WORDS = MAX_LEN / 8;
using Block = std::array<std::uint64_t, WORDS>;

// A name as zero-padded 8-byte blocks, in the byte order a plain load of the text gives.
constexpr Block blocks_of(std::string_view s) {
    Block b{};
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Going through unsigned char avoids sign extension, and the 64-bit type is needed for
        // shifts of up to 56.
        auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(s[i]));
        // Has to match the memcpy in `find`, which can't be used in a constant expression here.
        // For "open_url" the 'o' lands in the lowest 8 bits on a little-endian machine and in the
        // highest 8 on a big-endian one.
        std::size_t shift = std::endian::native == std::endian::little ? 8 * (i % 8) : 8 * (7 - i % 8);
        b[i / 8] |= byte << shift;
    }
    return b;
}

struct Index {
    // Row indexes grouped by name length; group L is order[start[L] .. start[L + 1]).
    std::array<std::uint8_t, COUNT> order{};
    // Two entries more than MAX_LEN, because `find` reads start[len + 1] and len can be 32. Stored
    // as bytes, so the row count must not exceed 255.
    std::array<std::uint8_t, MAX_LEN + 2> start{};
    // Stored by table row, not by position in `order`, so a lookup goes through `order` first.
    std::array<Block, COUNT> blocks{};
};

constexpr Index make_index() {
    Index ix;
    std::array<std::size_t, MAX_LEN + 2> count{};
    // A counting sort, with each length counted one slot higher so that the running sum leaves in
    // count[L] the number of names shorter than L. With only "app_log" (7), "app_info" (8) and
    // "open_url" (8), count[8] becomes 1 and count[9] becomes 3, so group 8 is order[1 .. 3).
    for (const auto& e : TABLE) ++count[e.name.size() + 1];
    for (std::size_t l = 1; l < count.size(); ++l) count[l] += count[l - 1];
    for (std::size_t l = 0; l < count.size(); ++l) ix.start[l] = static_cast<std::uint8_t>(count[l]);
    auto fill = count;
    for (std::size_t row = 0; row < COUNT; ++row) {
        // fill[L] is the next free place in group L; going through the rows in order keeps table
        // order within a group.
        ix.order[fill[TABLE[row].name.size()]++] = static_cast<std::uint8_t>(row);
        ix.blocks[row] = blocks_of(TABLE[row].name);
    }
    return ix;
}

// An empty name could never be found, as `find` rejects length 0, and a longer one would overrun
// its Block.
constexpr bool names_fit() {
    for (const auto& e : TABLE)
        if (e.name.empty() || e.name.size() > MAX_LEN) return false;
    return true;
}
static_assert(names_fit());

constexpr Index INDEX = make_index();

}  // namespace

std::span<const Entry> entries() { return TABLE; }

int find(std::string_view name) noexcept {
    const std::size_t len = name.size();
    // Keeps both the read of start[len + 1] and the memcpy into the 32-byte probe within bounds.
    if (len == 0 || len > MAX_LEN) return -1;
    const std::size_t first = INDEX.start[len], last = INDEX.start[len + 1];
    if (first == last) return -1;
    // Zeroed so that the bytes after the name equal the padding in the stored blocks.
    Block probe{};
    std::memcpy(probe.data(), name.data(), len);
    // Rounds up to whole words: 8 bytes need one, 9 need two. Later words are zero on both sides
    // and can be skipped.
    const std::size_t words = (len + 7) / 8;
    for (std::size_t k = first; k < last; ++k) {
        const Block& b = INDEX.blocks[INDEX.order[k]];
        bool same = true;
        for (std::size_t w = 0; w < words; ++w) same &= b[w] == probe[w];
        if (same) return INDEX.order[k];
    }
    return -1;
}

}  // namespace command_table
