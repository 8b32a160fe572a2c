#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include <QtCore/QObject>

#include "Quarry/Update/UpdateFeed.h"
#include "Quarry/Update/UpdateInstaller.h"
#include "Quarry/Update/Updater.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry {

// The app's own updater. It reads a small JSON feed (UpdateFeed) from the address in
// QUARRY_UPDATE_FEED, offers a newer version than the running one, downloads the named file,
// accepts it only when its Ed25519 signature verifies against the public key in
// QUARRY_UPDATE_KEY, and then replaces the installed files of the install prefix from that
// archive as one step (UpdateInstaller), and relaunches. Addresses are https, or http to this
// machine only. Nothing downloaded is unpacked before its signature has verified, and the
// version that counts is the one in the signed archive, not the feed's.
class FeedUpdater : public Updater {
public:
    static constexpr const char* feedVariable = "QUARRY_UPDATE_FEED";
    static constexpr const char* keyVariable = "QUARRY_UPDATE_KEY";
    static constexpr const char* notConfiguredText = "No update source is configured.";

    struct Options {
        // The feed's address and the Base64 of the raw 32-byte Ed25519 public key; either
        // absent or empty means no update source.
        std::optional<std::string> feedAddress;
        std::optional<std::string> publicKey;
        std::string runningVersion;
        // The install prefix whose installed files an update replaces.
        std::filesystem::path installRoot;
        // Starts the installed app again once the files are in place.
        std::function<void(const std::filesystem::path& executable)> relaunch;
        // How soon after start and how often the updater looks for updates on its own.
        std::chrono::milliseconds firstBackgroundCheck = std::chrono::seconds(30);
        std::chrono::milliseconds backgroundCheckInterval = std::chrono::hours(24);
        // The largest download accepted.
        std::size_t maxDownloadBytes = std::size_t(1) << 30;

        // From the environment, this build's version, the running executable's prefix, and a
        // relaunch that starts it again and quits this process.
        static Options forRunningApp(const QuarryEnvironment& environment);
    };

    FeedUpdater(UpdateDriverCalls& driver, Options options);
    ~FeedUpdater() override;

    std::optional<std::string> start() override;
    bool canCheckForUpdates() const override;
    void checkForUpdates() override;

    // The feed address when it is usable, else why not.
    struct Source {
        std::optional<std::string> feedAddress;
        std::string publicKey;
        std::optional<std::string> problem;
    };
    static Source source(const Options& options);

private:
    void check(bool userInitiated);
    void offer(const UpdateFeed& feed, bool userInitiated);
    void download(const UpdateFeed& feed);
    void unpack(std::string archive, std::string feedVersion);
    void install(UpdateInstaller::Unpacked unpacked);
    void fail(const std::string& description);
    void endCycle();

    UpdateDriverCalls& driver_;
    Options options_;
    // Results of background work reach this updater only while this lives.
    std::unique_ptr<QObject> guard_;
    bool busy_ = false;
    std::stop_source downloadStop_;
};

} // namespace quarry
