#include "i18n.h"
#include "lib/services.h"
#include "statefile/files.h"
#include "statefile/statefile.h"

namespace statefile {

namespace {

cmd::Answer raw(Bytes bytes) { return cmd::Answer(std::in_place_type<cmd::Bytes>, std::move(bytes)); }

cmd::Answer body_error() {
    return cmd::fail(i18n::tr("Zustand als Rohdaten erwartet.", "Expected state as raw data."));
}

cmd::Answer answer(const fsops::Status& st) { return st ? cmd::ok() : cmd::fail(st.error().text); }

cmd::Answer state_load(cmd::Call& call) {
    if (!call.opt<bool>("gzip").value_or(false)) {
        auto text = services::get<StateFile>().load();
        if (!text) return cmd::fail(text.error().text);
        return raw(files::to_bytes(*text));
    }
    // The first load of a run was packed while the host started.
    if (auto ahead = services::get<StateFile>().take_packed_ahead()) return raw(std::move(*ahead));
    // Packed while the snapshot is checked: on a large state both take about as long.
    Bytes packed;
    auto text = services::get<StateFile>().load([&](std::string_view t) { packed = gzip(fsops::as_bytes(t)); });
    if (!text) return cmd::fail(text.error().text);
    return raw(std::move(packed));
}

// What the last load had to do instead of answering `state.json` and the journal as they
// were: the rolling backup it answered and the files it set aside.
cmd::Answer state_load_report(cmd::Call&) {
    const auto report = services::get<StateFile>().load_report();
    cmd::Json out = cmd::Json::object();
    out["backup"] = report.backup ? cmd::Json(*report.backup) : cmd::Json(nullptr);
    out["setAside"] = report.set_aside;
    out["lostJournal"] = report.lost_journal ? cmd::Json(*report.lost_journal) : cmd::Json(nullptr);
    return out;
}

cmd::Answer state_journal(cmd::Call&) { return raw(services::get<StateFile>().journal()); }

cmd::Answer state_save(cmd::Call& call) {
    std::optional<std::uint64_t> seq;
    if (auto header = call.header("x-drovanta-seq")) seq = parse_u64(*header);
    // The last part of a snapshot sent in parts (state_save_part).
    if (auto upload = call.header("x-drovanta-upload")) {
        auto body = call.body_bytes();
        if (!body) return body_error();
        return answer(services::get<StateFile>().save_upload(*upload, *body, seq));
    }
    // A snapshot runs to many megabytes: the raw body goes to the file without a copy.
    if (const auto* raw_body = call.raw_body()) return answer(services::get<StateFile>().save(*raw_body, seq));
    auto body = call.body_bytes();
    if (!body) return body_error();
    return answer(services::get<StateFile>().save(*body, seq));
}

// A part of a large snapshot: the page sends it in several requests, each of a few megabytes,
// so that none holds its thread while tens of megabytes are copied into it.
cmd::Answer state_save_part(cmd::Call& call) {
    auto upload = call.header("x-drovanta-upload");
    if (!upload || upload->empty())
        return cmd::fail(i18n::tr("Teil eines Zustands ohne Kennung.", "State part without an upload id."));
    if (const auto* raw_body = call.raw_body()) return answer(services::get<StateFile>().add_part(*upload, *raw_body));
    auto body = call.body_bytes();
    if (!body) return body_error();
    return answer(services::get<StateFile>().add_part(*upload, *body));
}

cmd::Answer state_append(cmd::Call& call) {
    auto body = call.body_bytes();
    if (!body) return body_error();
    return answer(services::get<StateFile>().append(*body));
}

cmd::Answer state_keep(cmd::Call& call) {
    auto reason = call.arg<std::string>("reason");
    auto account = call.opt<std::string>("account");
    std::optional<std::string_view> key;
    if (account) key = *account;
    auto kept = services::get<StateFile>().keep(reason, key);
    if (!kept) return cmd::fail(kept.error().text);
    if (!*kept) return cmd::ok();
    return cmd::ok(fsops::utf8_lossy((*kept)->native()));
}

cmd::Answer state_kept(cmd::Call& call) {
    auto account = call.arg<std::string>("account");
    auto at = services::get<StateFile>().kept_for(account);
    return at ? cmd::ok(*at) : cmd::ok();
}

cmd::Answer state_restore_kept(cmd::Call& call) {
    auto account = call.arg<std::string>("account");
    auto requested = services::get<StateFile>().restore_on_next_load(account);
    if (!requested) return cmd::fail(requested.error().text);
    return cmd::ok(*requested);
}

cmd::Answer state_forget(cmd::Call& call) {
    auto account = call.arg<std::string>("account");
    return cmd::ok(services::get<StateFile>().forget(account));
}

const cmd::Row ROWS[] = {
    {"state_load", &state_load},
    {"state_save", &state_save},
    {"state_save_part", &state_save_part},
    {"state_journal", &state_journal},
    {"state_load_report", &state_load_report},
    {"state_append", &state_append},
    {"state_keep", &state_keep},
    {"state_kept", &state_kept},
    {"state_restore_kept", &state_restore_kept},
    {"state_forget", &state_forget},
};

}  // namespace

std::span<const cmd::Row> commands() { return ROWS; }

}  // namespace statefile