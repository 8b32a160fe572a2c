#pragma once

#include <memory>
#include <optional>

#include "QuarryEngine/Grok/ACPError.h"
#include "QuarryEngine/Grok/ACPTurnEvent.h"
#include "QuarryEngine/Grok/Channel.h"

namespace quarry {

using ACPTurnChannel = Channel<ACPTurnEvent, ACPError>;

// The events of one prompt turn; it ends normally when the turn is over or with the error that
// ended it. A consumer that stops reading does not stop the turn.
class ACPTurnStream {
public:
    using Item = ACPTurnChannel::Item;
    using Ended = ACPTurnChannel::Ended;
    using TimedOut = ACPTurnChannel::TimedOut;

    explicit ACPTurnStream(std::shared_ptr<ACPTurnChannel> channel)
        : channel_(std::move(channel)) {}

    // The next event, or the end; TimedOut only when the deadline passes first.
    Item next(std::optional<ACPTurnChannel::Clock::time_point> deadline = std::nullopt) {
        return channel_->pop(deadline);
    }

private:
    std::shared_ptr<ACPTurnChannel> channel_;
};

} // namespace quarry
