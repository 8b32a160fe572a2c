/*
 * Runs a batch with one thread per unit, while a semaphore lets only as many of them work as the
 * priority allows. Each unit that gets a permit goes through runOne, which turns output, runner
 * errors, time-outs, stops and exceptions into a result. Results are gathered under a mutex as
 * units finish, and sorted once the threads have joined.
 */
#include "QuarryEngine/Grok/GrokWorkerQueue.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Grok/AsyncSemaphore.h"

namespace quarry {

GrokWorkerQueue::GrokWorkerQueue(std::shared_ptr<GrokCommandRunner> runner, int maxInteractive,
                                 int maxBackground)
    : runner_(std::move(runner)), maxInteractive_(std::max(1, maxInteractive)),
      maxBackground_(std::max(1, maxBackground)) {}

std::string GrokWorkerQueue::timeoutText(double seconds) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    std::string number(buffer, ec == std::errc() ? end : buffer);
    // A whole number gets a fraction: 30 is printed as 30 and becomes 30.0, while 0.5 and exponent
    // forms stay as they are.
    if (number.find_first_not_of("-0123456789") == std::string::npos) number += ".0";
    return "timed out after " + number + "s";
}

// True for a usable limit. Zero passes, NaN and infinity fail the first test, and the upper bound
// is about 18.4 billion seconds.
bool GrokWorkerQueue::isValidTimeout(double seconds) {
    return std::isfinite(seconds) && seconds >= 0 && seconds * 1e9 < 18446744073709551616.0;
}

WorkUnitResult GrokWorkerQueue::runOne(const GrokWorkUnit& unit, std::stop_token stop) {
    WorkUnitResult result{unit.id, unit.role, WorkUnitStatus::ok, std::nullopt, std::nullopt};
    // Read once, before the unit starts, so cancelAll() does not interrupt a unit that is already
    // running.
    if (cancelled_.load()) {
        result.status = WorkUnitStatus::cancelled;
        return result;
    }
    if (!isValidTimeout(unit.timeoutSeconds)) {
        // Such a limit cannot be kept; the unit does not run rather than run without one.
        result.status = WorkUnitStatus::failed;
        result.error = "invalid time limit for work unit " + unit.id;
        return result;
    }
    using Output = Result<std::string, GrokRunnerError>;
    try {
        auto timed = withTimeout<Output>(
            unit.timeoutSeconds,
            [&](std::stop_token unitStop) { return runner_->runUnit(unit, unitStop); }, stop);
        if (auto* output = std::get_if<Output>(&timed)) {
            if (output->ok()) {
                result.output = output->value();
            } else {
                result.status = WorkUnitStatus::failed;
                result.error = output->error().message;
            }
        } else if (std::holds_alternative<TimeoutError>(timed)) {
            result.status = WorkUnitStatus::timedOut;
            result.error = timeoutText(unit.timeoutSeconds);
        } else {
            // A stop by the caller counts as failed with the cancellation text; the cancelled
            // status is used only after cancelAll().
            result.status = WorkUnitStatus::failed;
            result.error = cancellationText;
        }
    } catch (const std::exception& e) {
        // An exception that left the unit's thread would end the process, and the permit would not
        // be released.
        result.status = WorkUnitStatus::failed;
        result.error = e.what();
    } catch (...) {
        result.status = WorkUnitStatus::failed;
        result.error = "unknown error";
    }
    return result;
}

std::vector<WorkUnitResult> GrokWorkerQueue::run(const std::vector<GrokWorkUnit>& units,
                                                 QueuePriority priority, std::stop_token stop) {
    // Each call has its own permits: two batches do not share their limits.
    AsyncSemaphore permits(priority == QueuePriority::interactive ? maxInteractive_
                                                                  : maxBackground_);
    std::mutex mutex;
    std::vector<WorkUnitResult> results;
    results.reserve(units.size());
    {
        // Leaving this block joins every thread, so the results can be read below without the
        // mutex.
        std::vector<std::jthread> children;
        children.reserve(units.size());
        for (const auto& unit : units) {
            children.emplace_back([&, &unit = unit] {
                WorkUnitResult result;
                if (permits.acquire(stop)) {
                    result = runOne(unit, stop);
                    permits.release();
                } else {
                    // A unit stopped while waiting for its permit still gets a result, and has no
                    // permit to give back.
                    result = {unit.id, unit.role, WorkUnitStatus::failed, std::nullopt,
                              std::string(cancellationText)};
                }
                std::lock_guard lock(mutex);
                results.push_back(std::move(result));
            });
        }
    }
    // Ascending by Unicode scalar values of the canonical (NFC) ids; UTF-8 bytes sort the same.
    std::vector<std::pair<std::string, WorkUnitResult>> keyed;
    keyed.reserve(results.size());
    // The key is computed before the move empties r and serves only for sorting; the result keeps
    // its id as given. Ids 9, 10 and a come out as 10, 9, a.
    for (auto& r : results) keyed.emplace_back(Text::nfc(r.unitId), std::move(r));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<WorkUnitResult> sorted;
    sorted.reserve(keyed.size());
    for (auto& [id, r] : keyed) sorted.push_back(std::move(r));
    return sorted;
}

} // namespace quarry
