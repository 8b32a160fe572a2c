/*
 * Runs quarryctl as a child process against loopback fakes for the judge, mail and webhook, with
 * the proxy variables naming a logging proxy, and reads from the fakes' records which road a
 * request took and whether it carried the key. The fixture builds a fresh environment for each
 * run, while settings and the saved key live on in the temporary home. Order therefore matters:
 * the judge's address is set before the key is saved, because the key belongs to the host
 * configured at that moment. The proxy's log also grows through a test, so its emptiness is
 * checked before a run that should use it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/json.hpp>

#include "tests/cli/CLIProcess.h"
#include "tests/fakes/fake-smtp/FakeSmtpServer.h"
#include "tests/support/FakeChatCompletions.h"
#include "tests/support/LoggingProxy.h"
#include "tests/support/RecordingHttpService.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

constexpr const char* judgeKey = "sk-Proxy-Check-Key-0123456789";
constexpr const char* model = "judge-model";

class ProxyRoads : public ::testing::Test {
protected:
    // quarryctl in this home with every proxy variable naming the logging proxy.
    CLIRun quarryctl(const std::vector<std::string>& words,
                     const QuarryEnvironment::Variables& extra = {}) const {
        // The caller's variables go in first and emplace never replaces an existing name, so a
        // value in `extra` wins over the defaults below.
        QuarryEnvironment::Variables variables = extra;
        for (const char* name :
             {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"})
            variables.emplace(name, proxy.url());
        // Both spellings are empty, so no exemption list names loopback: a direct connection is
        // quarryctl's own decision.
        variables.emplace("no_proxy", "");
        variables.emplace("NO_PROXY", "");
        variables.emplace("QUARRY_SMTP_CA_FILE", smtp.authorityFile().string());
        return runQuarryctl(home.programEnvironment(variables), words);
    }
    CLIRun setJudge(const std::string& baseURL) const {
        return quarryctl(
            {"judge", "backend", "set", "openai", "--base-url", baseURL, "--model", model});
    }
    CLIRun saveKey(const QuarryEnvironment::Variables& extra = {}) const {
        auto variables = extra;
        // The key travels in the environment and not among the command's words.
        variables.emplace("QUARRY_LLM_API_KEY", judgeKey);
        return quarryctl({"credentials", "llm", "set"}, variables);
    }

    // `home` must stay above `smtp`, whose initializer calls home.base(); members are built in
    // this order and destroyed in reverse.
    TemporaryHome home;
    LoggingProxy proxy;
    FakeSmtpServer smtp{{}, home.base() / "smtp"};
    FakeChatCompletions chat;
};

TEST_F(ProxyRoads, LoopbackJudgeMailAndWebhookGoDirectWhileOtherHostsUseTheProxy) {
    chat.expect(std::string(judgeKey), model);
    ASSERT_EQ(setJudge(chat.baseURL()).status, 0);
    auto run = saveKey();
    ASSERT_EQ(run.status, 0) << run.err;
    run = quarryctl({"judge", "test", "--json"});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    ASSERT_FALSE(chat.requests().empty());
    EXPECT_EQ(chat.requests().back().authorization, std::string("Bearer ") + judgeKey);

    ASSERT_EQ(quarryctl({"email", "smtp", "set", "--host", "127.0.0.1", "--port",
                         std::to_string(smtp.port()), "--username", "mailer", "--from",
                         "quarry@example.com", "--to", "me@example.org"},
                        {{"QUARRY_SMTP_PASSWORD", "s3cret-mail-pass"}})
                  .status,
              0);
    run = quarryctl({"email", "test"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The wait comes before at(0), which would throw if the fake had not recorded the session yet.
    ASSERT_TRUE(smtp.waitForSessions(1));
    EXPECT_EQ(smtp.sessions().at(0).password, "s3cret-mail-pass");

    RecordingHttpService receiver;
    receiver.setDefault("/hook", ScriptedReply{200, "ok", "text/plain"});
    const std::string hook = "http://localhost:" + std::to_string(receiver.port()) + "/hook";
    ASSERT_EQ(quarryctl({"webhook", "set", hook}).status, 0);
    run = quarryctl({"webhook", "test"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(receiver.requestCount(), 1u);

    // The message is built only when the check fails, so front() is never called on an empty list.
    EXPECT_TRUE(proxy.requestLines().empty()) << proxy.requestLines().front();

    // A host that only the proxy could reach is asked for through it.
    ASSERT_EQ(setJudge("https://judge.quarry-proxy-check.invalid/v1").status, 0);
    // The reserved .invalid ending never resolves, so the run must fail; the proof is the proxy's
    // log, where https without a port becomes :443.
    run = quarryctl({"judge", "test"});
    EXPECT_EQ(run.status, 1);
    const auto lines = proxy.requestLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "CONNECT judge.quarry-proxy-check.invalid:443 HTTP/1.1");
}

TEST_F(ProxyRoads, TheSavedKeyGoesOnlyToTheHostItWasSavedFor) {
    ASSERT_EQ(setJudge(chat.baseURL()).status, 0);
    ASSERT_EQ(saveKey().status, 0);
    const std::string port = chat.baseURL().substr(chat.baseURL().rfind(':'));
    const std::string otherHost = "http://localhost" + port;
    const auto status = [&](const QuarryEnvironment::Variables& extra) {
        const auto run = quarryctl({"judge", "backend", "--json"}, extra);
        EXPECT_EQ(run.status, 0) << run.err;
        return boost::json::parse(run.out).as_object();
    };

    auto shown = status({});
    EXPECT_EQ(shown.at("hasKey"), true);
    EXPECT_FALSE(shown.contains("keyWithheld"));
    EXPECT_EQ(shown.at("timeoutSeconds"), 120);

    // The same server under another name, through the variable and through the setting: the
    // key stays home until it is saved for that host.
    const QuarryEnvironment::Variables moved{{"QUARRY_LLM_BASE_URL", otherHost}};
    // The variable overrides the stored address for this run alone; the setting and the saved key
    // stay as they were.
    shown = status(moved);
    EXPECT_EQ(shown.at("hasKey"), false);
    EXPECT_EQ(shown.at("keyWithheld"), true);
    EXPECT_EQ(shown.at("keyHost"), "127.0.0.1");
    auto run = quarryctl({"judge", "backend"}, moved);
    EXPECT_NE(run.out.find("the key saved for 127.0.0.1 is not sent to this host"),
              std::string::npos)
        << run.out;
    (void)quarryctl({"judge", "test"}, moved);
    ASSERT_FALSE(chat.requests().empty());
    // The request did reach the server under its other name, but without a key; the run's own exit
    // status plays no part.
    EXPECT_EQ(chat.requests().back().authorization, "");

    ASSERT_EQ(setJudge(otherHost).status, 0);
    // Now the stored setting itself has moved, and changing it does not carry the key along.
    EXPECT_EQ(status({}).at("keyWithheld"), true);
    (void)quarryctl({"judge", "test"});
    EXPECT_EQ(chat.requests().back().authorization, "");

    // Saving again ties the key to localhost, the host now configured, which ends the withholding.
    ASSERT_EQ(saveKey().status, 0);
    shown = status({});
    EXPECT_EQ(shown.at("hasKey"), true);
    EXPECT_FALSE(shown.contains("keyWithheld"));
    chat.expect(std::string(judgeKey), model);
    run = quarryctl({"judge", "test"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(chat.requests().back().authorization, std::string("Bearer ") + judgeKey);
    EXPECT_TRUE(proxy.requestLines().empty());
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
