#pragma once

#include <string>
#include <variant>
#include <vector>

#include "QuarryCore/Digest/LeadDigestLead.h"
#include "QuarryCore/Digest/LeadDigestResult.h"

namespace quarry {

// One e-mail to deliver, as the records the e-mail service receives: new leads of one monitor,
// the daily digest, or the short test message.
struct LeadMailRequest {
    struct Instant {
        std::string monitorName;
        std::vector<LeadDigestLead> leads;
    };
    struct Test {};

    std::variant<Instant, LeadDigestResult, Test> content;

    static LeadMailRequest instant(std::string monitorName, std::vector<LeadDigestLead> leads) {
        return {Instant{std::move(monitorName), std::move(leads)}};
    }
    static LeadMailRequest digest(LeadDigestResult digest) { return {std::move(digest)}; }
    static LeadMailRequest test() { return {Test{}}; }
};

} // namespace quarry
