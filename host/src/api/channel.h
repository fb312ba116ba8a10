// A one-shot channel between a request thread that waits for one value and whoever answers it:
// the sender learns whether the waiting side still listened when the value came.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace api {

template <class T>
class OneShot {
    struct State {
        std::mutex lock;
        std::condition_variable ready;
        std::optional<T> value;
        bool listening = true;
    };

public:
    class Sender {
    public:
        Sender() = default;
        // True when the receiver was still waiting and takes the value; false when it had given up.
        bool send(T value) {
            if (!state_) return false;
            std::lock_guard guard(state_->lock);
            if (!state_->listening || state_->value) return false;
            state_->value = std::move(value);
            state_->ready.notify_all();
            return true;
        }

    private:
        friend class OneShot;
        explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) {}
        std::shared_ptr<State> state_;
    };

    OneShot() : state_(std::make_shared<State>()) {}

    Sender sender() const { return Sender(state_); }

    // Waits at most `limit` for the value and tells whether it is there; the channel listens on.
    bool wait(std::chrono::milliseconds limit) {
        std::unique_lock guard(state_->lock);
        return state_->ready.wait_for(guard, limit, [&] { return state_->value.has_value(); });
    }

    // Waits at most `limit` for the value; afterwards the channel no longer listens.
    std::optional<T> receive(std::chrono::milliseconds limit) {
        std::unique_lock guard(state_->lock);
        state_->ready.wait_for(guard, limit, [&] { return state_->value.has_value(); });
        state_->listening = false;
        return std::exchange(state_->value, std::nullopt);
    }

private:
    std::shared_ptr<State> state_;
};

}  // namespace api
