#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>

#include "QuarryEngine/Grok/CommandRunner.h"
#include "QuarryEngine/Grok/GrokCLIService.h"

namespace quarry {

// Stands in for every outside command a replay's Grok gateway would start: runs nothing,
// answers a refusal and counts the attempt, so a replay can prove it started no program.
class ExternalCallGuard : public CommandRunner {
public:
    CommandResult run(const CommandRequest& request, std::stop_token stop = {}) override;

    // Warm agents are started apart from the command runner; this factory refuses and counts
    // them the same way.
    static GrokCLIService::WarmTransportFactory
    warmTransportFactory(std::shared_ptr<ExternalCallGuard> guard);

    /// Every attempt so far, commands and warm agents alike.
    std::int64_t invocations() const;

    static std::string refusal(const std::string& command);

private:
    void count();

    mutable std::mutex mutex_;
    std::int64_t invocations_ = 0;
};

} // namespace quarry
