#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSocketNotifier>

#include "Quarry/Platform/DebounceTimer.h"
#include "QuarryEngine/Platform/StoreChangeObserver.h"

namespace quarry {

// A screen model's listener for the store-changed notice that every process posts after writing
// the monitor and lead store: the model's reload runs once the notices have stopped for 250 ms.
// The notices this process posted are skipped: a screen patches its rows after its own writes;
// so is a notice of the very revision the screen shows (a smaller one means the file was written
// by a build that does not count revisions, and reloads).
// Owned by the model (its child), so that it goes with it and a pending reload goes too.
class StoreReloadObserver : public QObject {
    Q_OBJECT

public:
    static constexpr int quietMilliseconds = 250;

    // `reload` runs on the main thread. Without a timer, the event loop's.
    explicit StoreReloadObserver(std::function<void()> reload, QObject* owner = nullptr,
                                 std::unique_ptr<DebounceTimer> timer = nullptr);
    ~StoreReloadObserver() override;

    // Starts listening for the notices of the support folder; a second call does nothing.
    void start(const std::filesystem::path& root);
    bool isListening() const { return notifier_ != nullptr; }

    // Waits the quiet period again, then reloads.
    void scheduleReload();

    // This process's own notices reload too while `when` answers true (a run of this process
    // whose new posts should show as they come).
    void followOwnNoticesWhile(std::function<bool()> when) { followOwn_ = std::move(when); }

    // The store's revision the screen's last load read.
    void setShownRevision(std::int64_t revision) { shownRevision_ = revision; }

    // A reload that runs only while `owner` lives.
    template <class Owner> static std::function<void()> weakReload(Owner* owner) {
        QPointer<Owner> guard(owner);
        return [guard] {
            if (guard) guard->reload();
        };
    }

private:
    void noticesArrived();

    std::function<void()> reload_;
    std::function<bool()> followOwn_;
    std::optional<std::int64_t> shownRevision_;
    std::unique_ptr<DebounceTimer> timer_;
    std::optional<StoreChangeObserver> channel_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace quarry
