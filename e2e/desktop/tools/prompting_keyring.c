/* A stand-in Secret Service on a private session bus whose every item creation needs a prompt,
 * and whose prompts all end as a user's "Cancel" on an unlock prompt does on some desktops:
 * Completed(dismissed = true, an empty list of unlocked paths), where the caller of CreateItem
 * expects a single path. Holds no items. Prints "ready" once it owns its name, and one line
 * "prompt" per prompt it was asked to show. */
#include <gio/gio.h>
#include <stdio.h>

/* Answers Secret Service calls from fixed replies and keeps no state between them. main asks for
   the bus name and runs the loop; on_bus puts the service, the collection under two paths and one
   prompt object on the connection, all served by on_call and on_property. A caller is led from
   ReadAlias to the collection, from CreateItem to the prompt path, and from Prompt to the
   Completed signal. on_bus picks the interfaces by position, so their order in this XML must stay
   service, collection, prompt. */
static const char *INTROSPECTION =
    "<node><interface name='org.freedesktop.Secret.Service'>"
    "<method name='OpenSession'><arg type='s' direction='in'/><arg type='v' direction='in'/>"
    "<arg type='v' direction='out'/><arg type='o' direction='out'/></method>"
    "<method name='SearchItems'><arg type='a{ss}' direction='in'/><arg type='ao' direction='out'/>"
    "<arg type='ao' direction='out'/></method>"
    "<method name='ReadAlias'><arg type='s' direction='in'/><arg type='o' direction='out'/></method>"
    "</interface>"
    "<interface name='org.freedesktop.Secret.Collection'>"
    "<property name='Items' type='ao' access='read'/><property name='Label' type='s' access='read'/>"
    "<property name='Locked' type='b' access='read'/><property name='Created' type='t' access='read'/>"
    "<property name='Modified' type='t' access='read'/>"
    "<method name='CreateItem'><arg type='a{sv}' direction='in'/><arg type='(oayays)' direction='in'/>"
    "<arg type='b' direction='in'/><arg type='o' direction='out'/><arg type='o' direction='out'/></method>"
    "</interface>"
    "<interface name='org.freedesktop.Secret.Prompt'>"
    "<method name='Prompt'><arg type='s' direction='in'/></method><method name='Dismiss'/>"
    "<signal name='Completed'><arg type='b'/><arg type='v'/></signal>"
    "</interface></node>";

/* One handler serves every registered object and branches on the method name alone. GDBus checks
   calls against the introspection XML first, so the parameters already have the declared types
   here. */
static void on_call(GDBusConnection *bus, const char *sender, const char *path, const char *iface,
                    const char *method, GVariant *params, GDBusMethodInvocation *call, gpointer data) {
    (void)sender, (void)iface, (void)data;
    if (g_str_equal(method, "OpenSession")) {
        const char *algorithm = NULL;
        g_variant_get(params, "(&sv)", &algorithm, NULL);
        /* Only the unencrypted algorithm is offered; a caller that tries an encrypted one first
           gets NotSupported and has to ask again with "plain". */
        if (!g_str_equal(algorithm, "plain")) {
            g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.NotSupported", "plain only");
            return;
        }
        g_dbus_method_invocation_return_value(
            call, g_variant_new("(vo)", g_variant_new_string(""), "/org/freedesktop/secrets/session/1"));
    } else if (g_str_equal(method, "SearchItems")) {
        /* An empty array carries no element type, so @ao spells it out for the parser; the two
           lists must match the two declared out arguments. */
        g_dbus_method_invocation_return_value(call, g_variant_new_parsed("(@ao [], @ao [])"));
    } else if (g_str_equal(method, "ReadAlias")) {
        /* The alias asked for is not looked at: every name leads to the login collection. */
        g_dbus_method_invocation_return_value(call, g_variant_new("(o)", "/org/freedesktop/secrets/collection/login"));
    } else if (g_str_equal(method, "CreateItem")) {
        /* The item path "/" stands for "nothing created yet"; the second path names the prompt the
           caller has to run before it learns the outcome. */
        g_dbus_method_invocation_return_value(call, g_variant_new("(oo)", "/", "/org/freedesktop/secrets/prompt/1"));
    } else if (g_str_equal(method, "Prompt") || g_str_equal(method, "Dismiss")) {
        printf("prompt\n");
        fflush(stdout);
        /* The call is answered before the signal goes out, so the caller sees its Prompt return
           first and Completed after it. */
        g_dbus_method_invocation_return_value(call, NULL);
        g_dbus_connection_emit_signal(bus, NULL, path, "org.freedesktop.Secret.Prompt", "Completed",
                                      g_variant_new_parsed("(true, <@ao []>)"), NULL);
    }
}

/* Created and Modified fall through to the last line, which must be a uint64 because both are
   declared as type t. */
static GVariant *on_property(GDBusConnection *bus, const char *sender, const char *path, const char *iface,
                            const char *name, GError **error, gpointer data) {
    (void)bus, (void)sender, (void)path, (void)iface, (void)error, (void)data;
    if (g_str_equal(name, "Items")) return g_variant_new_parsed("@ao []");
    if (g_str_equal(name, "Label")) return g_variant_new_string("Login");
    /* The collection counts as unlocked, so the prompt arises from CreateItem and not from an
       unlock before it. */
    if (g_str_equal(name, "Locked")) return g_variant_new_boolean(FALSE);
    return g_variant_new_uint64(0);
}

/* Runs once the connection is there but before the name is requested, so the objects exist by the
   time a client can find the service by name. */
static void on_bus(GDBusConnection *bus, const char *name, gpointer data) {
    (void)name, (void)data;
    static const GDBusInterfaceVTable vtable = {on_call, on_property, NULL, {0}};
    GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(INTROSPECTION, NULL);
    g_dbus_connection_register_object(bus, "/org/freedesktop/secrets", info->interfaces[0], &vtable, NULL, NULL, NULL);
    const char *collections[] = {"/org/freedesktop/secrets/aliases/default", "/org/freedesktop/secrets/collection/login"};
    for (int i = 0; i < 2; i++)
        g_dbus_connection_register_object(bus, collections[i], info->interfaces[1], &vtable, NULL, NULL, NULL);
    g_dbus_connection_register_object(bus, "/org/freedesktop/secrets/prompt/1", info->interfaces[2], &vtable, NULL,
                                      NULL, NULL);
    /* Each registration holds its own reference to its interface description, so the parsed tree
       can be released here. */
    g_dbus_node_info_unref(info);
}

static void on_name(GDBusConnection *bus, const char *name, gpointer data) {
    (void)bus, (void)name, (void)data;
    printf("ready\n");
    /* Standard output is block-buffered when it is a pipe; without the flush a waiting test would
       not see the line. */
    fflush(stdout);
}

int main(void) {
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.secrets", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name, NULL,
                   NULL, NULL);
    /* Nothing quits this loop, so the process serves until it is ended from outside. */
    g_main_loop_run(g_main_loop_new(NULL, FALSE));
    return 0;
}
