#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "QuarryEngine/Platform/ServiceURL.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/FakeChatCompletions.h"
#include "tests/support/FakeGrok.h"
#include "tests/support/FakeJudgeService.h"
#include "tests/support/FreshPosts.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

const std::string secret = "Pa55-in-the-address";

// The files below `folder` whose bytes hold `text`, as paths relative to it.
std::vector<std::string> filesHolding(const fs::path& folder, const std::string& text) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        if (bytes.find(text) != std::string::npos)
            out.push_back(fs::relative(entry.path(), folder).string());
    }
    return out;
}

TEST(AddressSecrets, AUserNameAndPasswordInAnAddressAreMaskedInText) {
    struct Case {
        std::string text, masked;
    };
    const std::vector<Case> cases = {
        {"http://ju:s3cret@127.0.0.1:8080/v1", "http://\u2026@127.0.0.1:8080/v1"},
        {"https://token@example.org", "https://\u2026@example.org"},
        {"Judging through http://a:b@h/v1 failed: see https://c:d@i/x?u=e@f",
         "Judging through http://\u2026@h/v1 failed: see https://\u2026@i/x?u=e@f"},
        // No user name: the address, a query's "@" and a mail address stay as they are.
        {"https://example.org/hooks?to=me@example.org",
         "https://example.org/hooks?to=me@example.org"},
        {"write to me@example.org", "write to me@example.org"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ServiceURL::userInfoMasked(c.text), c.masked) << c.text;
}

// A judge address with a user name and password in it works as given, and is never shown or
// kept in text: not by `judge backend` or doctor (text, JSON or MCP), not in the error of the
// run it failed, in the store or its export, and the one file that holds it is the user's alone.
TEST(AddressSecrets, AJudgeAddressKeepsItsPasswordOutOfEveryTextShownOrStored) {
    TemporaryHome home;
    FakeGrok fake(home.base() / "fake");
    FakeGrok::install(home.home() / ".local" / "bin");
    FakeChatCompletions chat;
    chat.behave(FakeChatCompletions::Behaviour::serverError);
    FakeJudgeService service;
    const std::string fit = freshPostId(600);
    const std::string answer =
        R"({"posts":[{"handle":"@alice","accountId":"111","text":"looking for a designer","url":"https://x.com/alice/status/)" +
        fit + R"("}],"sampled":1})";
    const auto base = chat.baseURL();
    const std::string withPassword = "http://ju:" + secret + "@" + base.substr(7);
    const auto env = programEnvironment(
        home, fake,
        {{"ACP_PEER_ANSWERS", boost::json::serialize(boost::json::array{answer.c_str()})},
         {"ACP_PEER_SCENARIO", "turn"},
         {"QUARRY_JUDGE_ENDPOINT", ""},
         {"QUARRY_REPLY_ENDPOINT", ""}});
    const auto step = [&](const QuarryEnvironment& in, const Words& words) {
        const auto run = runQuarryctl(in, words);
        EXPECT_EQ(run.out.find(secret), std::string::npos) << commandLabel(words) << run.out;
        EXPECT_EQ(run.err.find(secret), std::string::npos) << commandLabel(words) << run.err;
        return run;
    };
    ASSERT_EQ(step(env, {"judge", "backend", "set", "openai", "--base-url", withPassword, "--model",
                         "local"})
                  .status,
              0);
    struct stat file {};
    ASSERT_EQ(::stat((home.root() / "Settings" / "judge.json").c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    const auto shown = step(env, {"judge", "backend", "--json"});
    EXPECT_EQ(jtext(boost::json::parse(shown.out).at("baseURL")), "http://\u2026@" + base.substr(7))
        << shown.out;
    ASSERT_EQ(step(env, {"monitor", "create", "--name", "Designers", "--find", "designers"}).status,
              0);
    step(env, {"monitor", "run", "monitor-designers"});
    const auto runs = step(env, {"monitor", "run", "list", "monitor-designers", "--json"});
    EXPECT_NE(runs.out.find("Judging through http:\\/\\/\u2026@"), std::string::npos) << runs.out;
    EXPECT_FALSE(chat.requests().empty()) << "the judge was asked, with the address as given";
    for (const Words& words :
         {Words{"judge", "backend"}, Words{"doctor"}, Words{"doctor", "--json"},
          Words{"version", "--json"}, Words{"context", "--mode", "pack", "--json"},
          Words{"store", "export"}})
        step(env, words);
    // The same address from the environment, for one process.
    const auto fromEnvironment = env.with("QUARRY_LLM_BASE_URL", withPassword);
    step(fromEnvironment, {"judge", "backend", "--json"});
    step(fromEnvironment, {"doctor", "--json"});
    const auto mcp = runQuarryctl(
        env, {"mcp"},
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"doctor","arguments":{}}})"
        "\n");
    EXPECT_EQ(mcp.status, 0);
    EXPECT_NE(mcp.out.find("\"id\":1"), std::string::npos) << mcp.out;
    EXPECT_EQ(mcp.out.find(secret), std::string::npos) << mcp.out;
    EXPECT_EQ(filesHolding(home.root(), secret), std::vector<std::string>{"Settings/judge.json"});
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
