/* A stand-in for the desktop's password prompter on a private session bus: it takes the
 * prompter's names, prints one line per request ("prompt <method> <type>") on its standard
 * output, and declines every prompt as a user who clicks "Cancel" would. The keyring tests
 * count its lines: a start that asks the keyring for a password shows up here.
 * Prints "ready" once both names are owned.
 *
 * "test_prompter unlock PASSWORD" instead unlocks the default keyring with that password, creating
 * it when there is none, as the desktop's log-in does (through gnome-keyring's own interface for
 * that, which asks no prompter), and exits; "test_prompter lock" locks it (locking asks nothing). */
#include <gio/gio.h>
#include <stdio.h>
#include <string.h>

/* Runs either as a prompter that refuses or as a one-shot client of the keyring, chosen by main
   from the arguments. As a prompter it owns two names on one connection, and on_call logs each
   request, answers it, and then calls the requester back through call_back, since the protocol
   carries its results in callbacks and not in method replies. As a client, unlock makes blocking
   calls in a fixed order: open a session, look up the default keyring, then lock, unlock or create
   it. The client mode needs no main loop and its result is the exit status. */
static const char *INTROSPECTION =
    "<node><interface name='org.gnome.keyring.internal.Prompter'>"
    "<method name='BeginPrompting'><arg name='callback' type='o' direction='in'/></method>"
    "<method name='PerformPrompt'><arg name='callback' type='o' direction='in'/>"
    "<arg name='type' type='s' direction='in'/><arg name='properties' type='a{sv}' direction='in'/>"
    "<arg name='exchange' type='s' direction='in'/></method>"
    "<method name='StopPrompting'><arg name='callback' type='o' direction='in'/></method>"
    "</interface></node>";

/* Names acquired so far; it only grows, and on_name compares it with the number of names main
   requests. */
static int owned = 0;

/* Sends without waiting and ignores the outcome, so a requester that has gone away does not hold
   up the prompter. A null args makes a call without arguments. */
static void call_back(GDBusConnection *bus, const char *to, const char *path, const char *method, GVariant *args) {
    g_dbus_connection_call(bus, to, path, "org.gnome.keyring.internal.Prompter.Callback", method, args, NULL,
                           G_DBUS_CALL_FLAGS_NONE, -1, NULL, NULL, NULL);
}

/* Builds the PromptReady arguments with an empty property dictionary; g_variant_new consumes the
   builder. The result is a floating reference that the D-Bus call takes over, so call_back's
   caller frees nothing. */
static GVariant *reply(const char *answer) {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    return g_variant_new("(sa{sv}s)", answer, &props, "");
}

static void on_call(GDBusConnection *bus, const char *sender, const char *path, const char *iface,
                    const char *method, GVariant *params, GDBusMethodInvocation *call, gpointer data) {
    (void)path, (void)iface, (void)data;
    /* type keeps this default for the two methods that have none. A PerformPrompt of type
       "password" prints "prompt PerformPrompt password", while BeginPrompting prints its name with
       nothing after it. */
    const char *callback = NULL, *type = "";
    /* The & formats borrow the strings from params, so there is nothing to free. BeginPrompting
       and StopPrompting share the other branch because both carry just the callback path. */
    if (g_str_equal(method, "PerformPrompt")) g_variant_get(params, "(&o&s@a{sv}&s)", &callback, &type, NULL, NULL);
    else g_variant_get(params, "(&o)", &callback);
    printf("prompt %s %s\n", method, type);
    fflush(stdout);
    g_dbus_method_invocation_return_value(call, NULL);
    /* The callback object lives on the requester's own connection, so the call goes to sender.
       BeginPrompting is told the prompter is ready, a PerformPrompt gets "no", and StopPrompting
       is confirmed with PromptDone. */
    if (g_str_equal(method, "BeginPrompting")) call_back(bus, sender, callback, "PromptReady", reply(""));
    else if (g_str_equal(method, "PerformPrompt")) call_back(bus, sender, callback, "PromptReady", reply("no"));
    else call_back(bus, sender, callback, "PromptDone", NULL);
}

static void on_bus(GDBusConnection *bus, const char *name, gpointer data) {
    (void)name, (void)data;
    static const GDBusInterfaceVTable vtable = {on_call, NULL, NULL, {0}};
    GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(INTROSPECTION, NULL);
    g_dbus_connection_register_object(bus, "/org/gnome/keyring/Prompter", info->interfaces[0], &vtable, NULL, NULL,
                                      NULL);
    g_dbus_node_info_unref(info);
}

static void on_name(GDBusConnection *bus, const char *name, gpointer data) {
    (void)bus, (void)name, (void)data;
    /* Each name reports separately and in no promised order; only the second one makes the count 2
       and prints the line. */
    if (++owned == 2) {
        printf("ready\n");
        fflush(stdout);
    }
}

/* Also called when a name could not be acquired at all; the count then stays below 2 and "ready"
   does not appear. */
static void on_lost(GDBusConnection *bus, const char *name, gpointer data) {
    (void)bus, (void)data;
    fprintf(stderr, "test prompter: lost %s\n", name);
}

#define GUILT "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"

/* Returns the process exit status, 0 or 1. With lock set the password goes unused, because only
   the unlock and create branches expand MASTER. */
static int unlock(const char *password, gboolean lock) {
    GError *error = NULL;
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
    if (!bus) goto fail;
    GVariant *opened = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                   "org.freedesktop.Secret.Service", "OpenSession",
                                                   g_variant_new("(sv)", "plain", g_variant_new_string("")), NULL,
                                                   G_DBUS_CALL_FLAGS_NONE, -1, NULL, &error);
    if (!opened) goto fail;
    const char *session = NULL;
    /* session points into opened, so opened has to stay alive as long as MASTER may be expanded. */
    g_variant_get(opened, "(v&o)", NULL, &session);
/* The secret as the service expects it: session, parameters, value, content type. The value is the
   password's bytes without the terminating zero, so "abc" gives 3 bytes. Being a macro, it builds
   a fresh variant only in the branch that sends it. */
#define MASTER                                                                                                  \
    g_variant_new("(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),             \
                  g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, strlen(password), 1), "text/plain")
    GVariant *alias = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                  "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"),
                                                  NULL, G_DBUS_CALL_FLAGS_NONE, -1, NULL, &error);
    if (!alias) goto fail;
    const char *current = NULL;
    g_variant_get(alias, "(&o)", &current);
    GVariant *done = NULL;
    /* The path "/" means that no default keyring exists, so there is nothing to lock. error is
       still null here, and the message is the plain "failed". */
    if (lock && g_str_equal(current, "/")) goto fail;
    if (lock) {
        /* Lock takes an array of paths; the trailing comma in the format makes a tuple with that
           one array in it. */
        done = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                           "org.freedesktop.Secret.Service", "Lock", g_variant_new_parsed("([%o],)", current),
                                           NULL, G_DBUS_CALL_FLAGS_NONE, -1, NULL, &error);
    } else if (!g_str_equal(current, "/")) {
        done = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", GUILT,
                                           "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", current, MASTER),
                                           NULL, G_DBUS_CALL_FLAGS_NONE, -1, NULL, &error);
    } else {
        GVariantBuilder label;
        g_variant_builder_init(&label, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&label, "{sv}", "org.freedesktop.Secret.Collection.Label", g_variant_new_string("Login"));
        done = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", GUILT,
                                           "CreateWithMasterPassword", g_variant_new("(a{sv}@(oayays))", &label, MASTER),
                                           NULL, G_DBUS_CALL_FLAGS_NONE, -1, NULL, &error);
    }
    if (!done) goto fail;
    /* Only the create branch gets here with "/", since locking without a keyring has already left
       above. */
    if (g_str_equal(current, "/")) {
        /* A new keyring becomes the default one, as the log-in keyring is. */
        const char *made = NULL;
        g_variant_get(done, "(&o)", &made);
        /* Without the alias the next run would again read "/" for "default" and create another
           keyring instead of unlocking this one. */
        if (!g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                         "org.freedesktop.Secret.Service", "SetAlias", g_variant_new("(so)", "default", made),
                                         NULL, G_DBUS_CALL_FLAGS_NONE, -1, NULL, &error))
            goto fail;
    }
    return 0;
fail:
    fprintf(stderr, "test prompter: %s\n", error ? error->message : "failed");
    return 1;
}

int main(int argc, char **argv) {
    /* The argument count must match exactly; any other command line starts the prompter. */
    if (argc == 3 && g_str_equal(argv[1], "unlock")) return unlock(argv[2], FALSE);
    if (argc == 2 && g_str_equal(argv[1], "lock")) return unlock("", TRUE);
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.gnome.keyring.SystemPrompter", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                   on_lost, NULL, NULL);
    /* No on_bus here: both names share the one session connection, and the object registered
       through the first is reachable under either. */
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.gnome.keyring.PrivatePrompter", G_BUS_NAME_OWNER_FLAGS_NONE, NULL, on_name,
                   on_lost, NULL, NULL);
    g_main_loop_run(g_main_loop_new(NULL, FALSE));
    return 0;
}
