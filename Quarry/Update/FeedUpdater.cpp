/*
 * Drives an update cycle as a chain of steps: check, offer, download, unpack, install. Slow work
 * goes to AsyncBridge::runWeak, whose worker returns a value or an error, and the callback beside
 * it starts the next step or ends the cycle. The driver shows each stage and hands back the user's
 * choices and acknowledgements. busy_ spans the whole chain, including the waits for the driver,
 * and keeps a second check from starting. guard_ ties pending results, timers and late replies to
 * the updater's lifetime.
 */
#include "Quarry/Update/FeedUpdater.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include "Quarry/Platform/AppBuildVersion.h"
#include "Quarry/Platform/AppBundle.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Update/UpdateInstaller.h"
#include "QuarryCore/Encoding/Base64.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Platform/Crypto.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/HttpClient.h"
#include "QuarryEngine/Platform/ServiceURL.h"

namespace quarry {
namespace fs = std::filesystem;

namespace {

// What one piece of background work gives back: a value, or why it failed.
template <class T> struct StepOutcome {
    // Callers test value first; error carries meaning only when value is empty.
    std::optional<T> value;
    std::string error;
    static StepOutcome failed(std::string why) { return {std::nullopt, std::move(why)}; }
};

// An absent setting and one of only whitespace both come out empty, so source() needs a single
// test for "not set".
std::string settingText(const std::optional<std::string>& text) {
    return text ? Text::trimWhitespaceAndNewlines(*text) : std::string();
}

// Runs on a worker and touches no updater state. Each failure becomes a sentence fit for the
// driver, and a feed that passes has a version that splits into parts and an accepted download
// address.
StepOutcome<UpdateFeed> fetchFeed(const std::string& address) {
    HttpRequest request;
    request.url = address;
    request.timeout = std::chrono::seconds(30);
    request.maxResponseBytes = 256 * 1024;
    const auto response = HttpClient::send(request);
    // transportError is read only on this branch, where no response arrived; an HTTP error status
    // is a received response and falls to the next test.
    if (!response.receivedResponse())
        return StepOutcome<UpdateFeed>::failed("The update feed could not be reached: " +
                                               *response.transportError);
    if (!response.isSuccess())
        return StepOutcome<UpdateFeed>::failed("The update feed answered with HTTP status " +
                                               std::to_string(response.status) + ".");
    UpdateFeed feed;
    // The decoder reports a malformed feed by throwing; catching it here turns it into an ordinary
    // failed step.
    try {
        feed = CoreJSON::decode<UpdateFeed>(response.body);
    } catch (const std::exception& error) {
        return StepOutcome<UpdateFeed>::failed(std::string("The update feed is not readable: ") +
                                               error.what());
    }
    // Checked before the version comparison in check(), which needs a feed version that can be
    // split into parts.
    if (!versionParts(feed.version))
        return StepOutcome<UpdateFeed>::failed("The update feed's version \"" + feed.version +
                                               "\" is not a version number.");
    if (!ServiceURL::acceptedEndpoint(feed.url))
        return StepOutcome<UpdateFeed>::failed(
            "The update's download address must be https (or http to this computer).");
    return {feed, {}};
}

// Both the executable and the share directory must be present. start() sweeps only such a prefix,
// and download() refuses to go on without one.
bool isInstalledLayout(const fs::path& root) {
    return Files::isExecutableFile(root / "bin" / "Quarry") &&
           fs::is_directory(root / "share" / "quarry");
}

} // namespace

FeedUpdater::Options FeedUpdater::Options::forRunningApp(const QuarryEnvironment& environment) {
    Options options;
    options.feedAddress = environment.value(feedVariable);
    options.publicKey = environment.value(keyVariable);
    options.runningVersion = QUARRY_APP_VERSION;
    // Two steps up from the executable: /opt/quarry/bin/Quarry gives /opt/quarry. When the path is
    // unknown, installRoot stays empty.
    if (const auto executable = AppBundle::main().executablePath())
        options.installRoot = executable->parent_path().parent_path();
    options.relaunch = [](const fs::path& executable) {
        // The first argument is the program's own name, which startDetached takes separately, so
        // it is dropped before the rest are passed on.
        QStringList arguments = QCoreApplication::arguments();
        if (!arguments.isEmpty()) arguments.removeFirst();
        // A detached process outlives this one, so it is started first and quit() follows.
        QProcess::startDetached(QString::fromStdString(executable.string()), arguments);
        QCoreApplication::quit();
    };
    return options;
}

// Works the settings out afresh on each call. Exactly one of feedAddress and problem is set in the
// result, and check() relies on that when it dereferences problem. A missing feed address is
// tested first, so an unconfigured app gets notConfiguredText and no complaint about the key.
FeedUpdater::Source FeedUpdater::source(const Options& options) {
    Source source;
    const auto feed = settingText(options.feedAddress);
    const auto key = settingText(options.publicKey);
    if (feed.empty()) {
        source.problem = notConfiguredText;
        return source;
    }
    if (!ServiceURL::acceptedEndpoint(feed)) {
        source.problem = "The update feed address must be https (or http to this computer).";
        return source;
    }
    const auto raw = Base64::decode(key);
    // The length test catches text that is valid Base64 but not a raw key, such as a longer
    // encoded key container.
    if (!raw || raw->size() != 32) {
        source.problem = std::string("The update source has no Ed25519 public key: ") +
                         keyVariable + " must hold the Base64 of its 32 bytes.";
        return source;
    }
    source.feedAddress = feed;
    source.publicKey = *raw;
    return source;
}

FeedUpdater::FeedUpdater(UpdateDriverCalls& driver, Options options)
    : driver_(driver), options_(std::move(options)), guard_(std::make_unique<QObject>()) {}

FeedUpdater::~FeedUpdater() {
    // Tells a download still running on its worker to stop; the worker holds a token of this same
    // stop source.
    downloadStop_.request_stop();
}

std::optional<std::string> FeedUpdater::start() {
    // Comes before the source test, so leftover staging is swept even when no update source is
    // configured. The count it returns is not used.
    if (isInstalledLayout(options_.installRoot))
        AsyncBridge::runWeak(
            guard_.get(),
            [root = options_.installRoot] { return UpdateInstaller::sweepStaleStaging(root); },
            [](std::size_t) {});
    if (const auto problem = source(options_).problem) return problem;
    driver_.permissionRequest([this](UpdatePermission permission) {
        if (!permission.automaticChecks) return;
        // The timer is a child of guard_, so destroying the updater also ends the background
        // checks.
        auto* timer = new QTimer(guard_.get());
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, guard_.get(), [this, timer] {
            // Single-shot marks the first tick. That tick turns the timer into a repeating one
            // with the long interval; later ticks skip this. The default 24 hours is 86,400,000
            // ms, which fits an int; an interval beyond about 24.8 days is capped at the largest
            // int.
            if (timer->isSingleShot()) {
                timer->setSingleShot(false);
                timer->start(static_cast<int>(std::min<std::int64_t>(
                    options_.backgroundCheckInterval.count(), std::numeric_limits<int>::max())));
            }
            // A tick that falls inside a running cycle is dropped, not queued; the next one comes
            // a full interval later.
            if (!busy_) check(false);
        });
        timer->start(static_cast<int>(options_.firstBackgroundCheck.count()));
    });
    return std::nullopt;
}

// An updater with no usable source never started, so a check has nothing to look at; the
// manager says so instead.
bool FeedUpdater::canCheckForUpdates() const {
    return !busy_ && !source(options_).problem;
}

void FeedUpdater::checkForUpdates() {
    if (!canCheckForUpdates()) return;
    // Set before the driver is called, so a check requested from inside that call is turned away.
    busy_ = true;
    // A stop source that has been stopped stays stopped, so each cycle needs a new one.
    downloadStop_ = std::stop_source();
    driver_.userInitiatedCheckStarted([stop = downloadStop_]() mutable { stop.request_stop(); });
    check(true);
}

void FeedUpdater::check(bool userInitiated) {
    // The timer path arrives here without busy_ set; checkForUpdates() has already set it.
    busy_ = true;
    const auto where = source(options_);
    if (!where.feedAddress) {
        // A background check has nobody to tell; the user's own check says why.
        if (userInitiated)
            fail(*where.problem);
        else
            endCycle();
        return;
    }
    AsyncBridge::runWeak(
        guard_.get(), [address = *where.feedAddress] { return fetchFeed(address); },
        [this, userInitiated](StepOutcome<UpdateFeed> fetched) {
            if (!fetched.value) {
                if (userInitiated)
                    fail(fetched.error);
                else
                    endCycle();
                return;
            }
            // An equal version counts as no update: running 1.4.0 against a feed of 1.4.0 ends
            // here. Background checks report this to the driver too, and the cycle stays open
            // until the driver acknowledges.
            if (!isNewerVersion(fetched.value->version, options_.runningVersion)) {
                driver_.noUpdateFound("Quarry " + options_.runningVersion +
                                          " is the newest version.",
                                      [this] { endCycle(); });
                return;
            }
            offer(*fetched.value, userInitiated);
        });
}

void FeedUpdater::offer(const UpdateFeed& feed, bool userInitiated) {
    OfferedUpdate update;
    update.displayVersion = feed.displayVersion.value_or("");
    update.version = feed.version;
    update.title = feed.title;
    update.critical = feed.critical.value_or(false);
    update.releaseNotesAddress = feed.releaseNotes;
    update.informationAddress = feed.information;
    // Turns null once guard_ is destroyed, so a reply that arrives after the updater is gone is
    // ignored.
    QPointer<QObject> guard(guard_.get());
    // The driver answers from inside its own calls and taps; the next step starts after that.
    driver_.updateFound(update, UpdateCycleState{userInitiated},
                        [this, guard, feed](UpdateChoice choice) {
                            // The feed is captured by value because the reply may come long after
                            // offer() has returned. Any choice other than install ends the cycle.
                            AsyncBridge::toMain([this, guard, feed, choice] {
                                if (!guard) return;
                                if (choice == UpdateChoice::install)
                                    download(feed);
                                else
                                    endCycle();
                            });
                        });
}

void FeedUpdater::download(const UpdateFeed& feed) {
    // Tested before anything is fetched, so a copy that cannot be replaced costs no download.
    if (!isInstalledLayout(options_.installRoot)) {
        fail("This copy of Quarry was not installed with cmake --install, so it cannot replace "
             "itself.");
        return;
    }
    downloadStop_ = std::stop_source();
    driver_.downloadStarted([stop = downloadStop_]() mutable { stop.request_stop(); });
    const auto watch = AsyncBridge::watch(guard_.get());
    // The worker gets copies and the driver's address instead of this, and its progress calls are
    // posted through watch, not made on the worker.
    auto* driver = &driver_;
    AsyncBridge::runWeak(
        guard_.get(),
        [url = feed.url, signature = feed.signature, key = source(options_).publicKey,
         limit = options_.maxDownloadBytes, stop = downloadStop_.get_token(), watch,
         driver]() -> StepOutcome<std::string> {
            HttpRequest request;
            request.url = url;
            // The hour bounds the whole transfer, and the idle limit ends one that stalls sooner.
            // The byte limit defaults to 1 GiB.
            request.timeout = std::chrono::hours(1);
            request.idleTimeout = std::chrono::seconds(60);
            request.maxResponseBytes = limit;
            request.stop = stop;
            bool announced = false;
            // Captures by reference, which holds because send() returns the finished response
            // while these locals are still alive. The length is announced at most once, on the
            // first call and ahead of its bytes; if the first call has no length, none is
            // announced later.
            request.onBodyBytes = [&](std::optional<std::uint64_t> length, std::size_t bytes) {
                if (!announced && length)
                    AsyncBridge::postTo(
                        watch, [driver, n = *length] { driver->expectedDownloadLength(n); });
                announced = true;
                AsyncBridge::postTo(watch,
                                    [driver, bytes] { driver->downloadDataReceived(bytes); });
            };
            const auto response = HttpClient::send(request);
            if (!response.receivedResponse())
                return StepOutcome<std::string>::failed("The update could not be downloaded: " +
                                                        *response.transportError);
            if (!response.isSuccess())
                return StepOutcome<std::string>::failed(
                    "The update could not be downloaded: HTTP status " +
                    std::to_string(response.status) + ".");
            const auto raw = Base64::decode(Text::trimWhitespaceAndNewlines(signature));
            // An undecodable signature and one that does not match give the same error. The body
            // is handed on only after this test.
            if (!raw || !Crypto::ed25519Verify(key, response.body, *raw))
                return StepOutcome<std::string>::failed(
                    "The downloaded update's signature does not verify; nothing was installed.");
            return {response.body, {}};
        },
        [this, version = feed.version](StepOutcome<std::string> downloaded) {
            if (!downloaded.value) {
                fail(downloaded.error);
                return;
            }
            unpack(std::move(*downloaded.value), version);
        });
}

void FeedUpdater::unpack(std::string archive, std::string feedVersion) {
    driver_.extractionStarted();
    AsyncBridge::runWeak(
        guard_.get(),
        [root = options_.installRoot, archive = std::move(archive),
         feedVersion = std::move(feedVersion), running = options_.runningVersion] {
            return UpdateInstaller::unpack(root, archive, feedVersion, running);
        },
        [this](UpdateInstaller::Unpacked unpacked) {
            if (unpacked.error) {
                fail(*unpacked.error);
                return;
            }
            // Unpacking reports no steps in between; progress goes to full once it has succeeded.
            driver_.extractionProgress(1.0);
            QPointer<QObject> guard(guard_.get());
            driver_.readyToInstall([this, guard, unpacked](UpdateChoice choice) {
                AsyncBridge::toMain([this, guard, unpacked, choice] {
                    if (!guard) return;
                    if (choice == UpdateChoice::install) {
                        install(unpacked);
                    } else {
                        // A large tree: removed off the main thread.
                        AsyncBridge::runWeak(
                            guard_.get(),
                            [staging = unpacked.staging] {
                                // The error code keeps a failed removal from throwing. The cycle
                                // ends either way, but only after the removal has finished.
                                std::error_code ec;
                                return fs::remove_all(staging, ec);
                            },
                            [this](std::uintmax_t) { endCycle(); });
                    }
                });
            });
        });
}

void FeedUpdater::install(UpdateInstaller::Unpacked unpacked) {
    driver_.installing(false, [] {});
    AsyncBridge::runWeak(
        guard_.get(),
        [root = options_.installRoot, unpacked] {
            return UpdateInstaller::replace(root, unpacked);
        },
        [this](std::optional<std::string> failure) {
            if (failure) {
                fail(*failure);
                return;
            }
            QPointer<QObject> guard(guard_.get());
            driver_.installedAndRelaunched(true, [this, guard] {
                if (!guard) return;
                // The cycle is closed before relaunching, so busy_ does not stay set when relaunch
                // is empty or does not quit the app.
                endCycle();
                if (options_.relaunch) options_.relaunch(options_.installRoot / "bin" / "Quarry");
            });
        });
}

// The cycle stays open until the driver acknowledges the error; until then canCheckForUpdates() is
// false and background ticks are skipped.
void FeedUpdater::fail(const std::string& description) {
    QPointer<QObject> guard(guard_.get());
    driver_.updaterError(description, [this, guard] {
        if (guard) endCycle();
    });
}

void FeedUpdater::endCycle() {
    // The one place that clears busy_ after construction. A new path out of the chain must end
    // here, or no further check can run.
    busy_ = false;
}

} // namespace quarry
