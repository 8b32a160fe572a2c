#pragma once

#include <string>
#include <utility>

namespace quarry {

// One event of a prompt turn, as it streams in.
struct ACPTurnEvent {
    enum class Kind {
        answerDelta,    // a piece of the agent's answer
        reasoningDelta, // a piece of its reasoning or plan
        toolActivity,   // a label for a tool call it made or updated
    };
    Kind kind = Kind::answerDelta;
    std::string text;

    static ACPTurnEvent answerDelta(std::string text) {
        return {Kind::answerDelta, std::move(text)};
    }
    static ACPTurnEvent reasoningDelta(std::string text) {
        return {Kind::reasoningDelta, std::move(text)};
    }
    static ACPTurnEvent toolActivity(std::string label) {
        return {Kind::toolActivity, std::move(label)};
    }

    bool operator==(const ACPTurnEvent&) const = default;
};

} // namespace quarry
