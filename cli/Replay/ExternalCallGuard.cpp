/*
 * Refuses commands and warm agent launches alike: each attempt raises one mutex-guarded counter
 * and gets an error holding the command, and no process is started.
 */
#include "cli/Replay/ExternalCallGuard.h"

#include <cerrno>
#include <utility>

#include "QuarryCore/Error/Result.h"
#include "QuarryEngine/Platform/Files.h"

namespace quarry {

std::string ExternalCallGuard::refusal(const std::string& command) {
    return "Monitor setup replay must not call external command: " + command;
}

void ExternalCallGuard::count() {
    std::lock_guard lock(mutex_);
    ++invocations_;
}

std::int64_t ExternalCallGuard::invocations() const {
    std::lock_guard lock(mutex_);
    return invocations_;
}

CommandResult ExternalCallGuard::run(const CommandRequest& request, std::stop_token) {
    count();
    CommandResult result;
    result.standardError = refusal(request.command);
    // Exit code 1 and a launch error are both set, so either one shows the failure.
    result.exitCode = 1;
    result.launchError = "external call blocked";
    return result;
}

GrokCLIService::WarmTransportFactory
ExternalCallGuard::warmTransportFactory(std::shared_ptr<ExternalCallGuard> guard) {
    // The factory owns a share of the guard, so the counter outlives the caller's pointer.
    return [guard = std::move(guard)](
               const WarmGrokLaunch& launch) -> Result<std::shared_ptr<ACPTransport>, FileError> {
        guard->count();
        return FileError{EPERM, refusal(launch.command)};
    };
}

} // namespace quarry
