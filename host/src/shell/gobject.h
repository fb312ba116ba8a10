// Owners for GObject references and signal connections, so that no handler outlives the object
// it points into: a `Signal` disconnects before it drops its reference to the instance, and a
// class that owns both declares its signals after the objects they watch (members are destroyed
// in reverse order, signals first).
#pragma once

#include <glib-object.h>

#include <utility>

namespace shell {

// One strong reference to a GObject (or nothing); a copy takes a reference of its own.
template <class T>
class GRef {
public:
    GRef() = default;
    // Takes over a reference the caller owns (a "transfer full" result).
    static GRef adopt(T* p) {
        GRef r;
        r.p_ = p;
        return r;
    }
    // Adds a reference of its own (a "transfer none" result).
    static GRef share(T* p) { return adopt(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }

    GRef(const GRef& o) : p_(o.p_ ? static_cast<T*>(g_object_ref(o.p_)) : nullptr) {}
    GRef& operator=(const GRef& o) {
        if (this != &o) *this = share(o.p_);
        return *this;
    }
    GRef(GRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    GRef& operator=(GRef&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    ~GRef() { reset(); }

    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset() {
        if (p_) g_object_unref(std::exchange(p_, nullptr));
    }

private:
    T* p_ = nullptr;
};

// One signal handler, disconnected when the owner goes. Holds a reference to the instance so
// that the disconnect never reaches a finalised object. Move-only.
class Signal {
public:
    Signal() = default;
    template <class Instance>
    Signal(Instance* instance, const char* name, GCallback callback, gpointer data)
        : instance_(GRef<GObject>::share(G_OBJECT(instance))),
          id_(g_signal_connect(instance, name, callback, data)) {}

    Signal(Signal&& o) noexcept : instance_(std::move(o.instance_)), id_(std::exchange(o.id_, 0)) {}
    Signal& operator=(Signal&& o) noexcept {
        if (this != &o) {
            disconnect();
            instance_ = std::move(o.instance_);
            id_ = std::exchange(o.id_, 0);
        }
        return *this;
    }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    ~Signal() { disconnect(); }

    void disconnect() {
        // A widget's destruction disposes it, which drops every handler of its own accord.
        if (id_ && instance_ && g_signal_handler_is_connected(instance_.get(), id_))
            g_signal_handler_disconnect(instance_.get(), id_);
        id_ = 0;
        instance_.reset();
    }

private:
    GRef<GObject> instance_;
    gulong id_ = 0;
};

}  // namespace shell
