/*
 * Puts real view models in place of the fixture members marked "$liveModel", running the event
 * loop until their loads have ended. replaceLiveModels goes over the members twice, screens and
 * then sidebars, and the two passes share the MonitorsViewModel that monitorsScreen hands back.
 * Each wait blocks the caller while events are still delivered, so the application object must
 * exist first.
 */
#include "tests/harness/HarnessModels.h"

#include <cstdio>
#include <memory>

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>

#include "Quarry/Backend/LiveBackend.h"
#include "Quarry/Inbox/LeadInboxViewModel.h"
#include "Quarry/Monitors/MonitorSidebar.h"
#include "Quarry/Monitors/MonitorsScreenModel.h"
#include "Quarry/Monitors/MonitorsViewModel.h"
#include "Quarry/Platform/AppBundle.h"
#include "Quarry/Platform/Clock.h"

namespace quarry::testing {

namespace {

// Runs the event loop until `done` holds, at most 30 s; whether it held.
template <class Done> bool settle(Done done) {
    // The condition is asked before the deadline, so one that already holds succeeds without
    // running the loop. Each round handles events for at most about 10 ms, then asks again.
    QDeadlineTimer deadline(30'000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

QObject* inboxModel(const QVariantMap& spec, const QuarryEnvironment& environment, QObject* owner) {
    // A spec without "now" reads as 0, which puts the clock at the start of 1970.
    const auto clock = std::make_shared<FakeClock>(
        Timestamp::fromSeconds(spec.value(QStringLiteral("now")).toLongLong()));
    auto* model =
        new LeadInboxViewModel(makeAppBackend(environment, macAppVersionInfo(AppBundle::main())),
                               clock, std::nullopt, owner);
    // "wait": false shows the view while the first list is still loading.
    if (!spec.value(QStringLiteral("wait"), true).toBool()) return model;
    if (!settle([&] { return !model->isLoading(); })) return nullptr;
    const auto set = spec.value(QStringLiteral("set")).toMap();
    // setProperty returns false for a name the class does not declare, so a misspelt key in "set"
    // stops here instead of going unnoticed.
    for (auto it = set.begin(); it != set.end(); ++it)
        if (!model->setProperty(it.key().toUtf8().constData(), it.value())) {
            std::fprintf(stderr, "LeadInboxViewModel has no property %s\n", qPrintable(it.key()));
            return nullptr;
        }
    // The list loaded so far was fetched before these properties were set, so it is loaded once
    // more; with nothing set that second load is skipped.
    if (!set.isEmpty()) {
        model->reload();
        if (!settle([&] { return !model->isLoading(); })) return nullptr;
    }
    return model;
}

// The Monitors screen over the stores, once its first load has come back; its sidebar is the
// fixture's "sidebar" of the form {"$liveModel": "MonitorSidebar"}.
QObject* monitorsScreen(const QVariantMap& spec, const QuarryEnvironment& environment,
                        QObject* owner, MonitorsViewModel*& made) {
    MonitorsServices services;
    services.clock = std::make_shared<FakeClock>(
        Timestamp::fromSeconds(spec.value(QStringLiteral("now")).toLongLong()));
    auto* model =
        new MonitorsViewModel(MonitorsViewModel::Live{},
                              makeAppBackend(environment, macAppVersionInfo(AppBundle::main())),
                              MonitorsStart{}, services, owner);
    // hasLoaded is asked as well, so that the wait cannot end at a moment when no load is running
    // but none has come back either.
    if (!settle([&] { return model->hasLoaded() && !model->isLoading(); })) return nullptr;
    made = model;
    MonitorsScreenModel::Parts parts;
    parts.supportConfigured = [] { return false; };
    return new MonitorsScreenModel(model, parts, owner);
}

} // namespace

bool replaceLiveModels(QVariantMap& initial, const QuarryEnvironment& environment, QObject* owner) {
    // Filled in the first pass and read in the second. With several Monitors screens in the
    // fixture, the sidebars go over the last one made.
    MonitorsViewModel* monitors = nullptr;
    // The screens first, as a sidebar is made over one.
    for (const bool sidebars : {false, true})
        for (auto it = initial.begin(); it != initial.end(); ++it) {
            const auto spec = it.value().toMap();
            const auto kind = spec.value(QStringLiteral("$liveModel")).toString();
            // A "MonitorSidebar" compares true, so it is skipped while `sidebars` is false and
            // taken when it is true; every other kind the other way round. Members without the
            // marker have an empty kind and stay as they are.
            if (kind.isEmpty() || (kind == QLatin1String("MonitorSidebar")) != sidebars) continue;
            QObject* model = nullptr;
            if (kind == QLatin1String("LeadInboxViewModel"))
                model = inboxModel(spec, environment, owner);
            else if (kind == QLatin1String("MonitorsScreenModel"))
                model = monitorsScreen(spec, environment, owner, monitors);
            else if (kind == QLatin1String("MonitorSidebar") && monitors)
                model = new MonitorSidebar(monitors, owner);
            // Null stands for an unknown kind, a load that ran out of time, or a sidebar with no
            // Monitors screen in the fixture. Members replaced before this point stay replaced.
            if (!model) {
                std::fprintf(stderr, "no live %s for %s\n", qPrintable(kind), qPrintable(it.key()));
                return false;
            }
            it.value() = QVariant::fromValue(model);
        }
    return true;
}

} // namespace quarry::testing
