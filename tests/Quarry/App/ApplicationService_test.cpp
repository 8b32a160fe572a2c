/*
 * Exercises ApplicationService over real D-Bus messages inside one process. One private bus serves
 * the whole suite, while each test gets a fresh service whose two callbacks write into opened and
 * raised. The app and its caller use separately named connections, so the bus treats them as two
 * clients. The service answers on the test's own thread, so that thread has to keep running its
 * event loop while a call is under way: calls are either asynchronous or made from a second
 * thread.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <QtCore/QStandardPaths>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>

#include "Quarry/App/ApplicationService.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/Quarry/support/PrivateSessionBus.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

// The app's service on a session bus of the test's own, and a second connection that calls it
// as the desktop (or a second start) would.
class ApplicationServiceTest : public ::testing::Test {
protected:
    // Starts one daemon for all the tests. Without the executable bus_ stays null, and SetUp then
    // skips each test.
    static void SetUpTestSuite() {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) return;
        bus_ = new PrivateSessionBus;
    }
    // Deleting null does nothing, so this also holds when the suite was skipped.
    static void TearDownTestSuite() {
        delete bus_;
        bus_ = nullptr;
    }
    void SetUp() override {
        if (!bus_) GTEST_SKIP() << "no dbus-daemon on this machine";
        ASSERT_FALSE(bus_->address.isEmpty());
        // The callbacks only record what they are given, in the order monitor, lead. They capture
        // the fixture, which owns the service and so outlives it.
        service = std::make_unique<ApplicationService>(
            ApplicationService::Screens{[this](const QString& monitor, const QString& lead) {
                                            opened.emplace_back(monitor, lead);
                                        },
                                        [this] { ++raised; }});
    }
    // The app's connection outlasts a single test, so the name and the object must be given back
    // here or the next registerOn would meet the old ones. GoogleTest runs TearDown after a
    // skipped SetUp too, hence the check for null.
    void TearDown() override {
        if (!bus_) return;
        app().unregisterService(QString::fromLatin1(ApplicationService::serviceName));
        app().unregisterObject(QString::fromLatin1(ApplicationService::objectPath));
    }
    // Each side's own connection, as two processes have.
    static QDBusConnection app() {
        // Qt keeps connections by name: a second call with the same name returns the connection
        // already open, so registering and unregistering act on the same one.
        return QDBusConnection::connectToBus(bus_->address, QStringLiteral("service-app"));
    }
    static QDBusConnection caller() {
        return QDBusConnection::connectToBus(bus_->address, QStringLiteral("service-caller"));
    }
    // A call from the caller's connection, answered while this thread runs the app's loop.
    static QDBusMessage call(const QString& method, const QVariantList& arguments) {
        auto message =
            QDBusMessage::createMethodCall(QString::fromLatin1(ApplicationService::serviceName),
                                           QString::fromLatin1(ApplicationService::objectPath),
                                           QStringLiteral("org.freedesktop.Application"), method);
        message.setArguments(arguments);
        // Must not block: the service lives on this thread, and a blocking call would keep it from
        // ever answering.
        auto pending = caller().asyncCall(message, 10'000);
        // Runs the event loop until the reply is in. After a timeout the failure is recorded and
        // the reply returned is not a ReplyMessage, so the caller's type check fails as well.
        EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); }, std::chrono::seconds(10)));
        return pending.reply();
    }

    static inline PrivateSessionBus* bus_ = nullptr;
    std::unique_ptr<ApplicationService> service;
    // Each request to open a lead, as monitor then lead; the monitor is empty when the request
    // named none.
    std::vector<std::pair<QString, QString>> opened;
    // How often the service asked for the window to be raised without a lead.
    int raised = 0;
};

TEST_F(ApplicationServiceTest, TheInterfaceOpensTheLeadItIsAskedFor) {
    ASSERT_TRUE(service->registerOn(app()));
    // The action's parameters travel as a list of D-Bus variants, so each value is wrapped in a
    // QDBusVariant first.
    const QVariant pair = QVariant::fromValue(QDBusVariant(QStringList{"m1", "1001"}));
    const QVariant one = QVariant::fromValue(QDBusVariant(QStringLiteral("1002")));
    const QVariant number = QVariant::fromValue(QDBusVariant(7));
    struct Case {
        const char* name;
        QString method;
        QVariantList arguments;
        std::vector<std::pair<QString, QString>> opened;
        int raised;
    };
    // Two strings are read as monitor and lead, one string as a lead with an empty monitor. All
    // the other cases, among them a number, an unknown action and a file to open, just raise the
    // window, so a malformed request still gets a visible answer.
    const std::vector<Case> cases{
        {"a monitor and a lead",
         "ActivateAction",
         {"open-lead", QVariantList{pair}, QVariantMap()},
         {{"m1", "1001"}},
         0},
        {"a lead alone",
         "ActivateAction",
         {"open-lead", QVariantList{one}, QVariantMap()},
         {{"", "1002"}},
         0},
        {"no lead", "ActivateAction", {"open-lead", QVariantList{}, QVariantMap()}, {}, 1},
        {"not a lead", "ActivateAction", {"open-lead", QVariantList{number}, QVariantMap()}, {}, 1},
        {"another action", "ActivateAction", {"quit", QVariantList{one}, QVariantMap()}, {}, 1},
        {"activate", "Activate", {QVariantMap()}, {}, 1},
        {"open", "Open", {QStringList{"file:///x"}, QVariantMap()}, {}, 1},
    };
    // One service handles all the cases, so the records are cleared before each; otherwise the
    // second case would also see the first one's lead.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        raised = 0;
        const auto reply = call(c.method, c.arguments);
        // Requests that open nothing must be answered with a normal reply too, not with a D-Bus
        // error.
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(raised, c.raised);
    }
}

TEST_F(ApplicationServiceTest, ASecondStartHandsItsRequestToTheFirst) {
    ASSERT_TRUE(service->registerOn(app()));
    // The second start finds the name taken and registers nothing.
    ApplicationService second(
        {[](const QString&, const QString&) { ADD_FAILURE(); }, [] { ADD_FAILURE(); }});
    // Uses the caller's connection because the name is already owned by the app's; the refusal
    // comes from the bus, as it would between two processes.
    EXPECT_FALSE(second.registerOn(caller()));
    EXPECT_TRUE(caller().interface()->isServiceRegistered(
        QString::fromLatin1(ApplicationService::serviceName)));

    // Its arguments go to the first; the call blocks, so it runs beside this thread's loop.
    const std::vector<std::pair<QStringList, std::pair<QString, QString>>> starts{
        {{"Quarry", "--open-lead", "1001", "m1"}, {"m1", "1001"}},
        {{"Quarry", "--open-lead", "1002"}, {"", "1002"}},
    };
    // The command line gives the lead before the monitor, the callback the monitor before the
    // lead: "1001", "m1" arrives as {"m1", "1001"}.
    for (const auto& [arguments, expected] : starts) {
        opened.clear();
        bool handed = false;
        // The thread gets its own copy of the arguments. It writes handed, which is read only
        // after the join.
        std::thread start([&, arguments = arguments] {
            handed = ApplicationService::handOver(
                QDBusConnection::connectToBus(bus_->address, QStringLiteral("second-start")),
                arguments);
        });
        EXPECT_TRUE(waitUntil([&] { return !opened.empty(); }, std::chrono::seconds(10)));
        start.join();
        EXPECT_TRUE(handed);
        EXPECT_EQ(opened, (std::vector<std::pair<QString, QString>>{expected}));
    }
    std::thread plain([] {
        EXPECT_TRUE(ApplicationService::handOver(
            QDBusConnection::connectToBus(bus_->address, QStringLiteral("second-start")),
            {"Quarry"}));
    });
    // Nothing has raised the window so far in this test, since both earlier starts carried a lead;
    // exactly 1 therefore means this start alone did it.
    EXPECT_TRUE(waitUntil([&] { return raised == 1; }, std::chrono::seconds(10)));
    plain.join();

    // With no copy running there is no one to hand to.
    TearDown();
    // The explicit TearDown has released the name, so handOver must report false, which tells a
    // start that it is the first. GoogleTest calls TearDown once more after the body, with nothing
    // left to release.
    EXPECT_FALSE(ApplicationService::handOver(caller(), {"Quarry"}));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
