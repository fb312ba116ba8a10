// The index's token stream over the words of one text.
#include "tokenize/tokenize.h"

namespace tokenize {

DvStream DvTokenizer::token_stream(std::string_view text) {
    token_.text.clear();
    token_.offset_from = token_.offset_to = 0;
    token_.position = std::numeric_limits<std::size_t>::max();
    token_.position_length = 1;
    return DvStream(words(text), token_);
}

bool DvStream::advance() {
    while (at_ < words_.size()) {
        const Word& w = words_[at_++];
        if (w.token.size() > kMaxTokenBytes) continue;  // dropped words take no position
        ++token_->position;
        token_->offset_from = w.start;
        token_->offset_to = w.end;
        token_->text.assign(w.token);
        return true;
    }
    return false;
}

}  // namespace tokenize
