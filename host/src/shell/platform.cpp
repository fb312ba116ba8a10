/*
 * Wraps GLib's folder lookups and one D-Bus call in standard C++ types. Errors leave as text and
 * an empty optional means success, so the caller has no GLib object to free.
 */
#include "shell/platform.h"

#include <gio/gio.h>
#include <glib.h>

namespace shell {

namespace {

// Consumes the error: it is freed here, after its message is copied, and must not be used again. A
// null error yields the fallback.
std::string take(GError* error, const char* fallback) {
    std::string text = error && error->message ? error->message : fallback;
    if (error) g_error_free(error);
    return text;
}

}  // namespace


std::optional<std::filesystem::path> user_dir(UserDir which) {
    const char* dir = g_get_user_special_dir(which == UserDir::download ? G_USER_DIRECTORY_DOWNLOAD
                                                                         : G_USER_DIRECTORY_DESKTOP);
    // The string belongs to GLib, so it is copied into the path and not freed.
    if (!dir || !*dir) return std::nullopt;
    return std::filesystem::path(dir);
}

std::filesystem::path user_data_home() { return std::filesystem::path(g_get_user_data_dir()); }

std::optional<std::string> show_in_file_manager(const std::string& path) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) return take(error, "no session bus");
    char* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (!uri) {
        g_object_unref(bus);
        return take(error, "invalid path");
    }
    const char* uris[] = {uri, nullptr};
    // "^as" copies the null-terminated array into the message.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_free(uri);
    g_object_unref(bus);
    if (reply) {
        g_variant_unref(reply);
        return std::nullopt;
    }
    return take(error, "file manager not reached");
}

}  // namespace shell
