#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryEngine/Backend/GrokService.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Grok/SubprocessCommandRunner.h"
#include "QuarryEngine/Grok/WarmGrokWorkerPool.h"
#include "QuarryEngine/Search/XAPICredentialStore.h"
#include "tests/QuarryEngine/Backend/BackendFixture.h"
#include "tests/support/FakeGrok.h"
#include "tests/support/FakeJudgeService.h"
#include "tests/support/FakeXAPI.h"
#include "tests/support/FreshPosts.h"
#include "tests/support/PeerSettings.h"

namespace quarry {
// Each test file that uses it gets its own copy.
namespace {

// A backend over a fresh home whose Grok gateway runs the fake Grok CLI (its warm agent answers
// every prompt with the texts of ACP_PEER_ANSWERS), whose X API is the loopback fake and whose
// judge service is the loopback fake judging by a marker in the post text.
struct BackendWorld : ::testing::Test {
    void answerEverySearch(const std::string& text) {
        peer.set("ACP_PEER_ANSWERS", boost::json::serialize(boost::json::array{text}));
    }

    testing::BackendFixture f;
    testing::FakeGrok fakeGrok{f.home.base() / "fake"};
    testing::PeerSettings peer{f.home.base() / "peer-settings.json"};
    std::filesystem::path grokBinary = testing::FakeGrok::install(f.home.home() / ".local" / "bin");
    testing::FakeXAPI xapi;
    testing::FakeJudgeService judge;
    std::shared_ptr<XAPICredentialStore> vault = std::make_shared<XAPICredentialStore>(
        XAPICredentialStore::vaultFile(f.home.root()), std::nullopt,
        [] { return std::optional<std::string>("machine"); });
    std::shared_ptr<WarmGrokWorkerPool> pool = std::make_shared<WarmGrokWorkerPool>(3);
    std::optional<QuarryBackend> backend;

    BackendWorld() {
        f.configuration.environment = f.home.environment()
                                          .with("QUARRY_X_API_BASE_URL", xapi.baseURL())
                                          .with("QUARRY_JUDGE_ENDPOINT", judge.baseURL() + "/")
                                          .with("QUARRY_REPLY_ENDPOINT", "");
        // The fake agent reads these at each start, so answerEverySearch can change them later.
        peer.set("ACP_PEER_SCENARIO", "turn");
        peer.set("ACP_PEER_LOG", (f.home.base() / "peer.jsonl").string());
        judge.useModel("looking for");
        auto children = fakeGrok.variables();
        children.insert(peer.variable());
        const auto environment = f.home.programEnvironment(children);
        GrokCLIService::Parts p;
        p.commandRunner = std::make_shared<SubprocessCommandRunner>(environment);
        p.probeStore = std::make_shared<ToolProbeStore>(f.home.root() / "Setup" / "probes.json");
        p.sessionStore = std::make_shared<GrokSessionStore>(f.home.root() / "GrokSessions");
        p.manifest = GrokDefaults::grokManifest();
        p.shellPath = "/bin/bash";
        p.warmPool = pool;
        f.configuration.grok = GrokCLIService(environment, std::move(p));
        f.configuration.xApiCredentials = vault;
        backend.emplace(f.backend());
    }
    ~BackendWorld() override { backend->grok().shutdownGrokWorkers(); }

    std::size_t smokeRuns() const {
        std::size_t n = 0;
        for (std::size_t i = 0; i < fakeGrok.entries().size(); ++i)
            if (fakeGrok.argv(i).size() > 1 && fakeGrok.argv(i)[0] == "-p") ++n;
        return n;
    }
};

} // namespace
} // namespace quarry
