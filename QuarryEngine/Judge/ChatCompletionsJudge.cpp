/*
 * Judges posts by sending prompts to an OpenAI-style chat completions endpoint and validating the
 * verdicts that come back. A batch is cut into slices worked on by a few threads; a slice builds
 * its prompt, gets a completion with retries, and halves itself when the answer was cut off for
 * length. The slices share one State, in which only the answer format changes, so a format refused
 * once is not tried again by later requests. The first real failure stops the remaining slices and
 * becomes the result of the whole batch.
 */
#include "QuarryEngine/Judge/ChatCompletionsJudge.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/json.hpp>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Text/SecretMask.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Judge/JudgePrompt.h"
#include "QuarryEngine/Judge/RelevanceJudge.h"
#include "QuarryEngine/Platform/ServiceURL.h"
#include "QuarryEngine/Platform/StopAwareSleep.h"

namespace quarry {

namespace {

// The body is written once per call and not kept: its fields refer to the prompt and to the
// judge's settings instead of copying them.
struct ChatMessage {
    std::string_view role;
    std::string_view content;
};

// The judge's one schema tree, written where the body names it.
struct ChatSchemaTree {
    // Not owned, and dereferenced without a check: requestBody points it at the schema in State,
    // which outlives the encoding.
    const boost::json::value* tree = nullptr;
    template <class Sink> static void qyEncodeJSON(Sink& sink, const ChatSchemaTree& value) {
        sink.value(*value.tree);
    }
};

struct ChatJSONSchema {
    std::string_view name;
    bool strict = true;
    ChatSchemaTree schema;
};

struct ChatResponseFormat {
    std::string_view type;
    // Set only for the "json_schema" type; "json_object" goes without it.
    std::optional<ChatJSONSchema> jsonSchema;
    // Gives the key used in the JSON where it differs from the field's name; other fields keep
    // their own.
    static constexpr std::string_view qyJSONKey(std::string_view field) {
        return field == "jsonSchema" ? "json_schema" : field;
    }
};

struct ChatCompletionBody {
    std::string_view model;
    std::vector<ChatMessage> messages;
    // Zero asks the model for its least random answer, so that judging the same posts again tends
    // to give the same verdicts.
    std::int64_t temperature = 0;
    std::optional<ChatResponseFormat> responseFormat;
    static constexpr std::string_view qyJSONKey(std::string_view field) {
        return field == "responseFormat" ? "response_format" : field;
    }
};

struct ChatAnswerMessage {
    std::optional<std::string> content;
    std::optional<std::string> refusal;
};

struct ChatAnswerChoice {
    std::optional<ChatAnswerMessage> message;
    std::optional<std::string> finishReason;
    static constexpr std::string_view qyJSONKey(std::string_view field) {
        return field == "finishReason" ? "finish_reason" : field;
    }
};

struct ChatCompletionAnswer {
    // Only the first choice is read.
    std::vector<ChatAnswerChoice> choices;
};

// {"error": {"message": ...}} as OpenAI and most servers write it, or {"error": "..."}.
struct ChatErrorDetail {
    std::optional<std::string> message;
};
struct ChatErrorAnswer {
    std::optional<ChatErrorDetail> error;
};
struct ChatErrorText {
    std::optional<std::string> error;
};

QY_RECORD(ChatMessage, role, content)
QY_RECORD(ChatJSONSchema, name, strict, schema)
QY_RECORD(ChatResponseFormat, type, jsonSchema)
QY_RECORD(ChatCompletionBody, model, messages, temperature, responseFormat)
QY_RECORD(ChatAnswerMessage, content, refusal)
QY_RECORD(ChatAnswerChoice, message, finishReason)
QY_RECORD(ChatCompletionAnswer, choices)
QY_RECORD(ChatErrorDetail, message)
QY_RECORD(ChatErrorAnswer, error)
QY_RECORD(ChatErrorText, error)

constexpr const char* systemMessage =
    "You judge whether the authors of posts on X fit what a user is looking for. Answer with "
    "the JSON object the user asks for and nothing else.";

// The lean verdict shape, strict: every key required, nothing else allowed.
boost::json::value leanVerdictSchema() {
    // An answer that fits looks like {"verdicts": [{"id": "1", "fit": "yes"}]}.
    boost::json::object verdict{
        {"type", "object"},
        {"properties",
         boost::json::object{
             {"id", {{"type", "string"}}},
             {"fit", {{"type", "string"}, {"enum", boost::json::array{"yes", "no"}}}}}},
        {"required", boost::json::array{"id", "fit"}},
        {"additionalProperties", false}};
    // The list is wrapped in an object because OpenAI's strict schemas do not accept an array at
    // the root.
    return boost::json::object{
        {"type", "object"},
        {"properties",
         boost::json::object{{"verdicts", {{"type", "array"}, {"items", std::move(verdict)}}}}},
        {"required", boost::json::array{"verdicts"}},
        {"additionalProperties", false}};
}

// What an error answer says, for the user: the server's message when it wrote one.
std::string chatServerMessage(const HttpResponse& response) {
    // The same key holds an object in one form and a text in the other, hence two decodes. A body
    // of neither form gives an empty text, and the failure then names the status alone.
    if (auto detail = CoreJSON::tryDecode<ChatErrorAnswer>(response.body);
        detail && detail->error && detail->error->message)
        return *detail->error->message;
    if (auto text = CoreJSON::tryDecode<ChatErrorText>(response.body); text && text->error)
        return *text->error;
    return {};
}

std::string chatHTTPFailure(const HttpResponse& response) {
    std::string message = "HTTP " + std::to_string(response.status);
    std::string words = Text::trimWhitespaceAndNewlines(chatServerMessage(response));
    // The server's words follow the status, as in "HTTP 401: bad key", cut to 300 characters so
    // that a long message does not swamp the error.
    if (!words.empty()) message += ": " + Text::prefixCharacters(words, 300);
    return message;
}

// A 400 that is about the requested answer format, which an older or smaller server refuses.
bool refusesAnswerFormat(const HttpResponse& response) {
    if (response.status != 400) return false;
    // Lowercased because servers word this error freely; naming one of the format's keys is taken
    // as a refusal of the format.
    const std::string body = Text::lowercased(response.body);
    for (std::string_view word : {"response_format", "json_schema", "json_object"})
        if (body.find(word) != std::string::npos) return true;
    return false;
}

// Retry-After in whole seconds; the HTTP-date form is left to the back-off.
std::optional<std::chrono::milliseconds> chatRetryAfter(const HttpResponse& response) {
    auto value = response.header("retry-after");
    if (!value) return std::nullopt;
    std::string text = Text::trimWhitespaceAndNewlines(*value);
    std::int64_t seconds = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The whole text must be a number of at least zero: "120" gives two minutes, while "1.5", "-1"
    // and "12 s" give nothing.
    if (error != std::errc() || end != text.data() + text.size() || seconds < 0)
        return std::nullopt;
    // Capped before the conversion to milliseconds, which a huge number of seconds would overflow.
    return std::chrono::seconds(std::min<std::int64_t>(seconds, 3600));
}

ErrorEnvelope judgingCancelled() {
    // isJudgingCancellation recognises this very code, so the two must change together.
    return ErrorEnvelope::plain("JUDGE_CANCELLED", "Judging was cancelled.", true);
}

bool isJudgingCancellation(const std::optional<ErrorEnvelope>& error) {
    return error && error->code == "JUDGE_CANCELLED";
}

// The decisions of consecutive slices as one result.
RelevanceJudgeResult mergedSlices(std::vector<RelevanceJudgeResult> parts) {
    // Starts as a success with zero counts, so callers must pass successful parts only. Decisions
    // keep the order of the parts, which is the order of the posts.
    RelevanceJudgeResult out{true, {}, std::nullopt, std::nullopt, RelevanceJudgeHealth{0, 0, 0}};
    std::string answers;
    for (auto& part : parts) {
        out.decisions.insert(out.decisions.end(), part.decisions.begin(), part.decisions.end());
        if (part.rawAnswer) answers += (answers.empty() ? "" : "\n") + *part.rawAnswer;
        if (part.health) {
            out.health->parsed += part.health->parsed;
            out.health->verdictMissing += part.health->verdictMissing;
            out.health->extraVerdict += part.health->extraVerdict;
        }
    }
    if (!answers.empty()) out.rawAnswer = std::move(answers);
    return out;
}

RelevanceJudgeResult failedSlice(ErrorEnvelope error,
                                 std::optional<std::string> raw = std::nullopt) {
    return {false, {}, std::move(raw), std::move(error), std::nullopt};
}

} // namespace

// Filled in by make before the judge exists. Afterwards only `format` changes, which is why
// concurrent slices can read the rest without a lock.
struct ChatCompletionsJudge::State {
    Options options;
    std::string url;
    boost::json::value schema;
    // The first format the endpoint has not refused yet; moves only forwards.
    std::atomic<int> format{static_cast<int>(AnswerFormat::jsonSchema)};
};

// Checks the settings and brings them into the form the other methods rely on: a base URL without
// a trailing slash, a trimmed model name, no blank key, and sizes of at least one. A wrong URL or
// a missing model is reported here, before any request is made.
Result<ChatCompletionsJudge> ChatCompletionsJudge::make(Options options) {
    auto accepted = ServiceURL::acceptedEndpoint(options.baseURL);
    if (!accepted)
        return ErrorEnvelope::plain(
            "JUDGE_NOT_CONFIGURED",
            "The judge's base URL must be https, or http to this machine (127.0.0.1, ::1 or "
            "localhost): " +
                Text::sanitizedUTF8(options.baseURL),
            false);
    // Trailing slashes go so that the joined path has no doubled one: a base ending in "/v1//"
    // ends in "/v1" afterwards.
    std::string base = *accepted;
    while (!base.empty() && base.back() == '/') base.pop_back();
    auto url = HttpClient::appendingPathComponent(base, "chat/completions");
    if (!url)
        return ErrorEnvelope::plain("JUDGE_NOT_CONFIGURED",
                                    "The judge's base URL is not a valid URL: " + base, false);
    options.model = Text::trimWhitespaceAndNewlines(options.model);
    if (options.model.empty())
        return ErrorEnvelope::plain("JUDGE_NOT_CONFIGURED",
                                    "The judge's model is not set: quarryctl judge backend set "
                                    "openai --base-url URL --model MODEL",
                                    false);
    // A blank key counts as none: no empty bearer token is set, and failure has no blank text to
    // mask.
    if (options.apiKey && Text::isBlank(*options.apiKey)) options.apiKey.reset();
    options.baseURL = std::move(base);
    // judge advances by this number, so zero would keep its slicing loop from ever ending.
    options.batchSize = std::max<std::int64_t>(1, options.batchSize);
    // judge subtracts one from this to count its helper threads; zero would wrap round to a huge
    // unsigned number.
    options.concurrency = std::max<std::size_t>(1, options.concurrency);
    // A sender given in the options takes the place of the real HTTP client.
    if (!options.session)
        options.session = [](const HttpRequest& request) {
            return HttpClient::sendReusingConnections(request);
        };
    auto state = std::make_shared<State>();
    state->options = std::move(options);
    state->url = std::move(*url);
    state->schema = leanVerdictSchema();
    return ChatCompletionsJudge(std::move(state));
}

const std::string& ChatCompletionsJudge::baseURL() const {
    return state_->options.baseURL;
}

const std::string& ChatCompletionsJudge::model() const {
    return state_->options.model;
}

ChatCompletionsJudge::AnswerFormat ChatCompletionsJudge::answerFormat() const {
    return static_cast<AnswerFormat>(state_->format.load());
}

ErrorEnvelope ChatCompletionsJudge::failure(const std::string& detail) const {
    // A server that echoes the key back in its error, whole, in another case or without its
    // prefix, never gets it into a message, a run record or a log.
    std::string message = ServiceURL::userInfoMasked("Judging through " + state_->options.baseURL +
                                                     " failed: " + detail);
    if (state_->options.apiKey) message = SecretMask::masked(message, *state_->options.apiKey);
    return ErrorEnvelope::plain("RELEVANCE_JUDGE_FAILED", std::move(message), true);
}

// The format decides how firmly JSON is asked for: `jsonSchema` sends the verdict schema,
// `jsonObject` asks for some JSON object, and `none` leaves the field unset, so that only the
// messages ask for it.
std::string ChatCompletionsJudge::requestBody(const std::string& prompt,
                                              AnswerFormat format) const {
    ChatCompletionBody body;
    body.model = state_->options.model;
    body.messages = {{"system", systemMessage}, {"user", prompt}};
    if (format == AnswerFormat::jsonSchema)
        body.responseFormat = ChatResponseFormat{
            "json_schema", ChatJSONSchema{"relevance_verdicts", true, {&state_->schema}}};
    else if (format == AnswerFormat::jsonObject)
        body.responseFormat = ChatResponseFormat{"json_object", std::nullopt};
    return CoreJSON::encode(body);
}

// Sends one prompt until it has an answer or a final failure. The loop repeats for two reasons,
// kept apart: a refused format moves to the next one and costs no retry, while a busy or failing
// server uses up `retries`.
ChatCompletionsJudge::Completion ChatCompletionsJudge::complete(const std::string& prompt,
                                                                std::stop_token stop) const {
    const Options& o = state_->options;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(o.timeout).count();
    int retried = 0;
    for (;;) {
        if (stop.stop_requested()) return {std::nullopt, false, judgingCancelled()};
        // Read afresh on each pass, so that a step made by another slice is picked up too.
        int format = state_->format.load();
        HttpRequest request;
        request.method = "POST";
        request.url = state_->url;
        request.headers.emplace_back("Content-Type", "application/json");
        request.bearerToken = o.apiKey;
        request.body = requestBody(prompt, static_cast<AnswerFormat>(format));
        request.timeout = o.timeout;
        // The answer is a few hundred bytes: unpacking it would cost more than it saves.
        request.acceptCompressed = false;
        request.stop = stop;
        const HttpResponse response = o.session(request);
        // Tested before the transport error, because a request broken off by the stop would
        // otherwise be reported as a failure of the endpoint.
        if (stop.stop_requested()) return {std::nullopt, false, judgingCancelled()};
        if (response.transportError) {
            if (response.timedOut)
                return {std::nullopt, false,
                        failure("no answer within " + std::to_string(seconds) + " s")};
            return {std::nullopt, false, failure(*response.transportError)};
        }
        // This cannot go on for ever: each refusal leaves the shared format at least one step
        // further, and at `none` the 400 falls through to the plain failure below.
        if (refusesAnswerFormat(response) && format < static_cast<int>(AnswerFormat::none)) {
            // Another call of the run may have moved on already; the format only moves forward.
            state_->format.compare_exchange_strong(format, format + 1);
            continue;
        }
        // Transport errors and time-outs were returned above, so only 429 and the 5xx answers are
        // tried again.
        if ((response.status == 429 || response.status >= 500) && retried < o.retries) {
            // The server's own wait wins over the back-off, which doubles from `retryBase`: with a
            // base of 1 s the pauses are 1, 2 and 4 s. `retryCap` bounds either one.
            auto pause = chatRetryAfter(response).value_or(o.retryBase * (1 << retried));
            ++retried;
            if (!sleepUnlessStopped(std::min(pause, o.retryCap), stop))
                return {std::nullopt, false, judgingCancelled()};
            continue;
        }
        if (response.status >= 300 && response.status <= 399)
            return {std::nullopt, false,
                    failure("the endpoint answered with a redirect (HTTP " +
                            std::to_string(response.status) + "), which is not followed")};
        if (!response.isSuccess()) return {std::nullopt, false, failure(chatHTTPFailure(response))};

        auto answer = CoreJSON::tryDecode<ChatCompletionAnswer>(response.body);
        if (!answer || answer->choices.empty() || !answer->choices.front().message)
            return {std::nullopt, false, failure("the answer is not a chat completion")};
        const ChatAnswerChoice& choice = answer->choices.front();
        // Looked at before the content, since a refusal usually comes without any and would be
        // reported as an empty answer.
        if (choice.message->refusal && !Text::isBlank(*choice.message->refusal))
            return {std::nullopt, false,
                    failure("the model refused: " +
                            Text::prefixCharacters(
                                Text::trimWhitespaceAndNewlines(*choice.message->refusal), 300))};
        // Also before the test for empty content: an answer cut off with nothing written should
        // still lead to a shorter batch.
        if (choice.finishReason == "length") return {choice.message->content, true, std::nullopt};
        if (!choice.message->content || Text::isBlank(*choice.message->content))
            return {std::nullopt, false, failure("the model's answer is empty")};
        // Without an error or truncation the content is present and not blank; judgeSlice
        // dereferences it on the strength of that.
        return {choice.message->content, false, std::nullopt};
    }
}

// Judges the slice with one completion, or calls itself on two halves when the answer was cut off.
// Twenty posts become 10 and 10, then 5 and 5 where needed; the halving ends at a single post,
// which fails instead.
RelevanceJudgeResult ChatCompletionsJudge::judgeSlice(const RelevanceJudgeRequest& slice,
                                                      std::stop_token stop) const {
    const std::string prompt = JudgePrompt::build(slice.monitor, slice.posts, slice.batchIndex);
    Completion completion = complete(prompt, stop);
    if (completion.error) return failedSlice(*completion.error);
    if (completion.truncated) {
        if (slice.posts.size() < 2)
            return failedSlice(
                failure("the model's answer was cut off for length even for one post"),
                completion.content);
        // A shorter batch gives a shorter answer.
        const auto half = static_cast<std::ptrdiff_t>(slice.posts.size() / 2);
        // At least two posts are left here, so neither half is empty: five posts split into 2 and
        // 3. Both halves keep the slice's monitor and batch index.
        RelevanceJudgeRequest first = slice, second = slice;
        first.posts.assign(slice.posts.begin(), slice.posts.begin() + half);
        second.posts.assign(slice.posts.begin() + half, slice.posts.end());
        std::vector<RelevanceJudgeResult> parts;
        // The halves run one after the other on this thread, and a failure of the first saves the
        // request for the second.
        for (const auto* part : {&first, &second}) {
            parts.push_back(judgeSlice(*part, stop));
            if (!parts.back().success) return parts.back();
        }
        return mergedSlices(std::move(parts));
    }
    RelevanceJudgeResult validated =
        RelevanceJudge::validatedLean(*completion.content, slice, completion.content, {});
    // Wrapped again so that the message names the endpoint and has the key masked, as the other
    // failures do.
    if (!validated.success && validated.error) validated.error = failure(validated.error->message);
    return validated;
}

// Gives one result for the whole batch: either the decisions of all slices in post order, or a
// single error without partial decisions.
RelevanceJudgeResult ChatCompletionsJudge::judge(const RelevanceJudgeRequest& request,
                                                 std::stop_token stop) const {
    // No posts is a success without a request, and without health counts.
    if (request.posts.empty()) return {true, {}, std::nullopt, std::nullopt, std::nullopt};
    const auto size = static_cast<std::size_t>(state_->options.batchSize);
    // One sub-batch is the batch itself: no copy of it, no thread.
    if (request.posts.size() <= size) return judgeSlice(request, stop);
    std::vector<RelevanceJudgeRequest> slices;
    // With a batch size of 20, 45 posts give slices of 20, 20 and 5.
    for (std::size_t at = 0; at < request.posts.size(); at += size) {
        RelevanceJudgeRequest slice = request;
        slice.posts.assign(request.posts.begin() + static_cast<std::ptrdiff_t>(at),
                           request.posts.begin() + static_cast<std::ptrdiff_t>(
                                                       std::min(at + size, request.posts.size())));
        slices.push_back(std::move(slice));
    }

    // The first failure stops the other slices: the batch fails as a whole anyway.
    std::stop_source own;
    std::stop_callback forward(stop, [&own] { own.request_stop(); });
    // One slot per slice, written only by the worker that drew its number, so the slots need no
    // lock and keep the order of the posts.
    std::vector<std::optional<RelevanceJudgeResult>> results(slices.size());
    std::atomic<std::size_t> next{0};
    std::mutex failureLock;
    std::optional<RelevanceJudgeResult> firstFailure;
    auto work = [&] {
        for (;;) {
            // The atomic counter hands out each slice once, and a worker that finishes early draws
            // the next.
            const std::size_t i = next.fetch_add(1);
            if (i >= slices.size() || own.stop_requested()) return;
            RelevanceJudgeResult result = judgeSlice(slices[i], own.get_token());
            if (!result.success) {
                std::lock_guard guard(failureLock);
                // A slice cancelled because another failed does not hide that failure.
                if (!firstFailure || (isJudgingCancellation(firstFailure->error) &&
                                      !isJudgingCancellation(result.error)))
                    firstFailure = result;
                own.request_stop();
                // The stop just requested ends this worker at the top of the loop.
                continue;
            }
            results[i] = std::move(result);
        }
    };
    {
        // The calling thread works as well, so it counts towards `concurrency`: a limit of 4 with
        // 3 slices starts 2 helpers. There are at least two slices here.
        const std::size_t helpers = std::min(state_->options.concurrency, slices.size()) - 1;
        // The threads are joined at the end of this block, so everything after it reads the
        // results and the first failure without a lock.
        std::vector<std::jthread> threads;
        threads.reserve(helpers);
        for (std::size_t k = 0; k < helpers; ++k) threads.emplace_back(work);
        work();
    }
    // The caller's stop comes first: it is reported as a cancellation even if a slice failed or
    // all of them finished.
    if (stop.stop_requested()) return failedSlice(judgingCancelled());
    if (firstFailure) return *firstFailure;
    std::vector<RelevanceJudgeResult> parts;
    parts.reserve(results.size());
    for (auto& result : results) {
        // A slot stays empty only when a worker stopped before filling it; the test keeps such a
        // gap from being merged as if the batch were complete.
        if (!result) return failedSlice(judgingCancelled());
        parts.push_back(std::move(*result));
    }
    return mergedSlices(std::move(parts));
}

} // namespace quarry
