#include "tests/harness/HarnessModels.h"

#include <cstdio>
#include <memory>

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>

#include "Quarry/Backend/LiveBackend.h"
#include "Quarry/Inbox/LeadInboxViewModel.h"
#include "Quarry/Platform/AppBundle.h"
#include "Quarry/Platform/Clock.h"

namespace quarry::testing {

namespace {

// Runs the event loop until `done` holds, at most 30 s; whether it held.
template <class Done> bool settle(Done done) {
    QDeadlineTimer deadline(30'000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

QObject* inboxModel(const QVariantMap& spec, const QuarryEnvironment& environment, QObject* owner) {
    const auto clock = std::make_shared<FakeClock>(
        Timestamp::fromSeconds(spec.value(QStringLiteral("now")).toLongLong()));
    auto* model =
        new LeadInboxViewModel(makeAppBackend(environment, macAppVersionInfo(AppBundle::main())),
                               clock, std::nullopt, owner);
    // "wait": false shows the view while the first list is still loading.
    if (!spec.value(QStringLiteral("wait"), true).toBool()) return model;
    if (!settle([&] { return !model->isLoading(); })) return nullptr;
    const auto set = spec.value(QStringLiteral("set")).toMap();
    for (auto it = set.begin(); it != set.end(); ++it)
        if (!model->setProperty(it.key().toUtf8().constData(), it.value())) {
            std::fprintf(stderr, "LeadInboxViewModel has no property %s\n", qPrintable(it.key()));
            return nullptr;
        }
    if (!set.isEmpty()) {
        model->reload();
        if (!settle([&] { return !model->isLoading(); })) return nullptr;
    }
    return model;
}

} // namespace

bool replaceLiveModels(QVariantMap& initial, const QuarryEnvironment& environment, QObject* owner) {
    for (auto it = initial.begin(); it != initial.end(); ++it) {
        const auto spec = it.value().toMap();
        const auto kind = spec.value(QStringLiteral("$liveModel")).toString();
        if (kind.isEmpty()) continue;
        QObject* model = kind == QLatin1String("LeadInboxViewModel")
                             ? inboxModel(spec, environment, owner)
                             : nullptr;
        if (!model) {
            std::fprintf(stderr, "no live %s for %s\n", qPrintable(kind), qPrintable(it.key()));
            return false;
        }
        it.value() = QVariant::fromValue(model);
    }
    return true;
}

} // namespace quarry::testing
