/*
 * Turns store-change notices into one delayed reload: the socket notifier wakes noticesArrived,
 * which filters the batch and, if a notice counts, restarts the quiet timer.
 */
#include "Quarry/Platform/StoreReloadObserver.h"

#include <unistd.h>

#include <variant>

namespace quarry {

StoreReloadObserver::StoreReloadObserver(std::function<void()> reload, QObject* owner,
                                         std::unique_ptr<DebounceTimer> timer)
    : QObject(owner), reload_(std::move(reload)),
      timer_(timer ? std::move(timer) : DebounceTimer::make()) {}

StoreReloadObserver::~StoreReloadObserver() {
    timer_->cancel();
}

void StoreReloadObserver::start(const std::filesystem::path& root) {
    if (notifier_) return;
    auto opened = StoreChangeObserver::open(root);
    // Without a channel the screen still works; it only misses other processes' writes.
    if (!opened.ok()) return;
    // The channel is stored first because the notifier watches its descriptor.
    channel_.emplace(std::move(opened.value()));
    notifier_ = new QSocketNotifier(channel_->descriptor(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StoreReloadObserver::noticesArrived);
}

void StoreReloadObserver::noticesArrived() {
    const pid_t self = ::getpid();
    bool other = false;
    bool own = false;
    for (const auto& notice : channel_->receiveNotices()) {
        if (notice.poster == self) {
            own = true;
            continue;
        }
        // With revision 7 shown, another process's notice of 7 is skipped while 6 or 8 reloads;
        // one without a revision reloads too.
        if (notice.revision && notice.revision == shownRevision_) continue;
        other = true;
    }
    if (other || (own && followOwn_ && followOwn_())) scheduleReload();
}

void StoreReloadObserver::scheduleReload() {
    // Notices at 0 and 200 ms give one reload at about 450 ms, since the second cancels the first
    // wait.
    timer_->cancel();
    timer_->start(quietMilliseconds, [this] { reload_(); });
}

} // namespace quarry
