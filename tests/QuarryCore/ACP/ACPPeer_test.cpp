/*
 * Holds one scripted conversation with a Node.js child process to show that the lines ACP builds
 * and the lines a real peer sends fit together. startPeer finds node and the installed SDK and
 * spawns the child, and Peer turns its output bytes into lines. The test then follows the
 * protocol's order, each step needing the one before it: initialize, a new session, a prompt, a
 * prompt that must fail, and a clean exit. What the peer asks during the prompt is answered in the
 * same loop that collects its updates.
 */
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "QuarryCore/ACP/ACP.h"
#include "QuarryCore/Platform/ProcessVariables.h"
#include "QuarryEngine/Platform/Subprocess.h"

// The codec against a real agent: a scripted peer on the official ACP TypeScript SDK
// (tests/fakes/acp-peer), run with this machine's Node.js.
namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace std::chrono_literals;

const std::filesystem::path kPeerDir =
    std::filesystem::path(QUARRY_SOURCE_DIR) / "tests" / "fakes" / "acp-peer";

// Owns the child and the bytes read from it but not yet handed out. Output has to be read through
// readLine alone, since bytes taken elsewhere would be missing from the next line.
class Peer {
public:
    explicit Peer(Subprocess child) : child_(std::move(child)) {}

    void send(const std::string& line) {
        // A fatal gtest assertion needs a void function and leaves only that function, so a failed
        // write is recorded here while the test body goes on to its next read.
        ASSERT_TRUE(child_.writeToStandardInput(line, std::chrono::steady_clock::now() + 10s));
    }

    // The next line the peer writes; empty when it closes its output or goes quiet for 20 s.
    std::optional<std::string> readLine() {
        // Set once per call, so the 20 s cover the whole line: bytes that trickle in without a
        // newline do not extend it.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            // The buffer is searched before polling because one read can bring several lines.
            // After "a\nb\n" arrives, the second call must find "b\n" here, as poll would no
            // longer report it. The newline stays on the returned line.
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl + 1);
                buffer_.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The cast drops fractions of a millisecond, so less than 1 ms left counts as expired.
            // This also keeps a negative timeout away from poll, which would take it as waiting
            // forever.
            if (left <= 0ms) return std::nullopt;
            pollfd p{child_.standardOutput(), POLLIN, 0};
            // A timeout and an interrupted poll both go back to the top, where the deadline
            // decides whether to go on.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[8192];
            const ssize_t n = ::read(child_.standardOutput(), chunk, sizeof chunk);
            // End of output drops a last line that has no newline. A failed read (n below 0) adds
            // nothing and is tried again until the deadline.
            if (n == 0) return std::nullopt;
            if (n > 0) buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    Subprocess& child() { return child_; }

private:
    Subprocess child_;
    std::string buffer_;
};

// Each return without a peer fills in the problem first, and the test prints it when its assertion
// fails.
std::optional<Peer> startPeer(std::string& problem) {
    const char* path = quarry::ProcessVariables::find("PATH");
    auto node = Subprocess::findExecutable("node", path ? path : "/usr/local/bin:/usr/bin:/bin");
    // Some Linux distributions install the program as nodejs, so that name is the second choice.
    if (!node) node = Subprocess::findExecutable("nodejs", path ? path : "/usr/bin:/bin");
    if (!node) {
        problem = "Node.js (node) is not on PATH; it runs the ACP test peer";
        return std::nullopt;
    }
    // Looked for before spawning, so a missing install is reported with the command that cures it
    // and not as a child that ends without answering.
    if (!std::filesystem::exists(kPeerDir / "node_modules" / "@agentclientprotocol" / "sdk")) {
        problem = "The ACP test peer is not installed: " + (kPeerDir / "node_modules").string() +
                  " is missing. Run scripts/install-deps (make test does) to install it.";
        return std::nullopt;
    }
    Subprocess::Options options;
    options.executable = node->string();
    options.arguments = {(kPeerDir / "peer.mjs").string()};
    options.workingDirectory = kPeerDir;
    options.pipeStandardInput = true;
    // The child's errors go straight to the test's own output, which leaves no further pipe that
    // someone would have to drain.
    options.inheritStandardError = true;
    auto spawned = Subprocess::spawn(options);
    if (auto error = spawned.failure()) {
        problem = "could not start node: " + error->message;
        return std::nullopt;
    }
    return Peer(std::move(spawned.value()));
}

TEST(ACPPeer, TheSDKAcceptsEveryLineAndEveryLineItSendsIsRead) {
    std::string problem;
    auto started = startPeer(problem);
    ASSERT_TRUE(started) << problem;
    Peer& peer = *started;

    // Keeps two failures apart: an empty string means no line came, while a line with an empty
    // optional means that parse refused what the peer wrote.
    auto next = [&]() -> std::pair<std::string, std::optional<ACP::Inbound>> {
        auto line = peer.readLine();
        if (!line) return {"", std::nullopt};
        return {*line, ACP::parse(*line)};
    };

    peer.send(ACP::initialize(1));
    auto [initLine, init] = next();
    EXPECT_EQ(init, (ACP::Inbound{ACP::Result{1, std::nullopt}})) << initLine;

    peer.send(ACP::sessionNew(2, "/tmp/quarry work"));
    auto [newLine, created] = next();
    ASSERT_EQ(created, (ACP::Inbound{ACP::Result{2, "peer-session-1"}})) << newLine;

    // Gathers what escaping or line framing could damage: newline, tab, quotes, slash, backslash,
    // two-, three- and four-byte UTF-8, and trailing spaces. The first expected update is this
    // same text, so it must survive both directions.
    const std::string prompt =
        "Find leads:\n\t\"quoted\" a/b\\c caf\u00e9 \U0001F680 {{model}} \u2028end  ";
    peer.send(ACP::sessionPrompt(3, "peer-session-1", prompt));

    std::vector<ACP::SessionUpdate> updates;
    std::vector<std::vector<ACP::PermissionOption>> permissionRequests;
    std::vector<std::string> serverRequests;
    int others = 0;
    bool answered = false;
    // Ends after 100 lines, so a peer that keeps sending without answering the prompt fails the
    // test and does not hang it.
    for (int guard = 0; guard < 100 && !answered; ++guard) {
        auto [line, inbound] = next();
        ASSERT_FALSE(line.empty()) << "the peer stopped before answering the prompt";
        ASSERT_TRUE(inbound) << "a line the SDK sent was not read: " << line;
        if (auto* u = std::get_if<ACP::Update>(&*inbound)) {
            updates.push_back(u->update);
        } else if (auto* p = std::get_if<ACP::PermissionRequest>(&*inbound)) {
            permissionRequests.push_back(p->options);
            // The first request is granted; the later ones come from a turn that must refuse.
            if (permissionRequests.size() == 1)
                peer.send(ACP::permissionResult(p->id, *ACP::chooseAllowOption(p->options)));
            else
                peer.send(ACP::permissionRefusal(p->id, p->options));
        } else if (auto* s = std::get_if<ACP::ServerRequest>(&*inbound)) {
            serverRequests.push_back(s->method);
            peer.send(ACP::emptyResult(s->id));
        } else if (std::holds_alternative<ACP::Other>(*inbound)) {
            ++others;
        } else if (auto* r = std::get_if<ACP::Result>(&*inbound)) {
            EXPECT_EQ(*r, (ACP::Result{3, std::nullopt})) << line;
            answered = true;
        } else {
            ADD_FAILURE() << "unexpected line " << line;
        }
    }
    ASSERT_TRUE(answered);

    using K = ACP::SessionUpdateKind;
    // Order counts, as the rows are compared by index. The row with no values stands for an update
    // whose kind is not recognised, which still has to arrive as an update.
    const std::vector<ACP::SessionUpdate> expected = {
        {K::message, prompt, std::nullopt, std::nullopt},
        {K::thought, "thinking about it", std::nullopt, std::nullopt},
        {K::toolCall, "first second", "Search posts", "pending"},
        {K::toolCallUpdate, "done", std::nullopt, "completed"},
        {K::plan, std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {K::message, "vendor", std::nullopt, std::nullopt},
        {K::message, "peer-checks: ok", std::nullopt, std::nullopt},
    };
    // Must be fatal, because the loop below indexes updates up to the size of expected.
    ASSERT_EQ(updates.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(updates[i].kind, expected[i].kind);
        EXPECT_EQ(updates[i].text, expected[i].text);
        EXPECT_EQ(updates[i].title, expected[i].title);
        EXPECT_EQ(updates[i].status, expected[i].status);
    }
    const std::vector<ACP::PermissionOption> offered = {{"reject-1", "reject_once"},
                                                        {"allow-always-1", "allow_always"},
                                                        {"allow-once-1", "allow_once"}};
    ASSERT_EQ(permissionRequests.size(), 3u);
    EXPECT_EQ(permissionRequests[0], offered);
    // The last request offers the same options without the rejecting one. With nothing to refuse
    // by, permissionRefusal answers it as cancelled.
    EXPECT_EQ(permissionRequests[2],
              (std::vector<ACP::PermissionOption>(offered.begin() + 1, offered.end())));
    EXPECT_EQ(serverRequests, std::vector<std::string>{"fs/write_text_file"});
    EXPECT_EQ(others, 1);

    // A request the agent refuses comes back as a failure with the SDK's code.
    peer.send(ACP::sessionPrompt(4, "no-such-session", "x"));
    auto [failLine, failure] = next();
    ASSERT_TRUE(failure && std::holds_alternative<ACP::Failure>(*failure)) << failLine;
    const auto& f = std::get<ACP::Failure>(*failure);
    EXPECT_EQ(f.id, 4);
    // JSON-RPC's code for invalid params.
    EXPECT_EQ(f.code, -32602);
    EXPECT_FALSE(f.message.empty());

    // Has to come before the wait: the end of its input is what tells the peer to finish.
    peer.child().closeStandardInput();
    auto exit = peer.child().wait(std::chrono::steady_clock::now() + 10s);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->exitCode, 0);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
