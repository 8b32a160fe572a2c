#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorDraftRequest.h"
#include "QuarryCore/Monitor/MonitorDraftResult.h"
#include "QuarryEngine/Reply/GroqReplyService.h"

namespace quarry {

// The draft of a monitor as the fast reply service answers it: every field optional, null read
// as absent, unknown keys ignored; a value of the wrong type makes the whole answer unreadable.
struct MonitorDraftPayloadFilters {
    std::optional<std::string> language;
    std::optional<TweetType> tweetType;
    std::optional<std::int64_t> minLikes;
    std::optional<std::int64_t> minReposts;
    std::optional<std::int64_t> minReplies;
    std::optional<std::int64_t> minViews;
    std::optional<std::vector<std::string>> excludeWords;

    bool operator==(const MonitorDraftPayloadFilters&) const = default;
};
QY_RECORD(MonitorDraftPayloadFilters, language, tweetType, minLikes, minReposts, minReplies,
          minViews, excludeWords)

struct MonitorDraftPayloadSchedule {
    // One of the six schedule words exactly (checked after decoding: a stored monitor reads an
    // unknown word as daily, an answer must not).
    std::optional<std::string> kind;
    std::optional<std::string> timezoneIdentifier;
    std::optional<std::int64_t> hour;
    std::optional<std::int64_t> minute;

    bool operator==(const MonitorDraftPayloadSchedule&) const = default;
};
QY_RECORD(MonitorDraftPayloadSchedule, kind, timezoneIdentifier, hour, minute)

struct MonitorDraftPayload {
    std::optional<std::string> name;
    std::optional<std::string> find;
    std::optional<MonitorDraftPayloadFilters> filters;
    std::optional<std::string> operators;
    std::optional<MonitorDraftPayloadSchedule> schedule;
    std::optional<bool> notify;
    std::optional<std::vector<std::string>> warnings;

    bool operator==(const MonitorDraftPayload&) const = default;
};
QY_RECORD(MonitorDraftPayload, name, find, filters, operators, schedule, notify, warnings)

// Turns one plain-words sentence into a complete monitor draft. It asks the fast reply service
// once; without a client, an answer or a readable answer it builds the draft locally, so a
// request with a find text always yields a draft, and the result names the engine. Keeps no
// state, logs nothing, never throws; safe from any thread.
class MonitorDraftComposer {
public:
    // The time zone the default schedule and the prompt name; read at every call.
    using TimeZone = std::function<std::string()>;

    explicit MonitorDraftComposer(std::optional<GroqReplyService> groq, TimeZone timeZone = {});

    MonitorDraftResult compose(const MonitorDraftRequest& request) const;

    static std::string prompt(const MonitorDraftRequest& request, const std::string& timeZone);
    static MonitorDraftResult validated(const MonitorDraftPayload& answer,
                                        const MonitorDraftRequest& request,
                                        MonitorDraftSource source,
                                        std::optional<std::string> rawAnswer,
                                        const std::string& timeZone);
    static MonitorDraftResult fallback(const MonitorDraftRequest& request,
                                       std::optional<std::string> rawAnswer,
                                       std::optional<std::string> warning,
                                       const std::string& timeZone);
    // The answer decoded from the first JSON object of a model's text, schedule word checked.
    static std::optional<MonitorDraftPayload> decodeAnswer(const std::string& answer);

    static constexpr const char* unavailableWarning =
        "Fast inference is unavailable; generated a local draft instead.";
    static constexpr const char* unreadableWarning =
        "Fast inference returned an unreadable draft; generated a local draft instead.";

private:
    std::optional<GroqReplyService> groq_;
    TimeZone timeZone_;
};

} // namespace quarry
