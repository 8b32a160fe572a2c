// The maker's judge, reply and e-mail services on 127.0.0.1, for scripts that drive the real
// program. The judge judges each post by a marker in its text ("looking for" is a fit); the reply
// service answers every prompt with one JSON text that carries both monitor operators and a reply
// draft, so operator composing and reply drafting each find the keys they read; the e-mail service
// accepts every request under email/ and keeps its path and body.
//
// Usage: fake-services <urls file> <summary file>
// Writes "judge <base URL>", "reply <endpoint>" and "email <endpoint>" lines to the urls file once
// all serve, serves until SIGTERM or SIGINT, then writes what it was sent to the summary file as
// one JSON object.
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "tests/support/FakeJudgeService.h"
#include "tests/support/LoopbackServer.h"

namespace {

constexpr const char* replyPath = "/v1/reply";

std::string replyAnswer() {
    return boost::json::serialize(boost::json::object{
        {"operators", "designer (founders OR hiring) -is:retweet"},
        {"move", "reply"},
        {"recommendedMove", "reply"},
        {"moveReason", "They asked for a designer in public."},
        {"angle", "helpful"},
        {"text", "Happy to share how we found ours: portfolio first, then a paid trial week."},
    });
}

bool writeFileAtomically(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".partial";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
        if (!out.flush()) return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fake-services <urls file> <summary file>\n");
        return 2;
    }
    // Every thread the servers start inherits the mask, so only sigwait sees the signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    quarry::testing::FakeJudgeService judge;
    judge.useModel("looking for");

    std::mutex mutex;
    boost::json::array replyRequests;
    quarry::testing::LoopbackServer reply;
    reply.server().Post(replyPath, [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(mutex);
            boost::system::error_code ec;
            auto body = boost::json::parse(req.body, ec);
            replyRequests.push_back(boost::json::object{
                {"authorization", req.get_header_value("Authorization")},
                {"prompt", !ec && body.is_object() && body.as_object().contains("prompt")
                               ? body.as_object().at("prompt")
                               : boost::json::value(nullptr)}});
        }
        res.set_content(boost::json::serialize(boost::json::object{{"answer", replyAnswer()}}),
                        "application/json");
    });
    reply.start();

    boost::json::array emailRequests;
    quarry::testing::LoopbackServer email;
    email.server().Post(R"(/email/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(mutex);
            boost::system::error_code ec;
            auto body = boost::json::parse(req.body, ec);
            emailRequests.push_back(boost::json::object{
                {"path", req.path}, {"body", ec ? boost::json::value(nullptr) : body}});
        }
        res.set_content("{}", "application/json");
    });
    email.start();

    if (!writeFileAtomically(argv[1], "judge " + judge.baseURL() + "\nreply " + reply.baseURL() +
                                          replyPath + "\nemail " + email.baseURL() + "/\n")) {
        std::fprintf(stderr, "fake-services: cannot write %s\n", argv[1]);
        return 1;
    }

    int signal = 0;
    sigwait(&stopSignals, &signal);
    email.stop();
    reply.stop();
    judge.stop();

    boost::json::array judgeRequests;
    for (const auto& request : judge.requests())
        judgeRequests.push_back(
            boost::json::object{{"method", request.method},
                                {"target", request.target},
                                {"authorization", request.header("authorization").value_or("")}});
    std::lock_guard lock(mutex);
    const boost::json::object summary{
        {"judge", judgeRequests}, {"reply", replyRequests}, {"email", emailRequests}};
    return writeFileAtomically(argv[2], boost::json::serialize(summary) + "\n") ? 0 : 1;
}
