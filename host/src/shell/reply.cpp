#include "shell/shell.h"

namespace shell {

Reply::Reply(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
Reply::Reply(Reply&&) noexcept = default;
Reply& Reply::operator=(Reply&& other) noexcept {
    if (this != &other) {
        if (channel_) channel_->deliver(cmd::Error{"no answer"});
        channel_ = std::move(other.channel_);
    }
    return *this;
}

Reply::~Reply() {
    // A call must always settle in the page, even when a handler forgot to answer.
    if (channel_) channel_->deliver(cmd::Error{"no answer"});
}

void Reply::send(cmd::Answer answer) {
    if (!channel_) return;  // answered already
    auto channel = std::move(channel_);
    channel->deliver(std::move(answer));
}

}  // namespace shell
