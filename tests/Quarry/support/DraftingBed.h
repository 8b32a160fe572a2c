#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "Quarry/Monitors/MonitorsViewModel.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackendConfiguration.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Voice/VoiceStore.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/support/FakeGrokService.h"
#include "tests/support/FakeJudgeService.h"
#include "tests/support/FreshPosts.h"

namespace quarry::testing {

// The zone the app of these beds is handed.
inline constexpr const char* localZone = "Europe/Lisbon";

// The drafting service as the fast reply service would answer it, outside this machine: every
// request is recorded, answered with a draft named after its sentence and breadth, and held
// while its sentence is held. A sentence starting with "fail" gets a failure.
class ScriptedDrafter {
public:
    static constexpr const char* failureMessage = "The drafting service is unavailable.";

    MonitorDraftResult operator()(const MonitorDraftRequest& request) {
        std::unique_lock lock(mutex_);
        requests_.push_back(request);
        changed_.notify_all();
        // Held answers wait at most a minute, so that a test that forgets one still ends.
        changed_.wait_for(lock, std::chrono::seconds(60),
                          [&] { return !held_.contains(request.find); });
        lock.unlock();
        if (request.find.starts_with("fail"))
            return MonitorDraftResult::make(
                false, std::nullopt, std::nullopt, MonitorDraftSource::groq, std::nullopt,
                ErrorEnvelope::fromCatalog("GROQ_UNAVAILABLE", failureMessage));
        return MonitorDraftResult::make(true, draftFor(request.find, request.breadth), std::nullopt,
                                        MonitorDraftSource::groq);
    }

    static MonitorDraft draftFor(const std::string& find, MonitorDraftBreadth breadth) {
        const std::string b(rawValue(breadth));
        MonitorDraft d{};
        // One line, as the real composer makes every drafted name.
        d.name = Text::singleLine("Watch " + find + " " + b);
        d.find = find;
        d.filters = MonitorFilters{"en", TweetType::withReplies, 5, 6, 7, 1200, {"jobs", "intern"}};
        d.operators = "(" + find + ") " + b + " -is:retweet";
        d.schedule = MonitorSchedule{MonitorScheduleKind::daily, "UTC", 9, 0, false, {}, {}};
        d.notify = true;
        d.breadth = breadth;
        d.warnings = {"Drafted " + b + "."};
        return d;
    }

    void hold(const std::string& find) {
        std::lock_guard lock(mutex_);
        held_.insert(find);
    }
    void release(const std::string& find) {
        std::lock_guard lock(mutex_);
        held_.erase(find);
        changed_.notify_all();
    }
    void releaseAll() {
        std::lock_guard lock(mutex_);
        held_.clear();
        changed_.notify_all();
    }
    std::vector<MonitorDraftRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // The breadths asked for, in order.
    std::vector<MonitorDraftBreadth> breadthsAsked() const {
        std::vector<MonitorDraftBreadth> out;
        for (const auto& r : requests()) out.push_back(r.breadth);
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<MonitorDraftRequest> requests_;
    std::set<std::string> held_;
};

// The fake Grok CLI's searches answer two fresh posts that the loopback judge accepts. What the
// app is handed then: the gateway's environment with the loopback judge, no reply service,
// notices to `sink`, the app's defaults inside the fake's home and the zone of Lisbon.
inline QuarryEnvironment answerSearchesWithTwoLeads(FakeGrokService& grok, FakeJudgeService& judge,
                                                    const std::filesystem::path& sink) {
    judge.useModel("looking for");
    const std::string answer = twoFreshLeadsAnswer();
    grok.peerSettings.set("ACP_PEER_ANSWERS",
                          boost::json::serialize(boost::json::array{answer.c_str()}));
    grok.peer("turn");
    return grok.environment.with("QUARRY_JUDGE_ENDPOINT", judge.baseURL() + "/")
        .with("QUARRY_REPLY_ENDPOINT", "")
        .with("QUARRY_NOTIFICATION_SINK", sink.string())
        .with("XDG_CONFIG_HOME", (grok.temp.base() / "config").string())
        .with("TZ", localZone);
}

// A fresh home with the fake Grok CLI and the loopback judge, a backend whose drafting goes to a
// scripted drafter, and the monitors model over it.
class DraftingBed {
public:
    DraftingBed() {
        store = std::make_shared<LeadStore>(root(), LeadStore::PreRewriteHook{});
        QuarryBackendConfiguration c{
            answerSearchesWithTwoLeads(grok, judge, grok.temp.base() / "notices.jsonl"), store,
            std::make_shared<VoiceStore>(root()), std::make_shared<ContactStore>(root())};
        c.grok = grok.service;
        c.monitorDraft = [drafter = drafter](const MonitorDraftRequest& r) {
            return (*drafter)(r);
        };
        backend.emplace(std::move(c));
    }
    ~DraftingBed() {
        drafter->releaseAll();
        EXPECT_TRUE(AsyncBridge::waitForIdle(60000));
        // Answers already on their way to the main thread land while the models still live.
        QCoreApplication::processEvents();
    }

    std::filesystem::path root() const { return grok.temp.root(); }

    // A live screen model once its first load, which runs on a worker, has come back.
    std::unique_ptr<MonitorsViewModel> monitors() {
        auto model = std::make_unique<MonitorsViewModel>(MonitorsViewModel::Live{}, *backend);
        loaded(*model);
        return model;
    }
    // Waits until the screen model's loads have come back.
    static void loaded(const MonitorsViewModel& model) {
        EXPECT_TRUE(waitUntil([&] { return model.hasLoaded() && !model.isLoading(); }));
    }
    std::unique_ptr<MonitorsViewModel> fixtureMonitors() {
        return std::make_unique<MonitorsViewModel>(MonitorsViewModel::Fixture{}, *backend);
    }

    Monitor addMonitor(const std::string& name, std::optional<std::string> operators = "designer") {
        MonitorCreateRequest r{};
        r.name = name;
        r.find = "hiring designers";
        r.operators = std::move(operators);
        r.filters = MonitorFilters{"en", TweetType::original, {}, {}, {}, {}, {}};
        r.schedule = MonitorSchedule{MonitorScheduleKind::daily, "UTC", 9, 0, false, {}, {}};
        r.notify = true;
        const auto created = backend->monitors().monitorCreate(r, Timestamp::now());
        EXPECT_TRUE(created.persisted);
        return created.monitor;
    }

    // Every later write of the store fails: its lock file's place holds a folder.
    void refuseWrites() {
        const auto lock = root() / "Monitors" / ".monitor-store.lock";
        std::filesystem::remove(lock);
        std::filesystem::create_directories(lock);
    }

    FakeGrokService grok;
    FakeJudgeService judge;
    std::shared_ptr<ScriptedDrafter> drafter = std::make_shared<ScriptedDrafter>();
    std::shared_ptr<LeadStore> store;
    std::optional<QuarryBackend> backend;
};

} // namespace quarry::testing
