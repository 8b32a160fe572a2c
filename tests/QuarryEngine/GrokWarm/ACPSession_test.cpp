/*
 * Drives ACPSession against an in-memory transport, where the test plays the agent by delivering
 * JSON-RPC lines and reading back what the session sent, and at the end against a real agent
 * process. The usual path is start(), which sends initialize and session/new, then prompt(), which
 * sends session/prompt and returns a stream that collect() drains. Request ids come from one
 * counter, so the ids written into delivered answers, such as 3 for the first prompt after a
 * handshake, depend on the number of requests made before. waitForSent() counts replies to the
 * agent as well as requests, so its numbers can run ahead of the ids.
 */
#include <gtest/gtest.h>

#include <thread>

#include "QuarryEngine/Grok/ACPSession.h"
#include "QuarryEngine/Grok/ProcessACPTransport.h"
#include "tests/QuarryEngine/GrokWarm/GrokWarmSupport.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace std::chrono_literals;
using testing::MemoryTransport;
using E = ACPTurnEvent;

// The short request limit lets a test with a silent agent end after 300 ms. Tests that hold a
// request open on purpose raise it to 20 s, so that a time-out can't end the request first.
ACPSession::Options quick(GrokToolApproval permissions = GrokToolApproval::approveAll) {
    ACPSession::Options options;
    options.requestTimeout = 300ms;
    options.turnTimeout = 5s;
    options.permissions = permissions;
    return options;
}

// Every event of a turn and how it ended.
struct Collected {
    std::vector<ACPTurnEvent> events;
    // Empty when the turn ended normally. Otherwise it is the error from the stream's end, or the
    // one collect() makes up when it stops waiting.
    std::optional<ACPError> error;
};
// Takes the stream by value, so a caller with a named stream has to move it in. It returns on the
// first item that isn't an event.
Collected collect(ACPTurnStream stream) {
    Collected c;
    for (;;) {
        // The deadline is computed anew for each item, so 20 s limits the gap between two events
        // and not the whole turn.
        auto item = stream.next(std::chrono::steady_clock::now() + 20s);
        if (auto* e = std::get_if<ACPTurnEvent>(&item)) {
            c.events.push_back(*e);
            continue;
        }
        // An item that is neither an event nor an end means the wait ran out. It is turned into an
        // error of its own, so a stuck stream fails the test instead of hanging it.
        if (auto* end = std::get_if<ACPTurnStream::Ended>(&item))
            c.error = end->error;
        else
            c.error = ACPError::requestTimedOut("test deadline");
        return c;
    }
}

// The body has to be a complete JSON object, since the two braces added here close params and the
// message around it. The session id is the first one that MemoryTransport::handshake() gives out.
std::string update(const std::string& body) {
    return R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"sess-1","update":)" +
           body + "}}";
}

TEST(ACPSession, RequestsAndTurnsTakeIdsFromOneCounter) {
    // The responder runs inside send(), so the answers are already in the inbound channel when
    // send() returns and no second thread is needed to play the agent.
    auto transport = std::make_shared<MemoryTransport>(MemoryTransport::answering());
    ACPSession session(transport, quick());
    ASSERT_TRUE(session.start("/tmp/work").ok());
    EXPECT_EQ(session.currentSessionId(), "sess-1");
    auto turn = collect(session.prompt("hello"));
    EXPECT_FALSE(turn.error);
    EXPECT_EQ(turn.events, std::vector<E>{E::answerDelta("ok")});
    ASSERT_TRUE(session.startNewConversation("/tmp/work").ok());
    EXPECT_EQ(session.currentSessionId(), "sess-2");
    // The prompt takes id 3 between the two session/new requests, which shows that requests and
    // turns don't number themselves separately.
    EXPECT_EQ(testing::sentRequests(*transport),
              (std::vector<std::string>{"1 initialize", "2 session/new", "3 session/prompt",
                                        "4 session/new"}));
    EXPECT_TRUE(session.start("/tmp/work").ok()) << "a started session starts once";
    // Still the four lines from above: the repeated start() reported success without sending a
    // thing.
    EXPECT_EQ(transport->sent().size(), 4u);
}

TEST(ACPSession, ASecondStartReturnsAtOnceWhileTheFirstWaits) {
    // Without a responder initialize stays unanswered until the test delivers a line, which keeps
    // the first start() waiting.
    auto transport = std::make_shared<MemoryTransport>();
    ACPSession::Options options = quick();
    options.requestTimeout = 20s;
    ACPSession session(transport, options);
    std::optional<Result<void, ACPError>> first;
    // start() blocks until the agent answers, so it needs its own thread. The result is read only
    // after join(), which orders the write before the read.
    std::thread starter([&] { first.emplace(session.start("/w")); });
    ASSERT_TRUE(transport->waitForSent(1));
    // Success here says only that a start is under way. As the next check shows, there is no
    // session id yet, so a caller can't take this result as proof of a session.
    EXPECT_TRUE(session.start("/w").ok());
    EXPECT_FALSE(session.currentSessionId());
    transport->deliver(R"({"jsonrpc":"2.0","id":1,"result":{}})");
    // session/new goes out only after initialize was answered. Waiting for it makes sure that the
    // answer with id 2 finds a request to belong to.
    ASSERT_TRUE(transport->waitForSent(2));
    transport->deliver(R"({"jsonrpc":"2.0","id":2,"result":{"sessionId":"S"}})");
    starter.join();
    EXPECT_TRUE(first->ok());
    EXPECT_EQ(session.currentSessionId(), "S");
}

TEST(ACPSession, StartFailures) {
    struct Case {
        const char* name;
        MemoryTransport::Responder responder;
        ACPError expected;
        const char* message;
    };
    // Builds a responder that accepts initialize and ends the answer to any other request with the
    // given text. That text continues the message right after the id, so it must begin with a
    // comma and bring the closing brace of the whole message.
    auto answerInitializeOnly = [](const char* newAnswer) {
        return [newAnswer](const boost::json::object& m, MemoryTransport& t) {
            // The id is copied from the request as JSON, so that the answer matches whatever
            // number the session chose.
            const auto id = boost::json::serialize(m.at("id"));
            if (m.at("method") == "initialize")
                t.deliver(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{}})");
            else
                t.deliver(R"({"jsonrpc":"2.0","id":)" + id + newAnswer);
        };
    };
    // The empty responder of the first case leaves initialize unanswered, so start() fails after
    // the 300 ms of quick(). The other two get past initialize and fail on the answer to
    // session/new, once for a result without a sessionId and once for an error object.
    const std::vector<Case> cases = {
        {"silent initialize",
         {},
         ACPError::requestTimedOut("initialize"),
         "ACP request timed out: initialize"},
        {"no session id", answerInitializeOnly(R"(,"result":{"other":1}})"), ACPError::noSession(),
         "ACP session was not established"},
        {"agent error",
         answerInitializeOnly(R"(,"error":{"code":-32000,"message":"Authentication required"}})"),
         ACPError::agentError(-32000, "Authentication required"),
         "ACP agent error -32000: Authentication required"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto transport = std::make_shared<MemoryTransport>(c.responder);
        ACPSession session(transport, quick());
        auto status = session.start("/w");
        ASSERT_FALSE(status.ok());
        // The error is compared both as a value and by its text, so a change to either one shows
        // up.
        EXPECT_EQ(status.error(), c.expected);
        EXPECT_EQ(status.error().description(), c.message);
    }
}

TEST(ACPSession, UpdatesOfATurnBecomeItsEvents) {
    auto transport = std::make_shared<MemoryTransport>(MemoryTransport::handshake());
    ACPSession session(transport, quick());
    ASSERT_TRUE(session.start("/w").ok());
    // Outside a turn: nothing.
    transport->deliver(update(
        R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"lost"}})"));
    // Lines are handled in order: once this request is answered, the update above was seen.
    transport->deliver(R"({"jsonrpc":"2.0","id":50,"method":"x/ping"})");
    // The third line is the reply to x/ping, after initialize and session/new. A reply uses up no
    // id of the session's counter, so the prompt below still gets id 3 although it is the fourth
    // line.
    ASSERT_TRUE(transport->waitForSent(3));
    auto stream = session.prompt("go");
    // The updates must not be delivered before the turn has begun, or they would be dropped like
    // the "lost" one above.
    ASSERT_TRUE(transport->waitForSent(4));
    // Four of these bodies yield no event: the empty text, the tool call without title or status,
    // the plan without text and the command list. A tool_call shows its label and ignores its
    // content, while a tool_call_update with text passes on that text as reasoning in place of its
    // status.
    for (
        const char* body : {
            R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":" Hel"}})",
            R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":""}})",
            R"({"sessionUpdate":"agent_thought_chunk","content":{"type":"text","text":"hmm"}})",
            R"({"sessionUpdate":"tool_call","title":"  Search posts\n","status":" pending ","content":[{"type":"content","content":{"type":"text","text":"unused"}}]})",
            R"({"sessionUpdate":"tool_call","toolCallId":"x"})",
            R"({"sessionUpdate":"tool_call_update","status":"done","content":[{"type":"content","content":{"type":"text","text":"found 2"}}]})",
            R"({"sessionUpdate":"tool_call_update","status":"completed"})",
            R"({"sessionUpdate":"plan","content":{"type":"text","text":"step one"}})",
            R"({"sessionUpdate":"plan","entries":[]})",
            R"({"sessionUpdate":"available_commands_update","availableCommands":[]})",
        })
        transport->deliver(update(body));
    // The same kind of update under the x.ai method name, and without a sessionId, counts for the
    // running turn too.
    transport->deliver(
        R"({"jsonrpc":"2.0","method":"x.ai/session/update","params":{"update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"lo "}}}})");
    // Neither a line that isn't JSON nor an answer to an id that was not asked for may end or
    // disturb the turn.
    transport->deliver("not json");
    transport->deliver(R"({"jsonrpc":"2.0","id":99,"result":{}})");
    // Id 3 belongs to the prompt, so this error ends the turn. The events that came before it are
    // still handed out.
    transport->deliver(
        R"({"jsonrpc":"2.0","id":3,"error":{"code":-32603,"message":"Internal error"}})");
    auto turn = collect(std::move(stream));
    // Answer and reasoning pieces keep their spaces, because they are parts of a running text: "
    // Hel" and "lo " arrive unchanged. Only the parts of a tool label are trimmed.
    EXPECT_EQ(turn.events,
              (std::vector<E>{E::answerDelta(" Hel"), E::reasoningDelta("hmm"),
                              E::toolActivity("Search posts \u00B7 pending"),
                              E::reasoningDelta("found 2"), E::toolActivity("completed"),
                              E::reasoningDelta("step one"), E::answerDelta("lo ")}));
    ASSERT_TRUE(turn.error);
    EXPECT_EQ(turn.error->description(), "ACP agent error -32603: Internal error");
    // An agent error leaves the session usable.
    auto again = session.prompt("again");
    // The fifth line is the second prompt, after the handshake, the ping reply and the first
    // prompt. Its id is 4, because the ping reply took none.
    ASSERT_TRUE(transport->waitForSent(5));
    transport->deliver(R"({"jsonrpc":"2.0","id":4,"result":{}})");
    EXPECT_FALSE(collect(std::move(again)).error);
}

TEST(ACPSession, ToolLabels) {
    struct Case {
        std::optional<std::string> title, status;
        std::string label;
    };
    const std::vector<Case> cases = {
        {" Read file\t", "\u2028 done ", "Read file \u00B7 done"},
        {"Read", std::nullopt, "Read"},
        {std::nullopt, "pending", "pending"},
        {"  ", "\n", ""},
        {std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ACPSession::toolLabel(c.title, c.status), c.label);
}

TEST(ACPSession, AgentRequestsAreAnswered) {
    // The order is chosen so that position can't explain the result: the rejecting option comes
    // first and allow_always stands before allow_once, yet an approval has to pick "once".
    const std::string offered =
        R"([{"optionId":"no","name":"No","kind":"reject_once"},{"optionId":"always","name":"A","kind":"allow_always"},{"optionId":"once","name":"O","kind":"allow_once"}])";
    // Offers no way to reject, so a refusal has no option to select and must be answered as
    // cancelled.
    const std::string allowOnly = R"([{"optionId":"always","name":"A","kind":"allow_always"}])";
    struct Case {
        GrokToolApproval policy;
        std::string request;
        std::string reply;
    };
    // The toolCall argument is spliced in behind toolCallId, so it must be empty or start with a
    // comma, as in ofKind().
    auto permission = [](const std::string& options, const std::string& toolCall = "") {
        return R"({"jsonrpc":"2.0","id":7,"method":"session/request_permission","params":{"sessionId":"s","toolCall":{"toolCallId":"c")" +
               toolCall + R"(},"options":)" + options + "}}";
    };
    auto ofKind = [&](const char* kind) {
        return permission(offered, std::string(R"(,"kind":")") + kind + "\"");
    };
    // Ends in a newline because the reply is compared byte for byte with the sent line, terminator
    // included.
    auto selected = [](const char* id) {
        return std::string(
                   R"({"jsonrpc":"2.0","id":7,"result":{"outcome":{"outcome":"selected","optionId":")") +
               id + "\"}}}\n";
    };
    // An approval with an empty option list still answers "allow-once". Under approveLookups the
    // kind is compared exactly and has to be a known lookup: "Search" with a capital, "other" and
    // a call without a kind are all refused. The last case is no permission request, and gets an
    // empty result even under approveAll.
    const std::vector<Case> cases = {
        {GrokToolApproval::approveAll, permission(offered), selected("once")},
        {GrokToolApproval::approveAll, permission("[]"), selected("allow-once")},
        {GrokToolApproval::refuseAll, permission(offered), selected("no")},
        {GrokToolApproval::refuseAll, permission(allowOnly), ACP::permissionCancelled(7)},
        {GrokToolApproval::refuseAll, permission("[]"), ACP::permissionCancelled(7)},
        // A search turn's agent may look things up, never act.
        {GrokToolApproval::approveLookups, ofKind("search"), selected("once")},
        {GrokToolApproval::approveLookups, ofKind("fetch"), selected("once")},
        {GrokToolApproval::approveLookups, ofKind("read"), selected("once")},
        {GrokToolApproval::approveLookups, ofKind("think"), selected("once")},
        {GrokToolApproval::approveLookups, ofKind("edit"), selected("no")},
        {GrokToolApproval::approveLookups, ofKind("delete"), selected("no")},
        {GrokToolApproval::approveLookups, ofKind("move"), selected("no")},
        {GrokToolApproval::approveLookups, ofKind("execute"), selected("no")},
        {GrokToolApproval::approveLookups, ofKind("other"), selected("no")},
        {GrokToolApproval::approveLookups, ofKind("Search"), selected("no")},
        {GrokToolApproval::approveLookups, permission(offered), selected("no")},
        {GrokToolApproval::approveLookups, permission(allowOnly, R"(,"kind":"execute")"),
         ACP::permissionCancelled(7)},
        {GrokToolApproval::approveAll, ofKind("execute"), selected("once")},
        {GrokToolApproval::refuseAll, ofKind("read"), selected("no")},
        {GrokToolApproval::approveAll,
         R"({"jsonrpc":"2.0","id":7,"method":"fs/read_text_file","params":{"path":"/etc/passwd"}})",
         "{\"jsonrpc\":\"2.0\",\"id\":7,\"result\":{}}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        auto transport = std::make_shared<MemoryTransport>(MemoryTransport::handshake());
        // A fresh session for each case keeps the reply at the same place, the third line after
        // initialize and session/new.
        ACPSession session(transport, quick(c.policy));
        ASSERT_TRUE(session.start("/w").ok());
        // Answered whether or not a turn is active.
        transport->deliver(c.request);
        ASSERT_TRUE(transport->waitForSent(3));
        EXPECT_EQ(transport->sent().at(2), c.reply);
    }
}

TEST(ACPSession, ASecondTurnIsRefusedWhileOneRuns) {
    auto transport = std::make_shared<MemoryTransport>(MemoryTransport::handshake());
    ACPSession session(transport, quick());
    ASSERT_TRUE(session.start("/w").ok());
    // handshake() leaves prompts unanswered, so this turn stays open until the test delivers its
    // end.
    auto first = session.prompt("one");
    // The refusal arrives through the stream of the second prompt. The first turn must not notice
    // it: it keeps id 3 and still receives its piece and its end.
    auto second = collect(session.prompt("two"));
    ASSERT_TRUE(second.error);
    EXPECT_EQ(second.error->description(), "ACP worker already has a turn in flight");
    transport->deliver(update(
        R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"still"}})"));
    transport->deliver(R"({"jsonrpc":"2.0","id":3,"result":{}})");
    auto turn = collect(std::move(first));
    EXPECT_EQ(turn.events, std::vector<E>{E::answerDelta("still")});
    EXPECT_FALSE(turn.error);
}

TEST(ACPSession, ATurnWithoutASessionFails) {
    auto transport = std::make_shared<MemoryTransport>();
    ACPSession session(transport, quick());
    // start() was not called, so the turn ends with an error and no line reaches the agent.
    auto turn = collect(session.prompt("x"));
    EXPECT_EQ(turn.error, ACPError::noSession());
    EXPECT_TRUE(transport->sent().empty());
}

TEST(ACPSession, ATurnThatOutlivesItsLimitTimesOut) {
    auto transport = std::make_shared<MemoryTransport>(MemoryTransport::handshake());
    ACPSession::Options options = quick();
    // Must stay far below the 20 s of collect(), or the error would be the test's own deadline and
    // not that of the session.
    options.turnTimeout = 300ms;
    ACPSession session(transport, options);
    ASSERT_TRUE(session.start("/w").ok());
    auto turn = collect(session.prompt("hang"));
    ASSERT_TRUE(turn.error);
    EXPECT_EQ(turn.error->description(), "ACP request timed out: session/prompt");
    // The time-out marks the worker as condemned, yet the session object still takes another
    // prompt, as shown below.
    EXPECT_TRUE(turn.error->condemnsWorker());
    // Its late answer is dropped; the next turn takes the next id.
    transport->deliver(R"({"jsonrpc":"2.0","id":3,"result":{}})");
    auto next = session.prompt("next");
    ASSERT_TRUE(transport->waitForSent(4));
    EXPECT_EQ(testing::sentRequests(*transport).back(), "4 session/prompt");
}

TEST(ACPSession, AnAgentThatGoesAwayFailsEverythingThenAndLater) {
    auto transport = std::make_shared<MemoryTransport>(MemoryTransport::handshake());
    ACPSession::Options options = quick();
    // Both limits are long, so that an error seen here can come only from the lost connection and
    // not from a time-out.
    options.requestTimeout = 20s;
    options.turnTimeout = 20s;
    ACPSession session(transport, options);
    ASSERT_TRUE(session.start("/w").ok());
    auto turn = session.prompt("one");
    std::optional<Result<void, ACPError>> fresh;
    ASSERT_TRUE(transport->waitForSent(3));
    // Closes the inbound channel, which is how the session learns that the agent has gone. The
    // wait before it makes sure the prompt was already under way.
    transport->hangUp();
    auto ended = collect(std::move(turn));
    EXPECT_EQ(ended.error, ACPError::disconnected());
    EXPECT_TRUE(session.isDisconnected());
    // Later work fails at once instead of waiting for a time-out on a dead pipe.
    const auto sentBefore = transport->sent().size();
    auto late = session.startNewConversation("/w");
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error(), ACPError::disconnected());
    EXPECT_EQ(collect(session.prompt("two")).error, ACPError::disconnected());
    // Neither of the two later calls may write a line to the agent that has gone.
    EXPECT_EQ(transport->sent().size(), sentBefore);
    // The failed new conversation leaves the old session id in place, so an id alone doesn't show
    // that the agent is still there.
    EXPECT_EQ(session.currentSessionId(), "sess-1");
}

TEST(ACPSession, ARequestWaitingWhenTheAgentGoesAwayFails) {
    auto transport = std::make_shared<MemoryTransport>();
    ACPSession::Options options = quick();
    options.requestTimeout = 20s;
    ACPSession session(transport, options);
    std::optional<Result<void, ACPError>> status;
    std::thread starter([&] { status.emplace(session.start("/w")); });
    ASSERT_TRUE(transport->waitForSent(1));
    // Must wake the request that blocks in the other thread. Otherwise join() would last until the
    // 20 s limit and the error would be a time-out.
    session.shutdown();
    starter.join();
    ASSERT_FALSE(status->ok());
    EXPECT_EQ(status->error().description(), "ACP worker disconnected");
}

// The SDK's own agent on the other end of a real agent process.
TEST(ACPSessionWithSDKPeer, HandshakeTurnAndNewConversation) {
    testing::TemporaryHome home;
    ProcessACPTransport::Options options;
    // Writes a small shell script that replaces itself with node running the peer, so the pid of
    // the transport is that of the agent.
    options.command = testing::writePeerCommand(home.base() / "bin");
    options.model = "grok-test";
    options.cwd = home.base().string();
    const auto log = home.base() / "peer.log";
    options.environment = home.programEnvironment();
    options.extraEnv = {{"ACP_PEER_SCENARIO", "turn"}, {"ACP_PEER_LOG", log.string()}};
    auto started = ProcessACPTransport::start(options);
    ASSERT_TRUE(started.ok());
    auto transport = started.value();
    ACPSession::Options sessionOptions;
    sessionOptions.requestTimeout = 20s;
    sessionOptions.turnTimeout = 20s;
    {
        // The block destroys the session before the wait for the process. The transport is shared
        // and lives on for the checks after it.
        ACPSession session(transport, sessionOptions);
        ASSERT_TRUE(session.start(home.base().string()).ok());
        EXPECT_EQ(session.currentSessionId(), "peer-session-1");
        // The accent, the quotes and the newline have to survive JSON escaping in both directions.
        // The peer echoes them in two pieces, split after the first quote.
        auto turn = collect(session.prompt("caf\u00e9 \"leads\"\n"));
        // gtest evaluates the streamed text only when the check fails, so the error is
        // dereferenced only if there is one.
        EXPECT_FALSE(turn.error) << turn.error->description();
        EXPECT_EQ(
            turn.events,
            (std::vector<E>{
                E::answerDelta("echo: "), E::answerDelta("caf\u00e9 \""),
                E::reasoningDelta("thinking; "), E::toolActivity("Search posts \u00B7 pending"),
                E::reasoningDelta("found 2; "), E::toolActivity("Search posts \u00B7 completed"),
                E::answerDelta("leads\"\n"), E::reasoningDelta("permission=allow-once-1")}));
        ASSERT_TRUE(session.startNewConversation(home.base().string()).ok());
        EXPECT_EQ(session.currentSessionId(), "peer-session-2");
        transport->terminate();
    }
    ASSERT_TRUE(transport->waitUntilEnded(10s));
    // A process that ended but was not reaped would still be found by kill(pid, 0), so this checks
    // the reaping as well.
    EXPECT_TRUE(testing::processGone(transport->pid()));

    std::vector<std::string> requests;
    // Reads back what the agent itself received. Entries whose method is null are skipped, since
    // they are no requests.
    for (const auto& e : testing::peerEvents(log, "in"))
        if (!e.at("method").is_null())
            requests.push_back(std::to_string(e.at("id").as_int64()) + " " +
                               std::string(e.at("method").as_string()));
    EXPECT_EQ(requests, (std::vector<std::string>{"1 initialize", "2 session/new",
                                                  "3 session/prompt", "4 session/new"}));
    EXPECT_TRUE(testing::peerEvents(log, "checks").empty());
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
