// The local API's host commands. All but `api_configure` (a task: it may restart the server)
// run on the main thread and only take short locks.
#include "api/api.h"
#include "i18n.h"
#include "lib/services.h"

namespace api {

namespace {

// Throws instead of returning an error, so the handlers can chain calls on the result without
// testing for a missing service.
Api& service() {
    auto api = services::find<Api>();
    if (!api) throw cmd::Failure(i18n::tr("Lokale Schnittstelle nicht eingerichtet", "Local API not set up"));
    return *api;
}

// Turns a result that is either a value or an error text into a command answer. `T` needs a
// `to_json` overload and cannot itself be std::string, because the alternatives are picked by
// type.
template <class T>
cmd::Answer answer(std::variant<T, std::string> result) {
    if (auto* e = std::get_if<std::string>(&result)) return cmd::fail(*e);
    return cmd::ok(to_json(std::get<T>(result)));
}

cmd::Answer api_status(cmd::Call&) { return cmd::ok(to_json(service().status())); }

cmd::Answer api_configure(cmd::Call& call) {
    // Both arguments are optional and reach `configure` as such, so a missing one stays distinct
    // from false or 0.
    const auto enabled = call.opt<bool>("enabled");
    const auto port = call.opt<std::uint16_t>("port");
    return answer(service().configure(enabled, port));
}

cmd::Answer api_attach(cmd::Call& call) {
    service().inner()->set_attached(call.arg<bool>("on"));
    return cmd::ok();
}

cmd::Answer api_log(cmd::Call&) {
    cmd::Json list = cmd::Json::array();
    for (const auto& e : service().log()) list.push_back(to_json(e));
    return cmd::ok(list);
}

// The page's log view: on answers the log so far, newest first, and from then on every new
// entry comes as "api-log"; off ends that.
cmd::Answer api_log_follow(cmd::Call& call) {
    const bool on = call.arg<bool>("on");
    cmd::Json list = cmd::Json::array();
    for (const auto& e : service().follow_log(on)) list.push_back(to_json(e));
    return cmd::ok(list);
}

cmd::Answer api_log_clear(cmd::Call&) {
    service().clear_log();
    return cmd::ok();
}

cmd::Answer api_respond(cmd::Call& call) {
    const auto id = call.arg<std::uint64_t>("id");
    auto reply = call.arg<Reply>("reply");
    // The result of `respond` becomes the value of a successful answer; it does not go through
    // `answer`, which would look for an error text.
    return cmd::ok(service().respond(id, std::move(reply)));
}

cmd::Answer api_client_create(cmd::Call& call) {
    clients::NewClient request;
    request.name = call.arg<std::string>("name");
    // Each element is converted by the `from_json` for scopes, so an unknown word ends the command
    // before any client is made.
    request.scopes = call.arg<std::vector<clients::Scope>>("scopes");
    // A caller that names no mode gets the one that confirms everything.
    request.confirm = call.opt<clients::Confirm>("confirm").value_or(clients::Confirm::all);
    request.permissions = call.opt<std::vector<std::string>>("permissions");
    request.expires_in_days = call.opt<std::int32_t>("expiresInDays");
    return answer(service().create_client(request));
}

cmd::Answer api_client_update(cmd::Call& call) {
    const auto id = call.arg<std::string>("id");
    ClientChange change;
    // Fields left out stay empty optionals, which keeps "not mentioned" apart from an empty name
    // or list; only `renew` falls back to a plain false.
    change.name = call.opt<std::string>("name");
    change.scopes = call.opt<std::vector<clients::Scope>>("scopes");
    change.confirm = call.opt<clients::Confirm>("confirm");
    change.permissions = call.opt<std::vector<std::string>>("permissions");
    change.renew = call.opt<bool>("renew").value_or(false);
    return answer(service().update_client(id, change));
}

cmd::Answer api_client_revoke(cmd::Call& call) {
    const auto id = call.arg<std::string>("id");
    // Here a returned value is the error text, and nothing means success.
    if (auto e = service().revoke_client(id)) return cmd::fail(*e);
    return cmd::ok();
}

cmd::Answer api_pair_answer(cmd::Call& call) {
    const auto id = call.arg<std::uint64_t>("id");
    auto pair_answer = call.arg<PairAnswer>("answer");
    return cmd::ok(service().answer_pairing(id, std::move(pair_answer)));
}

// Ties each command name to its handler; a new handler is offered only once it has a row here.
const cmd::Row ROWS[] = {
    {"api_pair_answer", api_pair_answer},
    {"api_respond", api_respond},
    {"api_log_follow", api_log_follow},
    {"api_log_clear", api_log_clear},
    {"api_log", api_log},
    {"api_client_revoke", api_client_revoke},
    {"api_client_update", api_client_update},
    {"api_client_create", api_client_create},
    {"api_attach", api_attach},
    {"api_configure", api_configure},
    {"api_status", api_status},
};

}  // namespace

// The span refers to an array with static storage, so it stays valid after the call.
std::span<const cmd::Row> commands() { return ROWS; }

}  // namespace api
