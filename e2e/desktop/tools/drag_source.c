/* A stand-in for a file manager in the desktop tests: one window at the top left
 * of the screen whose whole area drags the files named on the command line, as
 * a text/uri-list over the X drag-and-drop protocol, like a file manager does.
 * Build: cc drag_source.c $(pkg-config --cflags --libs gtk+-3.0) */
#include <gtk/gtk.h>

static gchar** uris;

static void on_get(GtkWidget* w, GdkDragContext* c, GtkSelectionData* data, guint info, guint time, gpointer p) {
    (void)w; (void)c; (void)info; (void)time; (void)p;
    gtk_selection_data_set_uris(data, uris);
}

static void on_end(GtkWidget* w, GdkDragContext* c, gpointer p) {
    (void)w; (void)c; (void)p;
    g_print("drag-end\n");
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    uris = g_new0(gchar*, argc);
    for (int i = 1; i < argc; i++) uris[i - 1] = g_filename_to_uri(argv[i], NULL, NULL);
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), "Ziehquelle");
    gtk_window_set_default_size(GTK_WINDOW(win), 160, 160);
    gtk_window_move(GTK_WINDOW(win), 0, 0);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new("3 Dateien"));
    gtk_container_add(GTK_CONTAINER(win), box);
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, NULL, 0, GDK_ACTION_COPY | GDK_ACTION_MOVE);
    gtk_drag_source_add_uri_targets(box);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(on_get), NULL);
    g_signal_connect(box, "drag-end", G_CALLBACK(on_end), NULL);
    g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(win);
    g_print("ready\n");
    gtk_main();
    return 0;
}
