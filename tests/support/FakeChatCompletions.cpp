/*
 * Answers each POST or GET the loopback server receives through serve, which parses the body,
 * notes what it asked for and then takes mutex_. Under that lock it copies the current settings,
 * lets refusal check the request, and records it in requests_ before the response is filled in.
 * Accepted requests get verdicts computed from the prompt's own post list, then bent to the chosen
 * behaviour. Tests change behaviour, key, model and marker from their own thread while handlers
 * run, so those fields share the one mutex, and the concurrency counters are atomics.
 */
#include "tests/support/FakeChatCompletions.h"

namespace quarry::testing {

namespace json = boost::json;

namespace {

std::string errorBody(std::string message, std::string type,
                      std::optional<std::string> param = std::nullopt,
                      std::optional<std::string> code = std::nullopt) {
    // param and code are written as null when absent, so all four members are present in each
    // error.
    json::object error{{"message", message},
                       {"type", type},
                       {"param", param ? json::value(*param) : json::value(nullptr)},
                       {"code", code ? json::value(*code) : json::value(nullptr)}};
    return json::serialize(json::object{{"error", error}});
}

std::string completion(const std::string& model, const json::value& content,
                       const json::value& refusal, const std::string& finishReason) {
    json::object message{{"role", "assistant"}, {"content", content}, {"refusal", refusal}};
    json::object choice{
        {"index", 0}, {"message", message}, {"logprobs", nullptr}, {"finish_reason", finishReason}};
    return json::serialize(json::object{
        {"id", "chatcmpl-fake"},
        {"object", "chat.completion"},
        {"created", 1700000000},
        {"model", model},
        {"choices", json::array{choice}},
        {"usage", {{"prompt_tokens", 100}, {"completion_tokens", 20}, {"total_tokens", 120}}},
    });
}

// Null both for a missing key and for a value that is not a string. The pointer goes into the
// object, so it lasts no longer than that object does.
const json::string* stringAt(const json::object& o, std::string_view key) {
    auto* v = o.if_contains(key);
    return v && v->is_string() ? &v->get_string() : nullptr;
}

} // namespace

FakeChatCompletions::FakeChatCompletions(std::string prefix) : prefix_(std::move(prefix)) {
    // The pattern matches every path, so a request to a wrong one still reaches serve, where it is
    // recorded and gets refusal's 404. GET is routed for the same reason, since refusal accepts
    // nothing but POST. Both handlers are registered before the server starts.
    server_.server().Post(
        R"(.*)", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
    server_.server().Get(
        R"(.*)", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
    server_.start();
}

// Leaving out the delay sets it back to zero. A request that has already copied its settings in
// serve keeps the old ones.
void FakeChatCompletions::behave(Behaviour behaviour, std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    behaviour_ = behaviour;
    delay_ = delay;
}

// Key and model change under one lock, so no request is checked against the new key with the old
// model.
void FakeChatCompletions::expect(std::optional<std::string> key, std::string model) {
    std::lock_guard lock(mutex_);
    key_ = std::move(key);
    model_ = std::move(model);
}

void FakeChatCompletions::setMarker(std::string marker) {
    std::lock_guard lock(mutex_);
    marker_ = std::move(marker);
}

// A copy, in the order the requests were recorded. That can differ from the order of their `at`
// times, which serve takes before it waits for the lock.
std::vector<FakeChatCompletions::Request> FakeChatCompletions::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::pair<std::string, std::string>>
FakeChatCompletions::listedPosts(const std::string& prompt) {
    std::vector<std::pair<std::string, std::string>> out;
    // The last marker counts, so an earlier "Posts:" in the instructions does no harm. The marker
    // is 7 characters long with its newline, hence at + 7 below. The array must end the prompt:
    // other text after it makes the parse fail and the list come back empty.
    auto at = prompt.rfind("Posts:\n");
    if (at == std::string::npos) return out;
    boost::system::error_code ec;
    auto list = json::parse(prompt.substr(at + 7), ec);
    if (ec || !list.is_array()) return out;
    for (const auto& post : list.as_array()) {
        if (!post.is_object()) continue;
        auto* id = stringAt(post.as_object(), "id");
        auto* text = stringAt(post.as_object(), "text");
        if (id && text) out.emplace_back(std::string(*id), std::string(*text));
    }
    return out;
}

// The caller must hold mutex_, as key_, model_ and behaviour_ are read here. The first failed
// check decides the answer: a body that is not JSON arrives as an empty object, so with the right
// path and key it is refused with 404 for its missing model.
std::optional<std::pair<int, std::string>>
FakeChatCompletions::refusal(const httplib::Request& req, const json::object& body) const {
    if (req.method != "POST" || req.path != prefix_ + "/chat/completions")
        return std::pair{404, errorBody("Unknown request URL: " + req.method + " " + req.path,
                                        "invalid_request_error", std::nullopt,
                                        std::string("unknown_url"))};
    const std::string authorization = req.get_header_value("Authorization");
    // With a key "k" the header must be exactly "Bearer k"; with no key set, any non-empty header
    // is refused.
    if (key_ ? authorization != "Bearer " + *key_ : !authorization.empty())
        return std::pair{401, errorBody("Incorrect API key provided.", "invalid_request_error",
                                        std::nullopt, std::string("invalid_api_key"))};
    auto* model = stringAt(body, "model");
    if (!model || *model != model_)
        return std::pair{404, errorBody("The model does not exist.", "invalid_request_error",
                                        std::string("model"), std::string("model_not_found"))};
    auto* messages = body.if_contains("messages");
    bool shaped = messages && messages->is_array() && messages->as_array().size() == 2;
    if (shaped) {
        const auto& list = messages->as_array();
        for (std::size_t i = 0; i < 2 && shaped; ++i) {
            shaped = list[i].is_object() && stringAt(list[i].as_object(), "content") &&
                     stringAt(list[i].as_object(), "role") &&
                     *stringAt(list[i].as_object(), "role") == (i == 0 ? "system" : "user");
        }
    }
    if (!shaped)
        return std::pair{400, errorBody("messages must be a system and a user message.",
                                        "invalid_request_error", std::string("messages"))};
    // A missing temperature is refused too; both 0 and 0.0 pass.
    auto* temperature = body.if_contains("temperature");
    if (!temperature || !temperature->is_number() || temperature->to_number<double>() != 0)
        return std::pair{400, errorBody("temperature must be 0 here.", "invalid_request_error",
                                        std::string("temperature"))};
    // Leaving response_format out is accepted, but an explicit null is not: it is no object, so no
    // type is found and the answer is 400.
    if (auto* format = body.if_contains("response_format")) {
        const json::object* f = format->if_object();
        const json::string* type = f ? stringAt(*f, "type") : nullptr;
        bool valid = type && (*type == "json_object" || *type == "json_schema");
        if (valid && *type == "json_schema") {
            auto* schema = f->if_contains("json_schema");
            valid = schema && schema->is_object() && stringAt(schema->as_object(), "name") &&
                    schema->as_object().contains("schema") &&
                    schema->as_object().at("schema").is_object();
            // Looked up after the shape checks, because schema may be null or no object until
            // valid says otherwise. strict must be present and true.
            auto* strict = valid ? schema->as_object().if_contains("strict") : nullptr;
            valid = valid && strict && strict->is_bool() && strict->as_bool();
        }
        if (!valid)
            return std::pair{400, errorBody("Invalid response_format.", "invalid_request_error",
                                            std::string("response_format"))};
        // Comes after the shape check, so a malformed format gets the "Invalid" error under these
        // behaviours as well, and type is known to be non-null here.
        if (behaviour_ == Behaviour::refuseAnyFormat ||
            (behaviour_ == Behaviour::refuseSchema && *type == "json_schema"))
            return std::pair{
                400, errorBody("Invalid parameter: 'response_format' of type '" +
                                   std::string(*type) + "' is not supported with this model.",
                               "invalid_request_error", std::string("response_format"))};
    }
    return std::nullopt;
}

void FakeChatCompletions::serve(const httplib::Request& req, httplib::Response& res) {
    const int now = ++atOnce_;
    // Raises the maximum without a lock. With now 3 and most 2 it stores 3; if another thread
    // stored 4 first, the failed exchange loads 4 into most and the loop ends.
    for (int most = mostAtOnce_.load();
         now > most && !mostAtOnce_.compare_exchange_weak(most, now);)
        ;
    // Lowers the count on every way out of serve, early returns included.
    struct Leave {
        std::atomic<int>& count;
        ~Leave() { --count; }
    } leave{atOnce_};
    if (!keepConnections_) res.set_header("Connection", "close");
    Request seen{req.method,
                 req.path,
                 req.get_header_value("Authorization"),
                 req.body,
                 std::chrono::steady_clock::now(),
                 "",
                 {},
                 0};
    boost::system::error_code ec;
    json::value parsed = json::parse(req.body, ec);
    // Anything but a JSON object becomes an empty one, so the lookups below need no error path and
    // refusal names the problem.
    json::object body = !ec && parsed.is_object() ? parsed.as_object() : json::object{};
    if (auto* format = body.if_contains("response_format"); format && format->is_object())
        if (auto* type = stringAt(format->as_object(), "type")) seen.responseFormat = *type;
    // If several user messages are sent, the last one's content is kept.
    std::string prompt;
    if (auto* messages = body.if_contains("messages"); messages && messages->is_array())
        for (const auto& m : messages->as_array())
            if (m.is_object())
                if (auto* content = stringAt(m.as_object(), "content");
                    content && stringAt(m.as_object(), "role") &&
                    *stringAt(m.as_object(), "role") == "user")
                    prompt = *content;
    const auto posts = listedPosts(prompt);
    for (const auto& post : posts) seen.postIds.push_back(post.first);

    std::unique_lock lock(mutex_);
    const Behaviour behaviour = behaviour_;
    const auto delay = delay_;
    const std::string marker = marker_;
    const std::string model = model_;
    const bool firstRequest = requests_.empty();
    // Records, unlocks, then fills in the response. Callers must return straight after it: the
    // lock is gone, and a second unlock would throw.
    auto answer = [&](int status, std::string text) {
        seen.status = status;
        requests_.push_back(seen);
        lock.unlock();
        res.status = status;
        res.set_content(std::move(text), "application/json");
    };
    // Checked ahead of the behaviours, so a bad request gets its own error even under serverError.
    // It is recorded as well, so a refused first request uses up the 429 of rateLimited.
    if (auto refused = refusal(req, body)) return answer(refused->first, refused->second);
    if (behaviour == Behaviour::rateLimited && firstRequest) {
        res.set_header("Retry-After", "1");
        return answer(429, errorBody("Rate limit reached for requests.", "requests", std::nullopt,
                                     std::string("rate_limit_exceeded")));
    }
    if (behaviour == Behaviour::serverError)
        return answer(500, errorBody("The server had an error while processing your request.",
                                     "server_error"));

    json::array verdicts;
    for (std::size_t i = 0; i < posts.size(); ++i) {
        // With a single post listed, skipLast leaves the verdicts empty, while firstOnly answers
        // it in full.
        const auto& [id, text] = posts[i];
        // The ways a small model answers a list only in part.
        if (behaviour == Behaviour::skipLast && i + 1 == posts.size()) continue;
        if (behaviour == Behaviour::firstOnly && i > 0) continue;
        verdicts.push_back(
            json::object{{"id", behaviour == Behaviour::foreignIds ? id + "0" : id},
                         {"fit", text.find(marker) != std::string::npos ? "yes" : "no"}});
    }
    const std::string lean = json::serialize(json::object{{"verdicts", verdicts}});
    std::string content = lean, finish = "stop";
    json::value refusalWords = nullptr;
    switch (behaviour) {
    case Behaviour::fenced:
        content = "Here are the verdicts:\n```json\n" + lean + "\n```\n";
        break;
    case Behaviour::length:
        // Half of the serialized object lacks its closing brace, so it cannot parse. A prompt with
        // one post gets the whole answer and "stop", so a client that splits its list gets through
        // in the end.
        if (posts.size() > 1) {
            content = lean.substr(0, lean.size() / 2);
            finish = "length";
        }
        break;
    case Behaviour::refusal:
        refusalWords = "I can't help with judging these posts.";
        break;
    case Behaviour::malformed:
        content = "They all look like great people to talk to!";
        break;
    default:
        break;
    }
    // Recorded before the wait below, so a test can see a slow request while it is still pending.
    // The lock is released first, or the delay would hold up every other request and the setters.
    seen.status = 200;
    requests_.push_back(seen);
    lock.unlock();
    if (behaviour == Behaviour::slow && !server_.hold(delay)) {
        res.status = 503;
        return;
    }
    res.status = 200;
    res.set_content(
        completion(model,
                   behaviour == Behaviour::refusal ? json::value(nullptr) : json::value(content),
                   refusalWords, finish),
        "application/json");
}

} // namespace quarry::testing
