/*
 * Sends a notification over D-Bus and keeps it in a map under the id the service returns, so that
 * a later signal can be matched to it. The signal subscription is made on the first send, before
 * the call goes out. Signals are dispatched by the main loop, which cannot run until the send has
 * returned, so a click always finds its entry stored.
 */
#include "shell/notifications.h"

#include <map>
#include <string>

#include "shell/main_loop.h"

namespace shell::notifications {
namespace {

constexpr const char* SERVICE = "org.freedesktop.Notifications";
constexpr const char* PATH = "/org/freedesktop/Notifications";
constexpr const char* APP_NAME = "drov:anta Zivevuve";

struct Shown {
    WebKitNotification* notification;  // one reference held while the desktop shows it
    std::function<void()> focus;
};

// Desktop notification id -> what it shows; only touched on the main loop.
std::map<guint32, Shown>& shown() {
    static std::map<guint32, Shown> m;
    return m;
}

// Drops the map's reference together with the entry. Unknown ids are ignored, which matters
// because a clicked notification is forgotten at once and its closing signal may still follow.
void forget(guint32 id) {
    auto it = shown().find(id);
    if (it == shown().end()) return;
    g_object_unref(it->second.notification);
    shown().erase(it);
}

void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* params,
               gpointer) {
    // The type is checked before unpacking, since g_variant_get needs a matching format.
    if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
        guint32 id = 0;
        const gchar* action = nullptr;
        // "&s" borrows the string from the parameters, so it is not freed.
        g_variant_get(params, "(u&s)", &id, &action);
        auto it = shown().find(id);
        if (it == shown().end() || g_strcmp0(action, "default") != 0) return;
        it->second.focus();
        // The page's click handler sets its address (an address inside the interface only).
        webkit_notification_clicked(it->second.notification);
        forget(id);
    } else if (g_strcmp0(signal, "NotificationClosed") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
        guint32 id = 0, reason = 0;
        g_variant_get(params, "(uu)", &id, &reason);
        forget(id);
    }
}

GDBusConnection* bus() {
    // Runs once per process: a failed connection is remembered as null too, and each later send
    // then returns false.
    static GDBusConnection* connection = [] {
        GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (c) {
            g_dbus_connection_signal_subscribe(c, nullptr, "org.freedesktop.Notifications", nullptr, PATH, nullptr,
                                               G_DBUS_SIGNAL_FLAGS_NONE, on_signal, nullptr, nullptr);
        }
        return c;
    }();
    return connection;
}

}  // namespace

bool show(WebKitNotification* notification, std::function<void()> focus) {
    main_loop::require_main("notifications::show");
    GDBusConnection* c = bus();
    if (!c) return false;
    const gchar* title = webkit_notification_get_title(notification);
    const gchar* body = webkit_notification_get_body(notification);
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // Actions go as pairs of key and label; this key is the one the signal handler compares with.
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", title ? title : "");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("app.drovanta.projects"));
    GError* error = nullptr;
    // Blocks the main thread for up to 3 s. The 0 asks for a new notification instead of replacing
    // one, and -1 leaves the expiry to the service.
    GVariant* reply = g_dbus_connection_call_sync(
        c, SERVICE, PATH, SERVICE, "Notify",
        g_variant_new("(susssasa{sv}i)", APP_NAME, guint32{0}, "", title ? title : "", body ? body : "", &actions,
                      &hints, gint32{-1}),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    if (!reply) {
        if (error) g_error_free(error);
        return false;
    }
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    // If the service hands out an id that is still in the map, the old reference must be released
    // before the entry is overwritten.
    forget(id);
    shown()[id] = Shown{static_cast<WebKitNotification*>(g_object_ref(notification)), std::move(focus)};
    return true;
}

}  // namespace shell::notifications
