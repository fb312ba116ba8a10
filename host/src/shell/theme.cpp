#include "shell/theme.h"

#include <gtk/gtk.h>

#include <string_view>

namespace shell {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

void apply(std::uint32_t value) {
    auto dark = dark_from_color_scheme(value);
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    if (dark) {
        g_object_set(settings, "gtk-application-prefer-dark-theme", *dark ? TRUE : FALSE, nullptr);
    } else {
        gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
    }
}

// The value arrives wrapped in one or two variants, depending on the portal's version.
std::optional<std::uint32_t> unwrap(GVariant* v) {
    GVariant* cur = g_variant_ref(v);
    while (g_variant_is_of_type(cur, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(cur);
        g_variant_unref(cur);
        cur = inner;
    }
    std::optional<std::uint32_t> out;
    if (g_variant_is_of_type(cur, G_VARIANT_TYPE_UINT32)) out = g_variant_get_uint32(cur);
    g_variant_unref(cur);
    return out;
}

void on_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params, gpointer) {
    const char* ns = nullptr;
    const char* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(params, "(&s&sv)", &ns, &key, &value);
    if (std::string_view(ns) == kNamespace && std::string_view(key) == kKey) {
        if (auto v = unwrap(value)) apply(*v);
    }
    g_variant_unref(value);
}

void on_read(GObject* source, GAsyncResult* res, gpointer) {
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
    if (!reply) return;  // no portal: the toolkit's default stays
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    if (auto v = unwrap(value)) apply(*v);
    g_variant_unref(value);
    g_variant_unref(reply);
}

}  // namespace

std::optional<bool> dark_from_color_scheme(std::uint32_t value) {
    if (value == 1) return true;
    if (value == 2) return false;
    return std::nullopt;
}

void follow_desktop_theme() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    // The subscription and the connection stay for the life of the process.
    g_dbus_connection_signal_subscribe(bus, kPortal, kSettings, "SettingChanged", kPath, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_changed, nullptr, nullptr);
    g_dbus_connection_call(bus, kPortal, kPath, kSettings, "Read", g_variant_new("(ss)", kNamespace, kKey),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, on_read, nullptr);
}

}  // namespace shell
