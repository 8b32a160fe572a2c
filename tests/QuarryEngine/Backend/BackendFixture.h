#pragma once

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Backend/QuarryBackendConfiguration.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Voice/VoiceStore.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {

// A fresh QUARRY_HOME with the three stores opened over it; `backend` builds a backend over
// them with whatever replacements a test sets on the configuration first. The backend is handed
// an environment of HOME and QUARRY_HOME, and of the variables given.
struct BackendFixture {
    BackendFixture() = default;
    explicit BackendFixture(std::initializer_list<QuarryEnvironment::Variables::value_type> more) {
        for (const auto& [name, value] : more)
            configuration.environment = configuration.environment.with(name, value);
    }

    TemporaryHome home;
    std::shared_ptr<LeadStore> leadStore = std::make_shared<LeadStore>(
        home.root(), LeadStore::PreRewriteHook{}, LeadStore::ChangeNotifier([] {}));
    std::shared_ptr<VoiceStore> voiceStore = std::make_shared<VoiceStore>(home.root());
    std::shared_ptr<ContactStore> contactStore = std::make_shared<ContactStore>(home.root());
    QuarryBackendConfiguration configuration{home.environment(), leadStore, voiceStore,
                                             contactStore};

    QuarryBackend backend() const { return QuarryBackend(configuration); }
};

// `seconds` after 1970-01-01T00:00:00Z.
inline Timestamp sinceEpoch(std::int64_t seconds) {
    return Timestamp::fromSeconds(seconds);
}

inline MonitorCreateRequest createRequest(std::string name, std::string find = "hiring designers") {
    MonitorCreateRequest r{};
    r.name = std::move(name);
    r.find = std::move(find);
    r.filters = MonitorFilters{"en", TweetType::original, {}, {}, {}, {}, {}};
    r.schedule = MonitorSchedule{MonitorScheduleKind::daily, "UTC", 9, 0, true, {}, {}};
    r.notify = true;
    r.emailDelivery = MonitorEmailDelivery::digest;
    return r;
}

inline MonitorUpdateRequest updateRequest(std::string id) {
    MonitorUpdateRequest r{};
    r.id = std::move(id);
    r.clearOperators = false;
    return r;
}

} // namespace quarry::testing
