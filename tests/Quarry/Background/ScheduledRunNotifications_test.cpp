/*
 * Checks lead and failure notices against a fake notification centre that records what it is asked
 * to show. The scheduled-run functions take a finished batch of decisions and have posted it by
 * the time they return, so those tests read the requests straight away. LeadNotifier works from
 * the status it last fetched, so its tests call refreshStatus, run the event loop until the status
 * arrives, post, and then wait for AsyncBridge to be idle before reading the requests. Log lines
 * are compared whole and in order, which makes the exact wording part of what is tested.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>

#include "Quarry/Background/LeadNotifier.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Platform/Clock.h"
#include "Quarry/Platform/FakeNotificationCenter.h"
#include "QuarryEngine/Delivery/ScheduledRunNotifications.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "tests/Quarry/support/AppProcess.h"
#include "tests/Quarry/support/LoggedLines.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

// The count and the post ids are separate inputs: newPosts feeds the title, while a test that
// cares which lead is opened sets postIds itself.
MonitorNotificationDecision leadDecision(std::string id, std::int64_t newPosts) {
    MonitorNotificationDecision decision{true, "m", {}, std::nullopt, std::nullopt};
    decision.notification =
        MonitorNotification{std::move(id), "m", "Designers", newPosts, false, Timestamp()};
    return decision;
}

// The quota flag also picks the title, "Title q" or "Title f", so a recorded request shows which
// kind of failure it came from.
MonitorFailureNotificationDecision failureDecision(std::string id, bool quota) {
    MonitorFailureNotification notice{
        std::move(id), "m",   "Designers", "Title " + std::string(quota ? "q" : "f"),
        "Body",        quota, Timestamp()};
    return {true, notice, std::nullopt};
}

TEST(ScheduledRunNotifications, NewLeadNoticesInOrderWithTheirTexts) {
    TemporaryHome home;
    // The log file lies inside the temporary home, so home is declared first and therefore
    // destroyed last.
    LoggedLines logged(home.base() / "stderr.txt");
    FakeNotificationCenter center;
    center.status = NotificationAuthorization::authorized;
    auto withoutNotice = leadDecision("x", 1);
    // The decision's leading flag stays true; only the notification is gone, so this covers a
    // decision with nothing to post.
    withoutNotice.notification.reset();
    auto one = leadDecision("a", 1);
    one.postIds = {"1001"};
    // The count of 5 differs from the two ids below on purpose: the expected title "5 new leads on
    // X" shows that the number comes from newPosts and not from the length of postIds.
    auto several = leadDecision("c", 5);
    several.postIds = {"1002", "1003"};
    // Four decisions go in and two requests come out: "x" has no notification and "b" counts zero
    // new posts, while "a" and "c" keep their order.
    postNewLeadNotifications({one, withoutNotice, leadDecision("b", 0), several}, center);
    // The same "Open" as the app's own notices; one lead's notice opens that lead, the notice of
    // several the monitor's feed.
    const std::vector<NotificationAction> open{{"default", "Open"}, {"open", "Open"}};
    EXPECT_EQ(center.requests,
              (std::vector<NotificationRequest>{
                  {"a", "1 new lead on X", "Designers caught someone worth replying to.", open,
                   "monitor:m", "m", "1001"},
                  {"c", "5 new leads on X", "Designers caught people worth replying to.", open,
                   "monitor:m", "m", ""}}));
    // Nothing to tell: the centre is not even asked.
    const int asked = center.settingsQueries;
    postNewLeadNotifications({}, center);
    GrokHealth health(home.base() / "health.json");
    postFailureNotifications({}, center, health, Timestamp::now());
    // Comparing the query count matters here, since an empty batch would leave the requests
    // unchanged even if the centre had been asked.
    EXPECT_EQ(center.settingsQueries, asked);
    EXPECT_TRUE(logged.messages("background").empty());
}

TEST(ScheduledRunNotifications, OnlyAnAuthorizedCentreIsToldAndEachRefusalIsLogged) {
    // Provisional and ephemeral count as refusals just like denied. Home, log, centre and health
    // are built anew for each status, so no line or mark carries over from the round before.
    for (const auto status :
         {NotificationAuthorization::denied, NotificationAuthorization::notDetermined,
          NotificationAuthorization::provisional, NotificationAuthorization::ephemeral}) {
        TemporaryHome home;
        LoggedLines logged(home.base() / "stderr.txt");
        FakeNotificationCenter center;
        center.status = status;
        GrokHealth health(home.base() / "health.json");
        const FakeClock clock(Timestamp::fromSeconds(1'800'000'000));
        // A skipped batch gives one log line with its size, here "skipping 3", and not one line
        // per notice.
        postNewLeadNotifications({leadDecision("a", 1), leadDecision("b", 2), leadDecision("c", 3)},
                                 center);
        postFailureNotifications({failureDecision("f", false), failureDecision("q", true)}, center,
                                 health, clock.now());
        EXPECT_TRUE(center.requests.empty());
        EXPECT_EQ(
            logged.messages("background"),
            (std::vector<std::string>{"notifications not authorized — skipping 3",
                                      "notifications not authorized — skipping 2 failure alerts"}));
        // One failure of each kind was skipped, so both marks are checked: a notice that was never
        // handed to the centre must not be recorded as given.
        EXPECT_FALSE(health.currentSnapshot().quotaNotifiedAt);
        EXPECT_FALSE(health.currentSnapshot().sustainedFailureNotifiedAt);
    }
}

TEST(ScheduledRunNotifications, FailureNoticesMarkTheGrokHealthEvenWhenRefused) {
    TemporaryHome home;
    FakeNotificationCenter center;
    center.status = NotificationAuthorization::authorized;
    // The fake still records a request that it refuses, which is why the requests can be compared
    // at the end of this test.
    center.failDelivery = true;
    GrokHealth health(home.base() / "health.json");
    FakeClock clock(Timestamp::fromSeconds(1'800'000'000));
    postFailureNotifications({failureDecision("f", false)}, center, health, clock.now());
    EXPECT_EQ(health.currentSnapshot().sustainedFailureNotifiedAt, clock.now());
    EXPECT_FALSE(health.currentSnapshot().quotaNotifiedAt);
    // Moving the clock from 1'800'000'000 to 1'800'000'060 gives the quota mark a time of its own,
    // so it cannot be confused with the earlier failure mark.
    clock.advance(60);
    postFailureNotifications({failureDecision("q", true)}, center, health, clock.now());
    EXPECT_EQ(health.currentSnapshot().quotaNotifiedAt, clock.now());
    // Only id, title and body are given, so every other field must equal that of a default
    // request.
    EXPECT_EQ(center.requests, (std::vector<NotificationRequest>{{"f", "Title f", "Body"},
                                                                 {"q", "Title q", "Body"}}));
}

TEST(ScheduledRunNotifications, ARefusedNoticeIsLoggedAndTheNextStillGoesOut) {
    TemporaryHome home;
    LoggedLines logged(home.base() / "stderr.txt");
    FakeNotificationCenter center;
    center.status = NotificationAuthorization::authorized;
    center.failDelivery = true;
    GrokHealth health(home.base() / "health.json");
    const FakeClock clock(Timestamp::fromSeconds(1'800'000'000));
    postNewLeadNotifications({leadDecision("a", 1), leadDecision("b", 2)}, center);
    postFailureNotifications({failureDecision("f", false)}, center, health, clock.now());
    // Two lead notices and one failure notice: a refusal does not stop the rest of the batch.
    EXPECT_EQ(center.requests.size(), 3u);
    EXPECT_EQ(logged.messages("background"),
              (std::vector<std::string>{"notification a not delivered: refused",
                                        "notification b not delivered: refused",
                                        "notification f not delivered: refused"}));
}

// Runs the event loop until `done` holds or five seconds have passed.
template <class Done> bool spinUntil(Done done) {
    // The limit is in milliseconds and keeps a condition that never holds from hanging the test.
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
    }
    // Asked once more after the loop, so a condition met in the last pass still counts when the
    // deadline has just expired. It also means that done is called again after it has held, so it
    // must be repeatable.
    return done();
}

TEST(LeadNotifier, PostsOnlyOnceAuthorizedAsLastRefreshed) {
    auto center = std::make_shared<FakeNotificationCenter>();
    center->status = NotificationAuthorization::authorized;
    LeadNotifier notifier(center);
    // Not yet refreshed: not determined, so nothing goes out.
    EXPECT_EQ(notifier.statusName(), "notDetermined");
    // This notice is dropped, not kept for later: the three requests counted below do not include
    // it.
    notifier.notifyNewLeads(2, "Designers");
    notifier.refreshStatus();
    ASSERT_TRUE(
        spinUntil([&] { return notifier.status() == NotificationAuthorization::authorized; }));
    EXPECT_EQ(notifier.statusName(), "authorized");

    // Four calls give three requests, because a count of zero posts nothing. The last two calls
    // are identical and must still become two notices with different ids.
    notifier.notifyNewLeads(0, "Designers");
    notifier.notifyNewLeads(1, "Designers");
    notifier.notifyNewLeads(3, "Designers");
    notifier.notifyNewLeads(3, "Designers");
    ASSERT_TRUE(AsyncBridge::waitForIdle(5000));
    ASSERT_EQ(center->requests.size(), 3u);
    EXPECT_EQ(center->requests[0].title, "1 new lead on X");
    EXPECT_EQ(center->requests[0].body, "Designers just caught someone worth replying to.");
    EXPECT_EQ(center->requests[1].title, "3 new leads on X");
    EXPECT_EQ(center->requests[1].body, "Designers just caught people worth replying to.");
    EXPECT_NE(center->requests[1].id, center->requests[2].id);
    EXPECT_EQ(center->requests[0].id.size(), 36u);

    // Changing the centre is not enough by itself; the notifier acts on the new status after the
    // refresh below.
    center->status = NotificationAuthorization::provisional;
    notifier.refreshStatus();
    ASSERT_TRUE(spinUntil([&] { return notifier.statusName() == "provisional"; }));
    notifier.notifyNewLeads(1, "Designers");
    ASSERT_TRUE(AsyncBridge::waitForIdle(5000));
    // Still three: a provisional status stops the notice just as an undetermined one does.
    EXPECT_EQ(center->requests.size(), 3u);
}

TEST(LeadNotifier, AnOpenedNoticeNamesItsOneLeadOrElseItsMonitor) {
    auto center = std::make_shared<FakeNotificationCenter>();
    center->status = NotificationAuthorization::authorized;
    LeadNotifier notifier(center);
    notifier.refreshStatus();
    ASSERT_TRUE(
        spinUntil([&] { return notifier.status() == NotificationAuthorization::authorized; }));
    std::vector<std::pair<QString, QString>> opened;
    // Connected without a receiver object, so the lambda runs directly in the thread that emits
    // the signal, and opened needs no locking as long as that is the test's thread.
    QObject::connect(
        &notifier, &LeadNotifier::openRequested,
        [&](const QString& monitor, const QString& lead) { opened.emplace_back(monitor, lead); });

    notifier.notifyNewLeads(1, "Designers", "m1", "post-1");
    // A lead id is passed along with a count of 3; the notice must ignore it and open the monitor
    // alone, as the {"m1", ""} case expects.
    notifier.notifyNewLeads(3, "Designers", "m1", "post-2");
    // With no monitor given, the notice falls into the group "monitors:all" and opens with both
    // names empty.
    notifier.notifyNewLeads(2, "All Monitors");
    ASSERT_TRUE(AsyncBridge::waitForIdle(5000));
    ASSERT_EQ(center->requests.size(), 3u);
    const std::vector<NotificationAction> actions{{"default", "Open"}, {"open", "Open"}};
    for (const auto& request : center->requests) EXPECT_EQ(request.actions, actions);
    EXPECT_EQ(center->requests[0].group, "monitor:m1");
    EXPECT_EQ(center->requests[1].group, "monitor:m1");
    EXPECT_EQ(center->requests[2].group, "monitors:all");

    // {notice, action key, what opens}; keys that do not open and notices not ours do nothing.
    const std::vector<std::tuple<std::string, std::string, std::pair<QString, QString>>> cases = {
        {center->requests[0].id, "default", {"m1", "post-1"}},
        {center->requests[0].id, "open", {"m1", "post-1"}},
        {center->requests[1].id, "open", {"m1", ""}},
        {center->requests[2].id, "default", {"", ""}},
    };
    // The first notice is invoked twice and must open both times, so it has to stay known after
    // its first use.
    for (const auto& [id, key, _] : cases) center->invoke(id, key);
    center->invoke(center->requests[0].id, "snooze");
    center->invoke("someone-else", "open");
    std::vector<std::pair<QString, QString>> expected;
    for (const auto& entry : cases) expected.push_back(std::get<2>(entry));
    // Compared without running the event loop, so each signal must have been emitted before invoke
    // returned. Six invocations may leave only four entries.
    EXPECT_EQ(opened, expected);
}

// A centre whose first delivery is slow, as a notification server that is still starting is.
class SlowFirstCenter : public FakeNotificationCenter {
public:
    // The pause comes before the request is recorded, so a later notice delivered in parallel
    // would overtake the first and show up in the wrong order.
    std::optional<std::string> add(const NotificationRequest& request) override {
        // exchange returns the old value, false for the first caller and true afterwards, so
        // exactly one delivery sleeps even if several threads arrive together.
        if (!slowed_.exchange(true)) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return FakeNotificationCenter::add(request);
    }

private:
    std::atomic<bool> slowed_{false};
};

TEST(LeadNotifier, NoticesReachTheCentreInTheOrderTheyWereAskedFor) {
    auto center = std::make_shared<SlowFirstCenter>();
    center->status = NotificationAuthorization::authorized;
    LeadNotifier notifier(center);
    notifier.refreshStatus();
    ASSERT_TRUE(
        spinUntil([&] { return notifier.status() == NotificationAuthorization::authorized; }));
    // Each notice has its own count, so its title tells its place in the order.
    for (int count = 1; count <= 4; ++count) notifier.notifyNewLeads(count, "Designers");
    ASSERT_TRUE(AsyncBridge::waitForIdle(5000));
    std::vector<std::string> titles;
    for (const auto& r : center->requests) titles.push_back(r.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"1 new lead on X", "2 new leads on X",
                                                "3 new leads on X", "4 new leads on X"}));
}

TEST(LeadNotifier, ARefusedNoticeIsLoggedAndTheNextStillGoesOut) {
    TemporaryHome home;
    LoggedLines logged(home.base() / "stderr.txt");
    auto center = std::make_shared<FakeNotificationCenter>();
    center->status = NotificationAuthorization::authorized;
    center->failDelivery = true;
    LeadNotifier notifier(center);
    notifier.refreshStatus();
    ASSERT_TRUE(
        spinUntil([&] { return notifier.status() == NotificationAuthorization::authorized; }));
    notifier.notifyNewLeads(1, "Designers");
    notifier.notifyNewLeads(2, "Designers");
    ASSERT_TRUE(AsyncBridge::waitForIdle(5000));
    ASSERT_EQ(center->requests.size(), 2u);
    // The notifier makes up the ids itself, so the expected lines take them from the recorded
    // requests.
    EXPECT_EQ(logged.messages("background"),
              (std::vector<std::string>{
                  "notification " + center->requests[0].id + " not delivered: refused",
                  "notification " + center->requests[1].id + " not delivered: refused"}));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
