/*
 * Checks the ACP line parser and builders as plain functions, with no process and no state shared
 * between tests. Lines go into parse and come out as one of the Inbound records, or as nothing
 * when they cannot be used. Built lines are read back with Boost.JSON and compared as values, so
 * member order does not matter but an extra or missing member does. The permission tests cover
 * which option is picked and the answer that follows from it.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "QuarryCore/ACP/ACP.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace ACP;
// The protocol's answer record, not the shared result type.
using ACP::Result;
using Options = std::vector<PermissionOption>;

// Gives the table's "nothing usable" rows a typed empty optional, as distinct from an Inbound that
// was recognised but has empty fields.
std::optional<Inbound> none() {
    return std::nullopt;
}
// Arguments left out stand for fields that must be absent. An absent kind still expects an Update,
// unlike none(), which expects the line to be refused.
Inbound update(std::optional<SessionUpdateKind> kind, std::optional<std::string> text = {},
               std::optional<std::string> title = {}, std::optional<std::string> status = {}) {
    return Update{{kind, text, title, status}};
}

// The rows fix how a line is classified. With a usable id and a method it is a request from the
// peer, even if the method is session/update. With a usable id and no method, an error object
// makes a Failure and wins over a result, while an error that is no object is ignored:
// "error":"bad" gives nothing alone and a Result beside a result. A method without a usable id is
// an update or Other, by its exact, case-sensitive name. Text that is not one complete, valid
// UTF-8 JSON object gives nothing.
TEST(ACPParse, Table) {
    // Numbers are cut towards zero: id 7.9 reads as 7, code 2.9 as 2 and code -2.9 as -2. Out of
    // range, the two differ. A code of 1e300 is held at the largest 64-bit value, but an id is
    // never clamped: 9223372036854775807 is accepted and one more refuses the line. An error code
    // that is missing or not a number reads as 0, and a message that is not a string as empty.
    const std::pair<std::string, std::optional<Inbound>> cases[] = {
        {"", none()},
        {" \t ", none()},
        {"\u00a0\u2028", none()},
        {"null", none()},
        {"[]", none()},
        {"42", none()},
        {"\"text\"", none()},
        {"{}", none()},
        {"{\"id\":1,", none()},
        {"{\"id\":1} trailing", none()},
        {"{\"id\":3,\"result\":null}", Inbound{Result{3, std::nullopt}}},
        {"  {\"id\":3,\"result\":{\"sessionId\":\"s-1\"}}\r\n", Inbound{Result{3, "s-1"}}},
        {"{\"id\":3,\"result\":{\"sessionId\":7}}", Inbound{Result{3, std::nullopt}}},
        {"{\"id\":3,\"result\":[{\"sessionId\":\"s\"}]}", Inbound{Result{3, std::nullopt}}},
        {"{\"id\":4,\"error\":{\"code\":-32602,\"message\":\"bad\"},\"result\":{}}",
         Inbound{Failure{4, -32602, "bad"}}},
        {"{\"id\":4,\"error\":\"bad\"}", none()},
        {"{\"id\":4,\"error\":\"bad\",\"result\":{}}", Inbound{Result{4, std::nullopt}}},
        {"{\"id\":4,\"error\":{}}", Inbound{Failure{4, 0, ""}}},
        {"{\"id\":4,\"error\":{\"code\":2.9,\"message\":5}}", Inbound{Failure{4, 2, ""}}},
        {"{\"id\":4,\"error\":{\"code\":\"7\"}}", Inbound{Failure{4, 0, ""}}},
        {"{\"id\":4,\"error\":{\"code\":-2.9}}", Inbound{Failure{4, -2, ""}}},
        {"{\"id\":4,\"error\":{\"code\":1e300}}",
         Inbound{Failure{4, std::numeric_limits<std::int64_t>::max(), ""}}},
        {"{\"id\":7.0,\"result\":{}}", Inbound{Result{7, std::nullopt}}},
        {"{\"id\":7.9,\"result\":{}}", Inbound{Result{7, std::nullopt}}},
        {"{\"id\":-1,\"result\":{}}", Inbound{Result{-1, std::nullopt}}},
        {"{\"id\":9223372036854775807,\"result\":{}}",
         Inbound{Result{9223372036854775807, std::nullopt}}},
        // Ids that fit no 64-bit integer answer nothing the client sent.
        {"{\"id\":9223372036854775808,\"result\":{}}", none()},
        {"{\"id\":1e19,\"result\":{}}", none()},
        {"{\"id\":-1e300,\"result\":{}}", none()},
        {"{\"id\":\"7\",\"result\":{}}", none()},
        {"{\"id\":null,\"result\":{}}", none()},
        {"{\"id\":[1],\"error\":{\"code\":1}}", none()},
        {"{\"id\":\"7\",\"method\":\"session/update\"}", update(std::nullopt)},
        {"{\"id\":\"7\",\"method\":\"fs/read_text_file\"}", Inbound{Other{}}},
        {"{\"id\":5,\"method\":\"session/update\",\"params\":{}}",
         Inbound{ServerRequest{5, "session/update"}}},
        {"{\"id\":5,\"method\":\"fs/write_text_file\"}",
         Inbound{ServerRequest{5, "fs/write_text_file"}}},
        {"{\"id\":5,\"method\":7}", none()},
        {"{\"id\":5}", none()},
        {"{\"id\":6,\"method\":\"session/request_permission\"}", Inbound{PermissionRequest{6, {}}}},
        {"{\"id\":6,\"method\":\"session/request_permission\",\"params\":{\"options\":["
         "{\"optionId\":\"a\",\"kind\":\"allow_once\"},{\"kind\":\"reject_once\"},"
         "{\"optionId\":3},{\"optionId\":\"b\",\"kind\":4},{\"optionId\":\"c\"}]}}",
         Inbound{PermissionRequest{6, {{"a", "allow_once"}, {"b", {}}, {"c", {}}}}}},
        {"{\"id\":6,\"method\":\"session/request_permission\",\"params\":{\"options\":["
         "{\"optionId\":\"a\"},7]}}",
         Inbound{PermissionRequest{6, {}}}},
        {"{\"id\":6,\"method\":\"session/request_permission\",\"params\":[]}",
         Inbound{PermissionRequest{6, {}}}},
        // The kind of the tool call asked about decides a search turn's answer.
        {"{\"id\":6,\"method\":\"session/request_permission\",\"params\":{\"toolCall\":"
         "{\"toolCallId\":\"c\",\"kind\":\"execute\"},\"options\":[{\"optionId\":\"a\"}]}}",
         Inbound{PermissionRequest{6, {{"a", {}}}, "execute"}}},
        {"{\"id\":6,\"method\":\"session/request_permission\",\"params\":{\"toolCall\":"
         "{\"kind\":7}}}",
         Inbound{PermissionRequest{6, {}}}},
        {"{\"id\":6,\"method\":\"session/request_permission\",\"params\":{\"toolCall\":"
         "\"search\"}}",
         Inbound{PermissionRequest{6, {}}}},
        {"{\"method\":\"session/update\"}", update(std::nullopt)},
        {"{\"method\":\"session/update\",\"params\":{\"update\":\"x\"}}", update(std::nullopt)},
        {"{\"method\":\"session/update\",\"params\":{\"update\":{\"sessionUpdate\":"
         "\"agent_message_chunk\",\"content\":{\"type\":\"text\",\"text\":\"hi\"}}}}",
         update(SessionUpdateKind::message, "hi")},
        {"{\"method\":\"x.ai/session/update\",\"params\":{\"update\":{\"sessionUpdate\":"
         "\"agent_thought_chunk\",\"content\":{\"text\":\"hm\"}}}}",
         update(SessionUpdateKind::thought, "hm")},
        {"{\"method\":\"session/update\",\"params\":{\"update\":{\"sessionUpdate\":"
         "\"Agent_message_chunk\",\"content\":{\"text\":\"t\"},\"title\":\"T\",\"status\":\"s\"}}}",
         update(std::nullopt, "t", "T", "s")},
        {"{\"method\":\"session/update\",\"params\":{\"update\":{\"sessionUpdate\":\"tool_call\","
         "\"title\":\"Search\",\"status\":\"pending\",\"content\":[{\"type\":\"content\","
         "\"content\":{\"type\":\"text\",\"text\":\"a\"}},{\"type\":\"diff\"},{\"text\":\"b\"}]}}}",
         update(SessionUpdateKind::toolCall, "a b", "Search", "pending")},
        {"{\"method\":\"session/update\",\"params\":{\"update\":{\"sessionUpdate\":"
         "\"tool_call_update\",\"content\":[{\"text\":\"a\"},\"b\"],\"status\":3}}}",
         update(SessionUpdateKind::toolCallUpdate)},
        {"{\"method\":\"session/update\",\"params\":{\"update\":{\"sessionUpdate\":\"plan\","
         "\"text\":\"direct\",\"content\":[]}}}",
         update(SessionUpdateKind::plan)},
        {"{\"method\":\"Session/Update\"}", Inbound{Other{}}},
        {"{\"method\":\"grok.com/session/update\"}", Inbound{Other{}}},
        {"{\"method\":\"session/cancel\",\"params\":{}}", Inbound{Other{}}},
        {"{\"method\":5}", none()},
        {"{\"jsonrpc\":\"2.0\"}", none()},
        {"{\"method\":\"session/update\"\xff}", none()},
        {"{\"method\":\"session/"
         "update\",\"params\":{\"update\":{\"content\":{\"text\":\"\xc3\"}}}}",
         none()},
    };
    // In the option rows, an entry without a string optionId is dropped and a kind that is not a
    // string becomes absent, but one element that is no object, such as 7, empties the whole list.
    // Content lists follow the same pattern: an object without text is skipped and the other texts
    // are joined by a space, giving "a b", while a bare string among them leaves no text at all.
    // The line is printed on a mismatch because the rows have no names.
    for (const auto& [line, expected] : cases) EXPECT_EQ(parse(line), expected) << line;
}

// The brackets are never closed, so the line is invalid at any depth. What counts is that parse
// returns: recursing 100000 levels without a limit could exhaust the stack and end the whole test
// program.
TEST(ACPParse, DeepNestingIsRefusedNotFatal) {
    std::string deep = "{\"method\":\"session/update\",\"params\":";
    for (int i = 0; i < 100000; ++i) deep += "[";
    EXPECT_EQ(parse(deep), none());
}

TEST(ACPBuild, LinesCarryExactlyTheListedMembers) {
    // Checks the framing of each built line before handing back its object. The peer splits its
    // input at newlines, so the only one allowed is the last character. The search for ": " shows
    // that the JSON is compact, and it holds only while no argument passed in this test contains
    // that pair itself.
    auto object = [](const std::string& line) {
        EXPECT_EQ(line.back(), '\n');
        EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
        EXPECT_EQ(line.find(": "), std::string::npos) << line;
        return boost::json::parse(line).as_object();
    };
    EXPECT_EQ(object(initialize(1)),
              boost::json::parse(R"({"jsonrpc":"2.0","id":1,"method":"initialize",)"
                                 R"("params":{"protocolVersion":1,"clientCapabilities":{}}})"));
    EXPECT_EQ(object(sessionNew(2, "/work/a b")),
              boost::json::parse(R"({"jsonrpc":"2.0","id":2,"method":"session/new",)"
                                 R"("params":{"cwd":"/work/a b","mcpServers":[]}})"));
    // The spaces around "hi" must come through, as the builder may not trim a prompt.
    EXPECT_EQ(object(sessionPrompt(3, "s-1", " hi ")),
              boost::json::parse(R"({"jsonrpc":"2.0","id":3,"method":"session/prompt",)"
                                 R"("params":{"sessionId":"s-1","prompt":[{"type":"text",)"
                                 R"("text":" hi "}]}})"));
    // An answer carries the id the other side chose, so a negative one has to be written back
    // unchanged.
    EXPECT_EQ(object(emptyResult(-4)),
              boost::json::parse(R"({"jsonrpc":"2.0","id":-4,"result":{}})"));
    EXPECT_EQ(object(permissionResult(5, "opt")),
              boost::json::parse(R"({"jsonrpc":"2.0","id":5,"result":{"outcome":)"
                                 R"({"outcome":"selected","optionId":"opt"}}})"));
    // This builder names the fixed option id "allow-once" without looking at any offered options,
    // so it fits only a request that offers that very id.
    EXPECT_EQ(object(permissionAllowOnce(6)), object(permissionResult(6, "allow-once")));
    // A cancelled outcome names no option, unlike a selected one.
    EXPECT_EQ(object(permissionCancelled(7)),
              boost::json::parse(R"({"jsonrpc":"2.0","id":7,"result":{"outcome":)"
                                 R"({"outcome":"cancelled"}}})"));
}

// Covers how text is escaped: line breaks inside the prompt may not appear raw, since they would
// cut the message in two.
TEST(ACPBuild, PromptTextSurvivesOnOneLine) {
    const std::string text = "line one\nline \"two\"\r\n\ta/b\\c \u00e9\u2028 {{model}}";
    const std::string line = sessionPrompt(9, "s", text);
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_NE(line.find("a/b"), std::string::npos);
    // JSON allows a slash to be written with a backslash before it, but the builder is held to the
    // bare form.
    EXPECT_EQ(line.find("\\/"), std::string::npos);
    EXPECT_NE(line.find("\u00e9"), std::string::npos);
    auto v = boost::json::parse(line);
    EXPECT_EQ(v.at("params").at("prompt").at(0).at("text").as_string(), text);

    // Bytes that are not UTF-8 cannot stall the turn: the line is still written.
    const std::string bad = sessionPrompt(10, "s", "ok \xff\xfe end");
    auto parsed = boost::json::parse(bad);
    // Each invalid byte is replaced by its own U+FFFD, so the two bytes give two marks and the
    // text around them is kept.
    EXPECT_EQ(parsed.at("params").at("prompt").at(0).at("text").as_string(), "ok \ufffd\ufffd end");
}

// The order of preference is allow_once, then allow_always, wherever they stand in the list and
// whatever their case. Next comes an option whose kind or id speaks of allowing, such as
// "Allowish" or "allow-it". Failing that the first option is taken, whatever its kind, so only an
// empty list gives no choice. A caller that dereferences the result therefore needs at least one
// option.
TEST(ACPPermission, ChooseAllowOption) {
    const std::pair<Options, std::optional<std::string>> cases[] = {
        {{}, std::nullopt},
        {{{"no", "reject_once"}, {"always", "allow_always"}, {"once", "allow_once"}}, "once"},
        {{{"no", "reject_once"}, {"always", "ALLOW_ALWAYS"}}, "always"},
        {{{"deny", {}}, {"allow-it", {}}}, "allow-it"},
        {{{"x", "maybe"}, {"y", "Allowish"}}, "y"},
        {{{"first", "reject_once"}, {"second", "other"}}, "first"},
    };
    for (const auto& [options, expected] : cases) EXPECT_EQ(chooseAllowOption(options), expected);
}

// Mirrors the allow choice, with reject_once ahead of reject_always even when listed later, but
// has no fallback to the first option. Speaking of allowing in either field rules an option out:
// "allow-unless-reject" falls by its id and "reject-id" by its kind, allow_once. An option that
// says neither, such as "other", is not taken either.
TEST(ACPPermission, RefusalNeverGrants) {
    const std::pair<Options, std::optional<std::string>> cases[] = {
        {{}, std::nullopt},
        {{{"a", "allow_once"}, {"always-no", "reject_always"}, {"no", "reject_once"}}, "no"},
        {{{"a", "allow_once"}, {"never", "REJECT_ALWAYS"}}, "never"},
        {{{"allow-once", {}}, {"reject-this", {}}}, "reject-this"},
        {{{"x", "reject_maybe"}}, "x"},
        // Options that speak of allowing are never taken as refusals.
        {{{"allow-unless-reject", {}}, {"reject-id", "allow_once"}}, std::nullopt},
        {{{"a", "allow_once"}, {"b", "allow_always"}}, std::nullopt},
        {{{"first", "other"}}, std::nullopt},
    };
    for (const auto& [options, expected] : cases) EXPECT_EQ(chooseRejectOption(options), expected);

    // The refusal selects the rejecting option when there is one.
    EXPECT_EQ(permissionRefusal(3, {{"a", "allow_once"}, {"no", "reject_once"}}),
              permissionResult(3, "no"));
    // With only allowing options, or with none, the answer is cancelled, so a refusal never has to
    // name an option that would grant.
    EXPECT_EQ(permissionRefusal(3, {{"a", "allow_once"}}), permissionCancelled(3));
    EXPECT_EQ(permissionRefusal(3, {}), permissionCancelled(3));
}

// Classification goes by a line's shape, not by who wrote it.
TEST(ACPParse, ReadsBackWhatTheBuildersWrite) {
    // The client's own responses carry an id and a result, so they classify as results.
    EXPECT_EQ(parse(permissionAllowOnce(4)), (Inbound{Result{4, std::nullopt}}));
    // An id together with a method makes this a request, so the client's own session/new reads as
    // if the peer had asked for it.
    EXPECT_EQ(parse(sessionNew(8, "/w")), (Inbound{ServerRequest{8, "session/new"}}));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
