/*
 * Checks what is kept on disk about tool probes and Grok sessions, and how a session id is read
 * from a worker's output. The store tests write through a store and read back through it, and look
 * at the raw files where the form on disk matters. Damaged files are planted to show that they
 * read as empty. The capture tests touch no disk: they hand a rule and some text to the extractor
 * and compare the id.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "QuarryEngine/Grok/GrokSessionStore.h"
#include "QuarryEngine/Grok/ToolProbeStore.h"
#include "QuarryEngine/Grok/WorkerSessionCapture.h"
#include "QuarryEngine/Platform/Files.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {
namespace fs = std::filesystem;

// The creation time is fixed and the time of last use is chosen by the caller. In these tests,
// records with the same context and model share a key, whatever vendor id they carry.
GrokSessionRecord record(std::string context, std::string model, std::string vendor,
                         std::int64_t usedAt) {
    return {"id-" + vendor,
            context,
            "grok",
            model,
            "/work",
            vendor,
            Timestamp::fromSeconds(1000),
            Timestamp::fromSeconds(usedAt),
            std::nullopt,
            GrokSessionStatus::active};
}

TEST(ToolProbeStore, SavesReplaceAndBadFilesReadEmpty) {
    testing::TemporaryHome temp;
    ToolProbeStore store(temp.root() / "Setup" / "probes.json");
    EXPECT_EQ(store.load(), ToolProbeSnapshot{});
    ToolProbeRecord missing{
        "grok", ModelSetupStatus::notInstalled(), {}, {}, Timestamp::fromSeconds(10)};
    ToolProbeRecord ready{"grok", ModelSetupStatus::ready("1.0"),
                          ToolInvocation::direct("/bin/grok"), "1.0", Timestamp::fromSeconds(20)};
    // A save replaces the whole list and does not merge by tool, so the second save leaves one
    // record and the later time.
    store.save({missing, ready}, Timestamp::fromSeconds(30));
    store.save({missing}, Timestamp::fromSeconds(40));
    EXPECT_EQ(store.load(), (ToolProbeSnapshot{{missing}, Timestamp::fromSeconds(40)}));
    auto text = Files::read(temp.root() / "Setup" / "probes.json").bytes;
    // An absent invocation is left out of the file altogether, not written as null.
    EXPECT_EQ(text.find("invocation"), std::string::npos);
    // This is valid JSON without the expected fields, and it reads as an empty snapshot where an
    // exception might be expected.
    std::ofstream(temp.root() / "Setup" / "probes.json", std::ios::trunc) << "{}";
    EXPECT_EQ(store.load(), ToolProbeSnapshot{});
}

TEST(GrokSessionStore, UpsertInvalidateForgetAndListing) {
    testing::TemporaryHome temp;
    GrokSessionStore store(temp.root() / "GrokSessions");
    auto first = record("ctx:a", "m1", "v1", 100);
    store.upsert(first);
    store.upsert(record("ctx:a", "m2", "v2", 300));
    auto replaced = record("ctx:a", "m1", "v3", 200);
    // Has the same context and model as the first record, so v3 takes the place of v1 and the list
    // stays at two.
    store.upsert(replaced);
    auto list = store.all("ctx:a");
    ASSERT_EQ(list.size(), 2u);
    // v3 comes first although v2 was used later (300 against 200), so the listing of one context
    // is not ordered by last use.
    EXPECT_EQ(list[0].vendorSessionId, "v3");
    // The colon in the context is escaped as %3A in the file name.
    EXPECT_TRUE(fs::exists(temp.root() / "GrokSessions" / "ctx%3Aa.json"));
    EXPECT_EQ(store.resumable(replaced.key())->vendorSessionId, "v3");

    store.invalidate(replaced.key());
    EXPECT_FALSE(store.resumable(replaced.key()));
    // Invalidating a session that was never stored must not leave a file behind.
    store.invalidate(record("ctx:none", "m", "v", 1).key());
    EXPECT_FALSE(fs::exists(store.fileFor("ctx:none")));

    store.upsert(record("b", "m1", "v4", 250));
    std::ofstream(temp.root() / "GrokSessions" / "ignored.JSON") << "[]";
    auto everything = store.all();
    ASSERT_EQ(everything.size(), 3u);
    // Across contexts the most recently used comes first: v2 at 300, v4 at 250, then v3 at 200.
    EXPECT_EQ(everything[0].vendorSessionId, "v2");
    EXPECT_EQ(everything[1].vendorSessionId, "v4");

    // An empty optional means no restriction, so this forgets the m2 session alone. The records
    // returned already carry the invalidated status.
    auto forgotten = store.forget("ctx:a", std::string("m2"), std::nullopt);
    ASSERT_EQ(forgotten.size(), 1u);
    EXPECT_EQ(forgotten[0].status, GrokSessionStatus::invalidated);
    // Unlike invalidate, forget writes a file even for an unknown context, holding an empty list.
    EXPECT_TRUE(store.forget("fresh", std::nullopt, std::nullopt).empty());
    EXPECT_EQ(Files::read(store.fileFor("fresh")).bytes, "[]");
}

TEST(GrokSessionStore, AnUnreadableFileIsKeptAsideBeforeItIsReplaced) {
    testing::TemporaryHome temp;
    GrokSessionStore store(temp.root() / "GrokSessions");
    fs::create_directories(temp.root() / "GrokSessions");
    // The bad date makes the whole file unreadable, so the listing is empty and not partly filled.
    std::ofstream(store.fileFor("ctx")) << R"([{"id": "x", "createdAt": "not a date"}])";
    EXPECT_TRUE(store.all("ctx").empty());
    store.upsert(record("ctx", "m", "v", 5));
    int kept = 0;
    // The rest of the name after the prefix varies, so the copy is searched for by its beginning.
    // It must hold the old bytes unchanged.
    for (auto& e : fs::directory_iterator(temp.root() / "GrokSessions"))
        if (e.path().filename().string().rfind("ctx.json.unreadable-", 0) == 0) {
            ++kept;
            EXPECT_EQ(Files::read(e.path()).bytes, R"([{"id": "x", "createdAt": "not a date"}])");
        }
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(store.all("ctx").size(), 1u);
}

TEST(WorkerSessionCapture, ReadsTheIdByTheCaptureRule) {
    using Capture = DriverManifest::Session::Capture;
    Capture stream{Capture::From::streamJson, std::string("sessionId"), std::nullopt};
    // The first line with a usable id wins, so S-3 is never reached. Lines without the field are
    // passed over, and leading spaces do no harm.
    EXPECT_EQ(
        WorkerSessionCapture::extract(
            stream, "{\"type\":\"text\"}\n  {\"sessionId\":\"S-2\"}\n{\"sessionId\":\"S-3\"}"),
        "S-2");
    // The field may sit one object deep, but two levels down it is ignored.
    EXPECT_EQ(
        WorkerSessionCapture::extract(stream, R"({"type":"meta","session":{"sessionId":"S-1"}})"),
        "S-1");
    EXPECT_FALSE(WorkerSessionCapture::extract(stream, R"({"a":{"b":{"sessionId":"deep"}}})"));
    // A number, an empty string and a line that is an array all fail to give an id.
    EXPECT_FALSE(WorkerSessionCapture::extract(
        stream, "{\"sessionId\":42}\n{\"sessionId\":\"\"}\n[{\"sessionId\":\"x\"}]"));
    EXPECT_EQ(WorkerSessionCapture::extract(stream, "{\"x\":1}\r\n{\"sessionId\":\"crlf\"}"),
              "crlf");
    Capture noField{Capture::From::streamJson, std::nullopt, std::nullopt};
    EXPECT_FALSE(WorkerSessionCapture::extract(noField, R"({"sessionId":"S"})"));

    // For plain output the field is a regular expression, and its first group is the id.
    Capture out{Capture::From::stdout, std::string("session: ([A-Z0-9-]+)"), std::nullopt};
    EXPECT_EQ(WorkerSessionCapture::extract(out, "hello\nsession: AB-12\n"), "AB-12");
    // A pattern without a group and a pattern that does not compile both give no id, and neither
    // throws.
    out.field = "session: [A-Z]+";
    EXPECT_FALSE(WorkerSessionCapture::extract(out, "session: AB"));
    out.field = "(unclosed";
    EXPECT_FALSE(WorkerSessionCapture::extract(out, "(unclosed"));

    // For this rule the id comes from the file's text, the third argument. Without that text, or
    // with an empty id in it, there is none.
    Capture file{Capture::From::outputFile, std::string("id"), std::nullopt};
    EXPECT_FALSE(WorkerSessionCapture::extract(file, ""));
    EXPECT_EQ(WorkerSessionCapture::extract(file, "", std::string(R"({"id":"F"})")), "F");
    EXPECT_FALSE(WorkerSessionCapture::extract(file, "", std::string(R"({"id":""})")));

    // An id is taken only when exactly one entry is new. With two new ones the choice would be a
    // guess, and a removed entry counts for nothing.
    EXPECT_EQ(WorkerSessionCapture::capturedDirEntry({"a"}, {"a", "b"}), "b");
    EXPECT_FALSE(WorkerSessionCapture::capturedDirEntry({"a"}, {"a", "b", "c"}));
    EXPECT_FALSE(WorkerSessionCapture::capturedDirEntry({"a", "b"}, {"a"}));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
