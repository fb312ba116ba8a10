#include "shell/secret.h"

#include <libsecret/secret.h>

#include <chrono>
#include <functional>

namespace shell::secret {

namespace {

// Entries are addressed by the attributes service and username; the schema's name keeps them
// apart from other programs' entries of the same service.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "app.drovanta.projects.Token",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

std::string take_error(GError* error) {
    std::string text = error && error->message ? error->message : "keyring error";
    if (error) g_error_free(error);
    return text;
}

// How long a call that may raise the desktop's password prompt waits for it: long enough for a
// person to choose or type a password, short enough that a prompt nobody answers, or one whose
// answer libsecret never hands back, does not hold the sign-in forever.
constexpr auto PROMPT_LIMIT = std::chrono::seconds(120);
// After the prompter reported a dismissal, how long libsecret may still take to say so itself.
constexpr auto DISMISS_GRACE = std::chrono::milliseconds(500);
// After the deadline the call is cancelled (which closes a prompt still open); this long it may
// still take to wind down before it is left behind.
constexpr auto CANCEL_GRACE = std::chrono::seconds(1);

// One asynchronous libsecret call on a private main context of the calling thread. Its
// callback only runs while this thread iterates that context; a call that is left behind is
// never iterated again, so its record is only freed should the callback ever run.
struct Pending {
    GAsyncResult* result = nullptr;
    bool dismissed = false;
    bool abandoned = false;
};

void on_done(GObject*, GAsyncResult* result, gpointer data) {
    auto* p = static_cast<Pending*>(data);
    if (p->abandoned) {
        delete p;
        return;
    }
    p->result = G_ASYNC_RESULT(g_object_ref(result));
}

// The prompter's answer, as the Secret Service announces it: Completed(dismissed, result).
// Watched here as well as inside libsecret, because for some dismissed prompts libsecret
// rejects the answer's type ("received unexpected result type ao … instead of expected o") and
// never completes the call. Any dismissal on the bus counts: one of another call at the same
// moment ends this one too, which only costs that sign-in its keyring write.
void on_prompt_completed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                         gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)"))) return;
    gboolean dismissed = FALSE;
    GVariant* ignored = nullptr;
    g_variant_get(parameters, "(bv)", &dismissed, &ignored);
    if (ignored) g_variant_unref(ignored);
    if (dismissed) static_cast<Pending*>(data)->dismissed = true;
}

gboolean tick(gpointer) { return G_SOURCE_CONTINUE; }

// Runs `start` (which begins the asynchronous call with the given cancellable, callback and
// data) and waits for its end, a dismissed prompt, or the deadline. `finish` turns the result
// into nothing (success) or an error text; a call that did not end gets the error of why.
std::optional<std::string> bounded(const std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>& start,
                                   const std::function<std::optional<std::string>(GAsyncResult*)>& finish) {
    using clock = std::chrono::steady_clock;
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    auto* p = new Pending;

    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    const guint watch = bus ? g_dbus_connection_signal_subscribe(bus, nullptr, "org.freedesktop.Secret.Prompt", "Completed",
                                                                 nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                                 on_prompt_completed, p, nullptr)
                            : 0;
    // Wakes the loop now and then, so the deadlines are looked at without any other event.
    GSource* ticker = g_timeout_source_new(50);
    g_source_set_callback(ticker, tick, nullptr, nullptr);
    g_source_attach(ticker, context);

    start(cancellable, on_done, p);
    const auto deadline = clock::now() + PROMPT_LIMIT;
    std::optional<clock::time_point> dismissed_at;
    std::optional<std::string> why;
    while (!p->result) {
        const auto now = clock::now();
        if (p->dismissed && !dismissed_at) dismissed_at = now;
        if (dismissed_at && now - *dismissed_at >= DISMISS_GRACE) {
            why = "the keyring's password prompt was dismissed";
            break;
        }
        if (now >= deadline) {
            why = "the keyring did not answer in time";
            break;
        }
        g_main_context_iteration(context, TRUE);
    }
    if (!p->result) {
        g_cancellable_cancel(cancellable);
        for (const auto end = clock::now() + CANCEL_GRACE; !p->result && clock::now() < end;)
            g_main_context_iteration(context, TRUE);
    }

    std::optional<std::string> answer;
    if (p->result) {
        answer = finish(p->result);
        // libsecret reports a dismissed prompt as whatever failed for the want of it (no keyring,
        // a locked one) or as a failure without any error; the dismissal is what the user did.
        if (answer && p->dismissed) answer = "the keyring's password prompt was dismissed";
        // Cancelled by the deadline: say why rather than "Operation was cancelled". A call that
        // still succeeded did its work and answers so.
        if (answer && why) answer = why;
        g_object_unref(p->result);
        delete p;
    } else {
        answer = why;
        p->abandoned = true;  // left to the callback, should it ever run
    }

    if (watch) g_dbus_connection_signal_unsubscribe(bus, watch);
    if (bus) g_object_unref(bus);
    g_source_destroy(ticker);
    g_source_unref(ticker);
    g_object_unref(cancellable);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return answer;
}

}  // namespace

std::optional<std::string> reachable() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) return take_error(error);
    // A method call of the service itself: a name that is taken by something else, or a
    // service that hangs, does not count as a keyring.
    // (No default collection yet answers nothing, without an error.)
    SecretCollection* found = secret_collection_for_alias_sync(service, "default", SECRET_COLLECTION_NONE, nullptr, &error);
    if (found) g_object_unref(found);
    g_object_unref(service);
    if (error) return take_error(error);
    return std::nullopt;
}

std::optional<std::string> lookup(const std::string& service, const std::string& user) {
    GHashTable* attributes = secret_attributes_build(schema(), "service", service.c_str(), "username", user.c_str(), nullptr);
    if (!attributes) return std::nullopt;
    GError* error = nullptr;
    // Without SECRET_SEARCH_UNLOCK: a lookup that unlocks would raise the desktop's password
    // prompt, which only a write after a sign-in may do.
    GList* items = secret_service_search_sync(nullptr, schema(), attributes, SECRET_SEARCH_LOAD_SECRETS, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) g_error_free(error);
    std::optional<std::string> value;
    for (GList* l = items; l && !value; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (secret_item_get_locked(item)) continue;
        SecretValue* secret = secret_item_get_secret(item);
        if (!secret) continue;
        if (const gchar* text = secret_value_get_text(secret)) value = std::string(text);
        secret_value_unref(secret);
    }
    g_list_free_full(items, g_object_unref);
    return value;
}

std::optional<std::string> store(const std::string& service, const std::string& user, const std::string& label,
                                 const std::string& value) {
    // Asynchronous, so that a prompt that is dismissed or never answered ends the call.
    return bounded(
        [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
            secret_password_store(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), cancellable, done,
                                  data, "service", service.c_str(), "username", user.c_str(), nullptr);
        },
        [](GAsyncResult* result) -> std::optional<std::string> {
            GError* error = nullptr;
            const gboolean ok = secret_password_store_finish(result, &error);
            if (error) return take_error(error);
            if (!ok) return std::string("keyring refused the entry");
            return std::nullopt;
        });
}

void clear(const std::string& service, const std::string& user) {
    // Deleting from a locked collection may prompt as well.
    (void)bounded(
        [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
            secret_password_clear(schema(), cancellable, done, data, "service", service.c_str(), "username",
                                  user.c_str(), nullptr);
        },
        [](GAsyncResult* result) -> std::optional<std::string> {
            GError* error = nullptr;
            secret_password_clear_finish(result, &error);
            if (error) return take_error(error);
            return std::nullopt;
        });
}

}  // namespace shell::secret
