#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace quarry::testing {

// A snowflake post id minted `secondsAgo` before now, so that a run's window accepts it.
inline std::string freshPostId(std::int64_t secondsAgo) {
    const std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count() -
                            secondsAgo * 1000;
    return std::to_string((ms - 1288834974657LL) << 22);
}

// A search answer of two posts, by @alice and @bob, minted ten and fifteen minutes ago, whose
// texts the fake judge's model takes as fits ("looking for").
inline std::string twoFreshLeadsAnswer() {
    return R"({"posts":[{"handle":"@alice","accountId":"111","text":"looking for a designer","url":"https://x.com/alice/status/)" +
           freshPostId(600) +
           R"("},{"handle":"@bob","accountId":"222","text":"looking for a logo designer","url":"https://x.com/bob/status/)" +
           freshPostId(900) + R"("}],"sampled":2})";
}

} // namespace quarry::testing
