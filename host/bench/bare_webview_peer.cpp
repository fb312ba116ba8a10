// The peer of the cold-start benchmark: a bare WebKitGTK window that loads one small page and
// prints, as milliseconds since 1970 (with fractions), when the page's first frame came on
// screen, then quits. The page takes the time as the interface does: at the animation frame after
// its first one, which begins once the first has been composited. With --stay the window stays
// open after that, as the bare window the program's cost at rest is measured against.
// Usage: bare_webview_peer <file:// URL of the page> [--stay]
#include <cstdio>
#include <cstring>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

bool stay = false;

void on_frame(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    std::printf("%.3f\n", jsc_value_to_double(value));
    std::fflush(stdout);
    if (!stay) gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <url> [--stay]\n", argv[0]);
        return 2;
    }
    stay = argc > 2 && std::strcmp(argv[2], "--stay") == 0;
    gtk_init(&argc, &argv);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::frame", G_CALLBACK(on_frame), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "frame");
    webkit_user_content_manager_add_script(
        content, webkit_user_script_new(
                     "requestAnimationFrame(() => requestAnimationFrame(() => "
                     "window.webkit.messageHandlers.frame.postMessage(performance.timeOrigin + performance.now())));",
                     WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr,
                     nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
