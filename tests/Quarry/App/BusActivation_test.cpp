#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <QtCore/QStandardPaths>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCall>
#include <QtDBus/QDBusVariant>

#include "Quarry/App/ApplicationService.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/Quarry/support/AppProcess.h"
#include "tests/Quarry/support/PrivateSessionBus.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

// Nothing runs the app: a bus of the test's own whose service folder (its XDG_DATA_DIRS) holds
// only the app's D-Bus service file, made from the template that is installed. Asked to open a
// lead on the app's name, the bus starts the app from that file, and the app shows the lead.
TEST(BusActivation, OpenLeadOnTheAppsNameStartsTheAppFromItsServiceFileAndShowsTheLead) {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        GTEST_SKIP() << "no dbus-daemon on this machine";
    BackendFixture fixture;
    savedMonitor(*fixture.leadStore, "m1", "Design");
    seedLead(*fixture.leadStore, "m1", {"1001", "ana", "who makes widgets?", 5000}, 6000);
    const auto& home = fixture.home;
    // Past the first-run screens, as a user who has set up.
    Subprocess::Options identity;
    identity.executable = QUARRYCTL_PATH;
    identity.arguments = {"identity", "set", "janedoe"};
    identity.environment = childEnvironment(home.programEnvironment());
    ASSERT_TRUE(Subprocess::run(identity).succeeded());

    const fs::path services = home.base() / "share" / "dbus-1" / "services";
    writeServiceFile(services, "com.quarry.Quarry");

    const auto dump = home.base() / "dump.json";
    auto environment = headless(home.programEnvironment({
        {"QT_QPA_PLATFORM", "offscreen"},
        {"QUARRY_UI_DUMP", dump.string()},
        {"QUARRY_SKIP_TERMS", ""},
        {"XCTestBundlePath", ""},
        {"XDG_CONFIG_HOME", (home.base() / "config").string()},
        {"XDG_DATA_DIRS", (home.base() / "share").string()},
    }));
    PrivateSessionBus bus(environment);
    ASSERT_FALSE(bus.address.isEmpty());
    auto caller = QDBusConnection::connectToBus(bus.address, QStringLiteral("activation-caller"));
    ASSERT_TRUE(caller.isConnected());
    const auto name = QString::fromLatin1(ApplicationService::serviceName);
    ASSERT_FALSE(caller.interface()->isServiceRegistered(name).value());

    auto call = QDBusMessage::createMethodCall(
        name, QString::fromLatin1(ApplicationService::objectPath),
        QStringLiteral("org.freedesktop.Application"), QStringLiteral("ActivateAction"));
    call << QStringLiteral("open-lead")
         << QVariantList{QVariant::fromValue(QDBusVariant(QStringList{"m1", "1001"}))}
         << QVariantMap();
    auto pending = caller.asyncCall(call, 90'000);
    ASSERT_TRUE(waitUntil([&] { return pending.isFinished(); }, std::chrono::seconds(90)));
    EXPECT_EQ(pending.reply().type(), QDBusMessage::ReplyMessage)
        << pending.reply().errorMessage().toStdString();

    // The started app is the bus's child; it is ended here and reaped by the bus.
    const auto pid = caller.interface()->servicePid(name);
    ASSERT_TRUE(pid.isValid()) << pid.error().message().toStdString();
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto handle = shownText(dump, "inbox.detail.name");
            return handle && handle->find("ana") != std::string::npos;
        },
        std::chrono::seconds(60)))
        << "the window never showed the lead";
    ::kill(static_cast<pid_t>(pid.value()), SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return !caller.interface()->isServiceRegistered(name).value(); },
                          std::chrono::seconds(30)));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
