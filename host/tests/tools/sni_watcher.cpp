// A stand-in for the desktop's tray host in tests: owns org.kde.StatusNotifierWatcher on the
// session bus, accepts item registrations and prints each registered item as
// "item <bus name> <object path>" on standard output. Runs until it is killed.
#include <cstdio>
#include <string>

#include <gio/gio.h>

namespace {

// on_bus parses this text and registers the object with it, so GDBus itself turns away a method or
// argument type that is not declared here, and on_call sees just the two declared methods.
constexpr const char* kXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Holds one string per registration, bus name and object path joined. main creates it before
// asking for the bus name; on_call appends and on_get reads, both on the main loop's thread, so it
// needs no lock.
GPtrArray* items = nullptr;

void on_call(GDBusConnection* bus, const char* sender, const char*, const char*, const char* method,
             GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        const char* arg = nullptr;
        // The & borrows the string from params, so arg must not be freed and is valid only as long
        // as params is.
        g_variant_get(params, "(&s)", &arg);
        // Items name either their object path (then the sender is the bus name) or a bus name.
        std::string service = arg[0] == '/' ? std::string(sender) : std::string(arg);
        // From sender ":1.42", the argument "/Tray" gives ":1.42" and "/Tray"; the argument
        // "org.example.App" gives that name and "/StatusNotifierItem".
        std::string path = arg[0] == '/' ? std::string(arg) : "/StatusNotifierItem";
        // The path starts with a slash, so no separator is needed. The array frees its entries
        // with g_free, hence the g_strdup. An item that registers twice is listed twice.
        g_ptr_array_add(items, g_strdup((service + path).c_str()));
        std::printf("item %s %s\n", service.c_str(), path.c_str());
        // Standard output into a pipe is buffered in blocks, and without the flush a waiting test
        // would not see the line.
        std::fflush(stdout);
        g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                      "StatusNotifierItemRegistered", g_variant_new("(s)", (service + path).c_str()),
                                      nullptr);
    }
    // Both methods answer with no values. A host registration does nothing but reach this reply,
    // without which its caller would wait until the call times out.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get(GDBusConnection*, const char*, const char*, const char*, const char* property, GError**, gpointer) {
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    // What remains of the three declared properties is the item list; with no items it is an empty
    // array.
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    for (guint i = 0; i < items->len; ++i) g_variant_builder_add(&b, "s", g_ptr_array_index(items, i));
    return g_variant_builder_end(&b);
}

void on_bus(GDBusConnection* bus, const char*, gpointer) {
    // There is no setter because kXml declares its properties read-only.
    static const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    // GIO calls on_bus before it requests the name, so the object is already there when a client
    // first sees the name's owner.
    g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, nullptr, nullptr,
                                      nullptr);
}

void on_name(GDBusConnection*, const char*, gpointer) {
    std::printf("ready\n");
    std::fflush(stdout);
}

}  // namespace

int main() {
    items = g_ptr_array_new_with_free_func(g_free);
    // The callbacks run from the main loop below. If another process holds the name, this one
    // waits in the queue and "ready" is not printed until the name is its own.
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                   nullptr, nullptr, nullptr);
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
