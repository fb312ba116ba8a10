#include "shell/dialogs.h"

#include "shell/main_loop.h"

namespace shell {

void FolderDialogs::open(const std::string& title, const std::string& start, GtkWindow* parent,
                         const std::string& parent_label, Done done) {
    main_loop::require_main("FolderDialogs::open");
    GtkFileChooserNative* dlg = gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), parent,
                                                            GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    if (!start.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dlg), start.c_str());
    auto& entry = open_.emplace_back();
    entry.parent_label = parent_label;
    entry.done = std::move(done);
    entry.dialog = GRef<GtkFileChooserNative>::adopt(dlg);
    // The list never moves its elements, so the entry's address identifies it in the handler.
    entry.response = Signal(dlg, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
                                auto* self = static_cast<FolderDialogs*>(p);
                                for (auto it = self->open_.begin(); it != self->open_.end(); ++it) {
                                    if (GTK_NATIVE_DIALOG(it->dialog.get()) != d) continue;
                                    std::optional<std::string> chosen;
                                    if (response == GTK_RESPONSE_ACCEPT) {
                                        if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                                            chosen = name;
                                            g_free(name);
                                        }
                                    }
                                    self->finish(it, std::move(chosen));
                                    return;
                                }
                            }),
                            this);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dlg));
}

void FolderDialogs::cancel_for(const std::string& label) {
    for (auto it = open_.begin(); it != open_.end();) {
        auto next = std::next(it);
        if (it->parent_label == label) finish(it, std::nullopt);
        it = next;
    }
}

void FolderDialogs::finish(std::list<Open>::iterator it, std::optional<std::string> chosen) {
    Open entry = std::move(*it);
    open_.erase(it);
    entry.response.disconnect();
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(entry.dialog.get()));
    if (entry.done) entry.done(std::move(chosen));
    // The dialog's last reference goes with `entry`, after the emission that may still be
    // running holds its own.
}

}  // namespace shell
