#include <gtest/gtest.h>

#include <map>
#include <memory>

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QObject>

#include "Quarry/Platform/StoreReloadObserver.h"
#include "QuarryEngine/Platform/StoreChangeBus.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/TemporaryHome.h"

// Posts one notice for the root in args[0] with the revision in args[1] ("-" for none).
QY_TEST_HELPER(postRevision) {
    const auto& revision = args.at(1);
    quarry::StoreChangeBus::notifyChanged(
        args.at(0),
        revision == "-" ? std::nullopt : std::optional<std::int64_t>(std::stoll(revision)));
    return 0;
}

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

// A screen model as the observer sees it: something with a reload.
class Screen : public QObject {
public:
    explicit Screen(int* counter = nullptr) : reloads_(counter ? counter : &reloads) {}
    void reload() { ++*reloads_; }
    int reloads = 0;

private:
    int* reloads_;
};

struct Debounce {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(Timestamp::fromSeconds(1000));
    FakeDebounceTimer* timer = nullptr;

    StoreReloadObserver* observe(Screen& screen) {
        auto owned = std::make_unique<FakeDebounceTimer>(clock);
        timer = owned.get();
        return new StoreReloadObserver(StoreReloadObserver::weakReload(&screen), &screen,
                                       std::move(owned));
    }
    // Moves the clock on in steps of 10 ms, letting the timer fire on the way.
    void wait(int milliseconds) {
        for (int t = 0; t < milliseconds; t += 10) {
            clock->advance(0.01);
            timer->poll();
        }
    }
};

TEST(StoreReloadObserver, ReloadsOnceAfterEachQuietPeriod) {
    {
        Debounce d;
        Screen screen;
        auto* observer = d.observe(screen);
        for (int i = 0; i < 10; ++i) {
            observer->scheduleReload();
            d.wait(50);
        }
        EXPECT_EQ(screen.reloads, 0);
        d.wait(200);
        EXPECT_EQ(screen.reloads, 1);
        d.wait(1000);
        EXPECT_EQ(screen.reloads, 1);
    }
    {
        Debounce d;
        Screen screen;
        auto* observer = d.observe(screen);
        observer->scheduleReload();
        d.wait(400);
        observer->scheduleReload();
        d.wait(400);
        EXPECT_EQ(screen.reloads, 2);
    }
}

TEST(StoreReloadObserver, AReleasedOwnerIsNeverReloaded) {
    // An observer that outlives its model finds it gone when the wait ends.
    {
        Debounce d;
        int reloads = 0;
        auto* screen = new Screen(&reloads);
        auto owned = std::make_unique<FakeDebounceTimer>(d.clock);
        d.timer = owned.get();
        StoreReloadObserver observer(StoreReloadObserver::weakReload(screen), nullptr,
                                     std::move(owned));
        observer.scheduleReload();
        delete screen;
        d.wait(400);
        EXPECT_EQ(reloads, 0);
    }
    // Owned by the model, the observer and its pending wait go with it.
    {
        int reloads = 0;
        auto* screen = new Screen(&reloads);
        auto* observer = new StoreReloadObserver(StoreReloadObserver::weakReload(screen), screen);
        observer->scheduleReload();
        delete screen;
        QDeadlineTimer deadline(500);
        while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(reloads, 0);
    }
}

// Pumps the event loop until `reloads` passes `above` or `milliseconds` have gone.
void pumpWhile(const Screen& screen, int above, int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (screen.reloads <= above && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(StoreReloadObserver, AnotherProcessesWriteReloadsTheScreenAndThisProcesssOwnDoesNot) {
    TemporaryHome home;
    Screen screen;
    auto* observer = new StoreReloadObserver(StoreReloadObserver::weakReload(&screen), &screen);
    observer->start(home.root());
    observer->start(home.root());
    ASSERT_TRUE(observer->isListening());

    Subprocess::Options options;
    options.executable = QUARRYCTL_PATH;
    options.arguments = {"monitor", "create", "Designers", "hiring designers"};
    const auto variables = home.programEnvironment().variables();
    options.environment = std::map<std::string, std::string>(variables.begin(), variables.end());
    const auto created = Subprocess::run(options);
    ASSERT_TRUE(created.succeeded()) << created.standardError;
    pumpWhile(screen, 0, 10000);
    EXPECT_EQ(screen.reloads, 1);

    // The screen patched its rows after its own write: its notice is skipped.
    StoreChangeBus::notifyChanged(home.root());
    pumpWhile(screen, 1, 1000);
    EXPECT_EQ(screen.reloads, 1);

    // Unless the screen follows its own writes for now (a run of its own).
    bool following = true;
    observer->followOwnNoticesWhile([&] { return following; });
    StoreChangeBus::notifyChanged(home.root());
    pumpWhile(screen, 1, 10000);
    EXPECT_EQ(screen.reloads, 2);
    following = false;
    StoreChangeBus::notifyChanged(home.root());
    pumpWhile(screen, 2, 1000);
    EXPECT_EQ(screen.reloads, 2);
}

TEST(StoreReloadObserver, AnotherProcesssNoticeOfTheRevisionShownLoadsNothing) {
    TemporaryHome home;
    Screen screen;
    auto* observer = new StoreReloadObserver(StoreReloadObserver::weakReload(&screen), &screen);
    observer->start(home.root());
    observer->setShownRevision(7);
    struct Case {
        std::string revision;
        int reloads;
    };
    // The shown revision again; a later one; a smaller one (written by a build that does not
    // count); none at all.
    const std::vector<Case> cases = {{"7", 0}, {"8", 1}, {"3", 2}, {"-", 3}};
    for (const auto& c : cases) {
        const auto posted =
            Subprocess::run(helper("postRevision", {home.root().string(), c.revision}));
        ASSERT_TRUE(posted.succeeded()) << posted.standardError;
        const int before = screen.reloads;
        pumpWhile(screen, before, c.reloads > before ? 10000 : 1000);
        EXPECT_EQ(screen.reloads, c.reloads) << c.revision;
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
