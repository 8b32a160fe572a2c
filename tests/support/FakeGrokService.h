#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryEngine/Grok/GrokCLIService.h"
#include "QuarryEngine/Grok/SubprocessCommandRunner.h"
#include "tests/support/FakeGrok.h"
#include "tests/support/PeerSettings.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {

// The Grok gateway over the fake Grok CLI in a fresh temporary home: fake-grok installed as
// ~/.local/bin/grok (found there by the detector), its own warm pool and health file, the real
// subprocess runner. The agent mode runs the scripted ACP peer; peer() picks its scenario and
// log. Every warm agent is stopped when this goes.
class FakeGrokService {
public:
    struct Options {
        DriverManifest manifest = GrokDefaults::grokManifest();
        std::chrono::nanoseconds requestTimeout = std::chrono::seconds(30);
        int maxWorkers = 3;
        // Absent: the real ACP process transport.
        GrokCLIService::WarmTransportFactory warmTransportFactory;
    };

    FakeGrokService() : FakeGrokService(Options{}) {}
    explicit FakeGrokService(Options options)
        : grok(FakeGrok::install(temp.home() / ".local" / "bin")),
          pool(std::make_shared<WarmGrokWorkerPool>(options.maxWorkers)),
          health(std::make_shared<GrokHealth>(temp.root() / "Settings" / "grok-health.json")),
          service(environment, parts(options)) {}
    ~FakeGrokService() { service.shutdownAll(); }
    FakeGrokService(const FakeGrokService&) = delete;
    FakeGrokService& operator=(const FakeGrokService&) = delete;

    // The ACP peer's scenario for agents started from now on; its events go to peerLog().
    void peer(const std::string& scenario) {
        peerSettings.set("ACP_PEER_SCENARIO", scenario);
        peerSettings.set("ACP_PEER_LOG", peerLog().string());
    }
    std::filesystem::path peerLog() const { return temp.base() / "peer.jsonl"; }

    // Another gateway over the same fake, pool and health, whose children are given `handed`.
    GrokCLIService handedService(const QuarryEnvironment& handed, Options options) {
        auto p = parts(options);
        p.commandRunner = std::make_shared<SubprocessCommandRunner>(handed);
        return GrokCLIService(handed, std::move(p));
    }
    std::filesystem::path scratch() const { return temp.root() / "Scratch"; }

    TemporaryHome temp;
    FakeGrok fake{temp.base() / "fake"};
    // What the agents started from now on do (ACP_PEER_*).
    PeerSettings peerSettings{temp.base() / "peer-settings.json"};
    // What the gateway's children are given: the fake's and the peer's files in this home.
    QuarryEnvironment environment = programEnvironment();
    std::filesystem::path grok;
    std::shared_ptr<WarmGrokWorkerPool> pool;
    std::shared_ptr<GrokHealth> health;
    GrokCLIService service;

private:
    QuarryEnvironment programEnvironment() const {
        auto variables = fake.variables();
        variables.insert(peerSettings.variable());
        return temp.programEnvironment(variables);
    }
    GrokCLIService::Parts parts(Options& options) {
        GrokCLIService::Parts p;
        p.commandRunner = std::make_shared<SubprocessCommandRunner>(environment);
        p.probeStore = std::make_shared<ToolProbeStore>(temp.root() / "Setup" / "probes.json");
        p.sessionStore = std::make_shared<GrokSessionStore>(temp.root() / "GrokSessions");
        p.manifest = std::move(options.manifest);
        p.shellPath = "/bin/bash";
        p.warmPool = pool;
        p.warmTransportFactory = std::move(options.warmTransportFactory);
        p.health = health;
        p.requestTimeout = options.requestTimeout;
        return p;
    }
};

} // namespace quarry::testing
