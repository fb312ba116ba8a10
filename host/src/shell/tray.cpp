#include "shell/tray.h"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <mutex>

#include "shell/icon.h"

namespace shell {

namespace {

// The few entry points of the indicator libraries' C interface that the tray uses; both
// libraries export them under the same names.
struct Indicator {
    using New = void* (*)(const char* id, const char* icon_name, int category);
    using SetStatus = void (*)(void*, int status);
    using SetMenu = void (*)(void*, GtkMenu*);
    using SetText = void (*)(void*, const char*);
    using SetTarget = void (*)(void*, GtkWidget*);
    New make = nullptr;
    SetStatus set_status = nullptr;
    SetMenu set_menu = nullptr;
    SetText set_title = nullptr;
    SetText set_icon_theme_path = nullptr;
    SetTarget set_secondary_target = nullptr;
};
constexpr int kCategoryApplicationStatus = 0;
constexpr int kStatusPassive = 0;
constexpr int kStatusActive = 1;

constexpr const char* kLibraryNames[] = {
    "libayatana-appindicator3.so.1", "libappindicator3.so.1", "libayatana-appindicator3.so", "libappindicator3.so",
};

// The library stays loaded for the life of the process once a tray was built from it.
std::variant<Indicator, std::string> load_indicator() {
    std::string errors;
    for (const char* name : kLibraryNames) {
        void* lib = ::dlopen(name, RTLD_LAZY | RTLD_LOCAL);
        if (!lib) {
            if (const char* e = ::dlerror()) errors = e;
            continue;
        }
        Indicator ind;
        ind.make = reinterpret_cast<Indicator::New>(::dlsym(lib, "app_indicator_new"));
        ind.set_status = reinterpret_cast<Indicator::SetStatus>(::dlsym(lib, "app_indicator_set_status"));
        ind.set_menu = reinterpret_cast<Indicator::SetMenu>(::dlsym(lib, "app_indicator_set_menu"));
        ind.set_title = reinterpret_cast<Indicator::SetText>(::dlsym(lib, "app_indicator_set_title"));
        ind.set_icon_theme_path = reinterpret_cast<Indicator::SetText>(::dlsym(lib, "app_indicator_set_icon_theme_path"));
        ind.set_secondary_target =
            reinterpret_cast<Indicator::SetTarget>(::dlsym(lib, "app_indicator_set_secondary_activate_target"));
        if (ind.make && ind.set_status && ind.set_menu) return ind;
        errors = std::string(name) + ": app_indicator_new missing";
        ::dlclose(lib);
    }
    return errors.empty() ? std::string("no app-indicator library") : errors;
}

// The product mark as an icon file the indicator can name: "<id>.png" in a private folder.
std::string icon_folder(const std::string& id) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(g_get_user_runtime_dir()) / "app.drovanta.projects" / "tray";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (GdkPixbuf* mark = product_mark_icon()) {
        gdk_pixbuf_save(mark, (dir / (id + ".png")).c_str(), "png", nullptr, nullptr);
        g_object_unref(mark);
    }
    return dir.native();
}

class IndicatorTray final : public Tray {
public:
    IndicatorTray(const Indicator& lib, void* indicator, GtkWidget* menu, std::function<void(std::string_view)> on_item)
        : lib_(lib), indicator_(indicator), menu_(menu), on_item_(std::move(on_item)) {}
    IndicatorTray(const IndicatorTray&) = delete;
    IndicatorTray& operator=(const IndicatorTray&) = delete;
    ~IndicatorTray() override {
        // The menu items call back into this object: disconnect before it goes.
        for (auto [item, handler] : handlers_) g_signal_handler_disconnect(item, handler);
        lib_.set_status(indicator_, kStatusPassive);
        g_object_unref(indicator_);
        g_object_unref(menu_);
    }

    void set_visible(bool visible) override { lib_.set_status(indicator_, visible ? kStatusActive : kStatusPassive); }

    void connect(GtkWidget* item, std::string id) {
        ids_.push_back(std::make_unique<Binding>(Binding{this, std::move(id)}));
        gulong h = g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
                                        auto* b = static_cast<Binding*>(p);
                                        if (b->tray->on_item_) b->tray->on_item_(b->id);
                                    }),
                                    ids_.back().get());
        handlers_.emplace_back(item, h);
    }

private:
    struct Binding {
        IndicatorTray* tray;
        std::string id;
    };
    Indicator lib_;
    void* indicator_;
    GtkWidget* menu_;
    std::function<void(std::string_view)> on_item_;
    std::vector<std::unique_ptr<Binding>> ids_;
    std::vector<std::pair<GtkWidget*, gulong>> handlers_;
};

std::function<bool()>& keep_hook() {
    static std::function<bool()> hook;
    return hook;
}

}  // namespace

const std::span<const char* const> kTrayLibraries{kLibraryNames};

bool any_loads(std::span<const char* const> libraries) {
    for (const char* name : libraries) {
        if (void* lib = ::dlopen(name, RTLD_LAZY | RTLD_LOCAL)) {
            ::dlclose(lib);
            return true;
        }
    }
    return false;
}

bool tray_library_loads() { return any_loads(kTrayLibraries); }

std::variant<std::unique_ptr<Tray>, std::string> build_tray(const TraySpec& spec) {
    static std::once_flag once;
    static std::variant<Indicator, std::string> lib;
    std::call_once(once, [] { lib = load_indicator(); });
    if (auto* error = std::get_if<std::string>(&lib)) return *error;
    const Indicator& ind = std::get<Indicator>(lib);

    GtkWidget* menu = gtk_menu_new();
    g_object_ref_sink(menu);
    std::vector<std::pair<GtkWidget*, std::string>> items;
    for (const auto& item : spec.items) {
        GtkWidget* w = gtk_menu_item_new_with_label(item.text.c_str());
        gtk_widget_set_sensitive(w, TRUE);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
        items.emplace_back(w, item.id);
    }
    gtk_widget_show_all(menu);

    void* indicator = ind.make(spec.id.c_str(), spec.id.c_str(), kCategoryApplicationStatus);
    if (!indicator) {
        g_object_unref(menu);
        return std::string("the tray icon could not be created");
    }
    if (ind.set_icon_theme_path) ind.set_icon_theme_path(indicator, icon_folder(spec.id).c_str());
    if (ind.set_title) ind.set_title(indicator, spec.tooltip.c_str());
    ind.set_menu(indicator, GTK_MENU(menu));
    // A middle click opens the first item, the way a left click opens the window elsewhere.
    if (ind.set_secondary_target && !items.empty()) ind.set_secondary_target(indicator, items.front().first);
    auto tray = std::make_unique<IndicatorTray>(ind, indicator, menu, spec.on_item);
    for (auto& [w, id] : items) tray->connect(w, id);
    tray->set_visible(true);
    return std::unique_ptr<Tray>(std::move(tray));
}

void set_keep_on_close(std::function<bool()> keep) { keep_hook() = std::move(keep); }

bool keep_on_close() { return keep_hook() && keep_hook()(); }

}  // namespace shell
