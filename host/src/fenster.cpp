/*
 * Opens, finds and closes the secondary windows and answers the interface's window commands.
 * `open` turns a place into a label, holds that label's lock and runs the rest on the main loop:
 * an existing window is brought forward, otherwise a hidden one is created, placed, given its
 * event handler and put on a timer that shows it if nothing else has. The label is the sole link
 * between these steps; no window pointer is kept across threads or turns of the main loop. The
 * lock is taken before the main loop is entered, so `open` must not be called from the main
 * thread.
 */
#include "fenster.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <sodium.h>

#include "applog.h"
#include "lib/events.h"
#include "lib/host_app.h"
#include "lib/services.h"
#include "watch/watch.h"
#include "window_fit.h"
#include "window_front.h"

namespace fenster {

namespace {

constexpr int kWidth = 1100, kHeight = 800;        // logical
constexpr int kMinWidth = 800, kMinHeight = 500;   // logical
// Atomic because `testing::set_show_after` may change it from another thread while `show_later`
// reads it.
std::atomic<std::int64_t> show_after_ms{8000};

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool usable_route(std::string_view route) { return route.size() >= 2 && route.starts_with("#/"); }

// The prefix is the one `label_for` writes; `close_all` and `fenster_liste` tell secondary windows
// from the main one by it, so both places have to change together.
bool secondary(std::string_view label) { return label.starts_with("fenster-"); }

[[noreturn]] void thread_failed() {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
}

template <class F>
void detached(F&& fn) {
    // The thread constructor throws when the system has no thread left. The program ends then,
    // since a window whose timer never started could stay hidden for good.
    try {
        std::thread(std::forward<F>(fn)).detach();
    } catch (const std::system_error&) {
        thread_failed();
    }
}

// Runs `fn` on the main loop and waits for it: every window query and change is the window
// shell's, on its thread.
template <class F>
auto on_main_wait(shell::App& app, F fn) -> decltype(fn()) {
    using R = decltype(fn());
    // The promise is shared because the task may still be finishing `set_value` on the main thread
    // when the waiting side has already returned. `fn` must return a value, as its result is
    // handed to `set_value`. Called on the main thread, this would wait for a task that cannot
    // start.
    auto done = std::make_shared<std::promise<R>>();
    auto result = done->get_future();
    app.on_main([done, fn = std::move(fn)]() mutable { done->set_value(fn()); });
    return result.get();
}

// One lock per label: two opens of the same place at once create one window; the second finds
// it and brings it forward.
std::shared_ptr<std::mutex> label_lock(const std::string& label) {
    static std::mutex guard;
    static std::map<std::string, std::weak_ptr<std::mutex>> locks;
    std::lock_guard g(guard);
    // The map holds weak pointers, so a mutex lives as long as some caller keeps the returned
    // pointer, and an expired slot gets a new one. Callers that overlap share one mutex; `guard`
    // covers the map alone and is not held while a label is locked.
    auto& slot = locks[label];
    auto lock = slot.lock();
    if (!lock) slot = lock = std::make_shared<std::mutex>();
    return lock;
}

std::vector<shell::Window::Rect> work_areas(const std::vector<shell::App::Monitor>& monitors) {
    std::vector<shell::Window::Rect> out;
    for (const auto& m : monitors) out.push_back(m.work);
    return out;
}

// Chooses the position from the first source that applies: a requested point, then a saved
// geometry that is still visible on some monitor, then an offset from the main window.
void place(shell::App& app, shell::Window& w, const OpenRequest& r) {
    if (!app.positions_known()) {
        static std::once_flag said;
        std::call_once(said, [] {
            applog::info("[fenster] Wayland: die Fenster stellt der Compositor auf, Lage und Größe bleiben unberührt");
        });
        return;
    }
    const auto monitors = app.monitors();
    if (r.at) {
        // The window goes up and to the left of the point, so that the point falls on its top
        // strip: for (500, 300) the corner is set to (340, 282).
        w.set_outer_position(r.at->x - 160, r.at->y - 18);
        window_fit::apply_keep_position(w, kMinWidth, kMinHeight);
        return;
    }
    const auto areas = work_areas(monitors);
    if (r.geometry && visible_on(*r.geometry, areas)) {
        // The saved sizes are unsigned 32-bit numbers and the call takes `int`, so larger values
        // are capped instead of turning negative.
        w.set_inner_size(static_cast<int>(std::min<std::uint32_t>(r.geometry->width, INT32_MAX)),
                         static_cast<int>(std::min<std::uint32_t>(r.geometry->height, INT32_MAX)));
        w.set_outer_position(r.geometry->x, r.geometry->y);
        if (r.geometry->maximized) w.maximize();
        return;
    }
    // Without a main window, or when its position is unknown, the new window stays where it was
    // created and is merely fitted.
    if (shell::Window* main = app.window("main"))
        if (auto p = main->outer_position()) w.set_outer_position(p->x + 48, p->y + 48);
    window_fit::apply(w, kMinWidth, kMinHeight);
}

void watch_events(shell::Window& w) {
    // The handler captures a copy of the label, because it also runs for `destroyed`, when the
    // window can no longer be relied on.
    w.on_event([label = w.label()](shell::WindowEvent e) {
        if (e == shell::WindowEvent::destroyed) {
            events::emit(events::window_closed, cmd::Json(label));
        } else if (e == shell::WindowEvent::focused) {
            if (auto watchers = services::find<watch::Watchers>()) watchers->focus();
        }
    });
}

// A window whose page never showed it is shown after a while all the same.
void show_later(const std::string& label) {
    // The delay is read here, on the calling thread, so a later change does not affect timers
    // already running.
    detached([label, delay = std::chrono::milliseconds(show_after_ms.load())] {
        std::this_thread::sleep_for(delay);
        host_app::get().on_main([label] {
            // The window is looked up again by label, since it may have been destroyed during the
            // wait. One that is already visible is left alone, so the timer takes no focus from
            // the user.
            shell::Window* w = host_app::get().window(label);
            if (w && !w->is_visible()) {
                w->show();
                w->set_focus();
            }
        });
    });
}

}  // namespace

std::optional<std::string> Ort::check() const {
    if (const auto* p = std::get_if<Project>(this)) {
        if (p->id.empty()) return std::string("Projekt fehlt");
        return std::nullopt;
    }
    const auto& s = std::get<Scope>(*this).scope;
    if (s != "company" && s != "personal") return "unbekannter Bereich " + s;
    return std::nullopt;
}

void from_json(const cmd::Json& j, Ort& ort) {
    const auto kind = cmd::field<std::string>(j, "kind");
    if (kind == "project")
        ort = Project{cmd::field<std::string>(j, "id")};
    else if (kind == "scope")
        ort = Scope{cmd::field<std::string>(j, "scope")};
    else
        throw cmd::ArgError(fmt::format("unknown variant `{}`, expected `project` or `scope`", kind));
}

void from_json(const cmd::Json& j, Geometry& g) {
    g.x = cmd::field<std::int32_t>(j, "x");
    g.y = cmd::field<std::int32_t>(j, "y");
    g.width = cmd::field<std::uint32_t>(j, "width");
    g.height = cmd::field<std::uint32_t>(j, "height");
    g.maximized = cmd::field<bool>(j, "maximized");
}

std::string label_for(const Ort& ort) {
    // The two prefixes keep a project whose id is "personal" apart from the scope of that name.
    // Seven digest bytes give 14 digits, hence labels of 22 characters.
    std::string text;
    if (const auto* p = std::get_if<Project>(&ort))
        text = "projekt:" + p->id;
    else
        text = "bereich:" + std::get<Scope>(ort).scope;
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    static constexpr char hex[] = "0123456789abcdef";
    std::string label = "fenster-";
    for (int i = 0; i < 7; ++i) {
        label += hex[digest[i] >> 4];
        label += hex[digest[i] & 0x0F];
    }
    return label;
}

std::string encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // `char` may be signed; without the cast a byte from 0x80 up could give a negative index
        // into `hex`. The letter ä, bytes C3 A4, becomes "%C3%A4".
        auto c = static_cast<unsigned char>(ch);
        if (unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

// The query comes before the "#" part, as an address requires. Project "a b" without a route gives
// `index.html?fenster=a%20b#/project/a%20b/files`. The scope is inserted unencoded, which relies
// on `Ort::check` having admitted just the two plain names.
std::string page_for(const Ort& ort, std::string_view route) {
    if (const auto* project = std::get_if<Project>(&ort)) {
        std::string id = encode(project->id);
        std::string hash = usable_route(route) ? std::string(route) : "#/project/" + id + "/files";
        return "index.html?fenster=" + id + hash;
    }
    const auto& scope = std::get<Scope>(ort).scope;
    std::string hash = usable_route(route) ? std::string(route) : "#/" + scope + "/";
    return "index.html?bereich=" + scope + hash;
}

bool visible_on(const Geometry& g, std::span<const shell::Window::Rect> work_areas) {
    // 64-bit: a saved rectangle may hold any i32/u32 value.
    const std::int64_t gx = g.x, gy = g.y, gw = g.width;
    // Each area is judged by itself; columns on two monitors are not added up. On an area of 1920
    // by 1080 at the origin, a top edge of 999 passes and 1000 does not, and a wide window may
    // start at column 1800 (120 columns left) but not at 1801.
    for (const auto& a : work_areas) {
        const std::int64_t bottom = std::int64_t(a.y) + a.height, right = std::int64_t(a.x) + a.width;
        if (!(gy < bottom - 80)) continue;
        if (!(gy >= std::int64_t(a.y) - 8)) continue;
        if (!(std::min(bottom, gy + 40) - std::max<std::int64_t>(gy, a.y) > 19)) continue;
        if (!(std::min(right, gx + gw) - std::max<std::int64_t>(gx, a.x) > 119)) continue;
        return true;
    }
    return false;
}

void close_all(shell::App& app) {
    for (const auto& label : app.window_labels())
        if (secondary(label))
            if (shell::Window* w = app.window(label)) w->destroy();
}

void front(shell::Window& window) {
    window.unminimize();
    window.show();
    window.set_focus();
}

std::optional<std::string> window_under(shell::App& app, int x, int y) {
    if (!app.positions_known()) return std::nullopt;
    std::optional<std::string> best;
    for (const auto& label : app.window_labels()) {
        shell::Window* w = app.window(label);
        if (!w || !w->is_visible() || w->is_minimized()) continue;
        const auto p = w->inner_position();
        const auto s = w->inner_size();
        if (!p || !s) continue;
        // Right and bottom edges are exclusive, so windows that touch do not both hold the point:
        // 800 columns from x = 100 cover 100 to 899.
        if (!(p->x <= x && x < p->x + s->width && p->y <= y && y < p->y + s->height)) continue;
        if (w->is_focused()) return label;
        // Without a focused window under the point, the first match in label order of the list
        // wins; stacking is not consulted.
        if (!best) best = label;
    }
    return best;
}

cmd::Answer open(shell::App& app, const OpenRequest& r) {
    if (auto refused = r.ort.check()) return cmd::fail(*refused);
    const std::string label = label_for(r.ort);
    const auto lock = label_lock(label);
    // `lock` is declared before `held`, so the mutex is released before the pointer that keeps it
    // alive goes.
    std::lock_guard held(*lock);
    // The captured references stay valid because `on_main_wait` does not return before the task
    // has run.
    return on_main_wait(app, [&app, &r, &label]() -> cmd::Answer {
        // For an existing window the requested route, title and position are ignored; they count
        // at creation alone.
        if (shell::Window* existing = app.window(label)) {
            front(*existing);
            return cmd::Json(label);
        }
        shell::WindowConfig cfg;
        cfg.label = label;
        cfg.page = page_for(r.ort, r.hash);
        cfg.title = r.title + " – drov:anta Zivevuve";
        cfg.width = kWidth;
        cfg.height = kHeight;
        cfg.min_width = kMinWidth;
        cfg.min_height = kMinHeight;
        // Created hidden, so that `place` can move and size it before the user sees it.
        cfg.visible = false;
        cfg.decorated = false;
        if (auto refused = app.create_window(cfg)) return cmd::fail(*refused);
        shell::Window* w = app.window(label);
        if (!w) return cmd::fail("window not found: " + label);
        place(app, *w, r);
        watch_events(*w);
        show_later(label);
        return cmd::Json(label);
    });
}

namespace {

cmd::Answer fenster_oeffnen(cmd::Call& call) {
    OpenRequest r{call.arg<Ort>("ort"), call.arg<std::string>("title"), call.arg<std::string>("hash"),
                  call.opt<Geometry>("geometry"), std::nullopt};
    // A point has to be exactly two numbers, x and y; with one present, `place` disregards the
    // saved geometry.
    if (auto at = call.opt<std::vector<std::int32_t>>("at")) {
        if (at->size() != 2) throw cmd::ArgError(fmt::format("invalid length {}, expected 2 elements in tuple", at->size()));
        r.at = shell::Window::Point{(*at)[0], (*at)[1]};
    }
    return open(host_app::get(), r);
}

cmd::Answer fenster_zeigen(cmd::Call& call) {
    if (shell::Window* w = host_app::get().window(call.window())) front(*w);
    return cmd::ok();
}

cmd::Answer fenster_haupt_zeigen(cmd::Call&) {
    window_front::bring_to_front();
    return cmd::ok();
}

cmd::Answer fenster_liste(cmd::Call&) {
    cmd::Json out = cmd::Json::array();
    for (const auto& label : host_app::get().window_labels())
        if (secondary(label)) out.push_back(label);
    return out;
}

cmd::Answer fenster_unter(cmd::Call& call) {
    const auto x = call.arg<std::int32_t>("x");
    const auto y = call.arg<std::int32_t>("y");
    if (auto label = window_under(host_app::get(), x, y)) return cmd::Json(*label);
    return cmd::ok();
}

constexpr std::array kRows{
    cmd::Row{"fenster_oeffnen", fenster_oeffnen},       cmd::Row{"fenster_zeigen", fenster_zeigen},
    cmd::Row{"fenster_haupt_zeigen", fenster_haupt_zeigen}, cmd::Row{"fenster_liste", fenster_liste},
    cmd::Row{"fenster_unter", fenster_unter},
};

}  // namespace

// The table has static storage, so the returned span stays valid for the whole run.
std::span<const cmd::Row> commands() { return kRows; }

namespace testing {
void set_show_after(std::chrono::milliseconds delay) { show_after_ms.store(delay.count()); }
}  // namespace testing

}  // namespace fenster
