#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMetaProperty>
#include <QtCore/QVariantMap>

#include "Quarry/Monitors/MonitorFeedListModel.h"
#include "Quarry/Monitors/MonitorSidebar.h"
#include "Quarry/Monitors/MonitorsScreenModel.h"
#include "Quarry/Monitors/MonitorsViewModel.h"
#include "Quarry/Platform/Clock.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Backend/QuarryBackendConfiguration.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Voice/VoiceStore.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {

inline constexpr double fixtureNow = 1'780'000'000;

// A backend over a fresh home, which a fixture-backed screen model never calls.
inline QuarryBackend unusedBackend(const TemporaryHome& home) {
    return QuarryBackend(QuarryBackendConfiguration{
        home.environment(), std::make_shared<LeadStore>(home.root(), LeadStore::PreRewriteHook{}),
        std::make_shared<VoiceStore>(home.root()), std::make_shared<ContactStore>(home.root())});
}

inline Monitor fixtureMonitor(const std::string& id, const std::string& name,
                              MonitorScheduleKind kind, bool live = true) {
    Monitor m{};
    m.id = id;
    m.name = name;
    m.find = "people who want " + name;
    m.live = live;
    m.schedule.kind = kind;
    return m;
}

inline MonitorRun fixtureRun(const std::string& id, const std::string& monitor,
                             MonitorRunStatus status, std::int64_t newPosts, double agoSeconds) {
    MonitorRun r{};
    r.id = id;
    r.monitorId = monitor;
    r.startedAt = Timestamp::fromSeconds(fixtureNow - agoSeconds - 60);
    r.finishedAt = Timestamp::fromSeconds(fixtureNow - agoSeconds);
    r.status = status;
    r.newPosts = newPosts;
    return r;
}

inline MonitorFeedItem fixturePost(const std::string& id, const std::string& handle,
                                   std::vector<std::string> monitors, bool seen = false) {
    MonitorFeedItem item{};
    item.caughtPost.id = id;
    item.caughtPost.post.postId = id;
    item.caughtPost.post.handle = handle;
    item.caughtPost.post.url = "https://x.com/" + handle + "/status/" + id;
    item.caughtPost.post.text = "Post " + id + " by " + handle;
    item.caughtPost.monitorIds = std::move(monitors);
    item.caughtPost.relevance = MatchStrength::strong;
    item.caughtPost.seen = seen;
    item.memory.seenCount = 1;
    return item;
}

// A screen's properties as plain values, as the view reads them: the feed as its rows'
// presentations, the parts it reaches as stand-ins, the sidebar's rows beside.
inline QVariantMap propertiesOf(const QObject& object) {
    QVariantMap out;
    const auto* meta = object.metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const auto property = meta->property(i);
        const QVariant value = property.read(&object);
        if (auto* list = qobject_cast<MonitorFeedListModel*>(value.value<QObject*>())) {
            QVariantList rows;
            // Each row as its roles, as a list view hands them to its delegates.
            const auto roles = list->roleNames();
            for (int r = 0; r < list->rowCount(); ++r) {
                QVariantMap row;
                for (auto role = roles.begin(); role != roles.end(); ++role)
                    if (role.key() != MonitorFeedListModel::ItemRole)
                        row[QString::fromLatin1(role.value())] =
                            list->data(list->index(r), role.key());
                rows.push_back(row);
            }
            out[property.name()] = QVariantMap{{"$listModel", rows}};
        } else if (auto* part = value.value<QObject*>()) {
            // The screen's own model and its parts, which the view reaches: each a stand-in
            // with their properties and functions.
            out[property.name()] = standInOf(*part, propertiesOf(*part));
        } else if (property.isEnumType()) {
            // As QML holds an enum's value.
            out[property.name()] = value.toInt();
        } else {
            out[property.name()] = value;
        }
    }
    return out;
}

// Three monitors (hourly, twice daily, manual and paused), two caught posts and two runs, one
// of them failed; `unseenOfAlpha` unseen posts of the first monitor.
inline MonitorsSnapshot threeMonitorsSnapshot(int unseenOfAlpha) {
    MonitorsSnapshot s;
    s.monitors = {fixtureMonitor("a", "Alpha", MonitorScheduleKind::hourly),
                  fixtureMonitor("b", "Beta", MonitorScheduleKind::twiceDaily),
                  fixtureMonitor("c", "Gamma", MonitorScheduleKind::manual, false)};
    s.feed = {fixturePost("101", "ana", {"a"}), fixturePost("102", "ben", {"a", "b"}, true)};
    s.runs = {fixtureRun("r1", "a", MonitorRunStatus::succeeded, 2, 60),
              fixtureRun("r2", "b", MonitorRunStatus::failed, 0, 120)};
    s.unseen.all = 1;
    s.unseen.byMonitor = {{"a", unseenOfAlpha}};
    return s;
}

// The view's root properties over a screen, as large as the window.
inline std::string monitorsViewFixture(const MonitorsScreenModel& screen,
                                       const MonitorSidebar& sidebar, int width, int height) {
    return QJsonDocument(QJsonObject{{"screen", QJsonObject::fromVariantMap(propertiesOf(screen))},
                                     {"sidebar", QJsonObject::fromVariantMap(
                                                     standInOf(sidebar, propertiesOf(sidebar)))},
                                     {"width", width},
                                     {"height", height}})
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

} // namespace quarry::testing
