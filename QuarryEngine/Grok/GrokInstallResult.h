#pragma once

#include <optional>
#include <utility>

#include "QuarryCore/Error/ErrorEnvelope.h"

namespace quarry {

// How one install of the Grok CLI ended: a success, or a failure with its envelope.
class GrokInstallResult {
public:
    static GrokInstallResult success() { return GrokInstallResult(std::nullopt); }
    static GrokInstallResult failure(ErrorEnvelope error) {
        return GrokInstallResult(std::move(error));
    }

    bool isSuccess() const { return !error_; }
    // The envelope of a failure; none for a success.
    const std::optional<ErrorEnvelope>& error() const { return error_; }

    bool operator==(const GrokInstallResult&) const = default;

private:
    explicit GrokInstallResult(std::optional<ErrorEnvelope> error) : error_(std::move(error)) {}
    std::optional<ErrorEnvelope> error_;
};

} // namespace quarry
