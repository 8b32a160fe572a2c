// The claims of instant lead e-mails in the user defaults: between real processes that claim at
// once, each lead goes to one of them; a claim given back can be taken again, and old ones are
// forgotten.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Quarry/Platform/FileUserDefaults.h"
#include "Quarry/Platform/MemoryUserDefaults.h"
#include "QuarryEngine/Delivery/LeadEmailDelivery.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

LeadDigestLead lead(const std::string& postId) {
    LeadDigestLead out{};
    out.postId = postId;
    out.handle = "h" + postId;
    return out;
}

std::vector<LeadDigestLead> leads(const std::vector<std::string>& ids) {
    std::vector<LeadDigestLead> out;
    for (const auto& id : ids) out.push_back(lead(id));
    return out;
}

std::vector<std::string> ids(const std::vector<LeadDigestLead>& claimed) {
    std::vector<std::string> out;
    for (const auto& one : claimed) out.push_back(one.postId);
    return out;
}

// Claims the leads args[1...] in the defaults file args[0]; prints the claimed ids, one a line,
// then "end".
QY_TEST_HELPER(claimInstantLeads) {
    FileUserDefaults defaults(args.at(0));
    const std::vector<std::string> wanted(args.begin() + 1, args.end());
    for (const auto& id :
         ids(LeadEmailDelivery::claimInstantLeads(defaults, leads(wanted), Timestamp::now())))
        std::printf("%s\n", id.c_str());
    std::printf("end\n");
    return 0;
}

TEST(LeadEmailClaims, EachLeadIsClaimedByOneOfSixProcesses) {
    TemporaryHome home;
    const auto path = home.base() / "config" / "defaults.json";
    std::vector<Subprocess> children;
    for (int i = 0; i < 6; ++i) {
        auto spawned = Subprocess::spawn(helper(
            "claimInstantLeads", {path.string(), "101", "102", "103", "own" + std::to_string(i)}));
        ASSERT_TRUE(spawned.ok());
        children.push_back(std::move(spawned.value()));
    }
    std::map<std::string, int> claims;
    for (auto& child : children) {
        for (std::string line = readLine(child.standardOutput()); line != "end";
             line = readLine(child.standardOutput())) {
            ASSERT_FALSE(line.empty()) << "the helper ended early";
            ++claims[line];
        }
    }
    EXPECT_EQ(claims.size(), 9u);
    for (const auto& [id, n] : claims) EXPECT_EQ(n, 1) << id;
    // Claimed once, never again.
    FileUserDefaults defaults(path);
    EXPECT_TRUE(
        LeadEmailDelivery::claimInstantLeads(defaults, leads({"101", "own3"}), Timestamp::now())
            .empty());
}

TEST(LeadEmailClaims, AClaimGivenBackIsFreeAndAWeekOldOneIsForgotten) {
    MemoryUserDefaults defaults;
    const auto now = Timestamp::fromSeconds(1'780'000'000);
    EXPECT_EQ(ids(LeadEmailDelivery::claimInstantLeads(defaults, leads({"1", "2"}), now)),
              (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(ids(LeadEmailDelivery::claimInstantLeads(defaults, leads({"2", "3"}), now)),
              (std::vector<std::string>{"3"}));
    // A failed e-mail gives its leads back.
    LeadEmailDelivery::releaseInstantLeads(defaults, leads({"1", "3"}));
    EXPECT_EQ(ids(LeadEmailDelivery::claimInstantLeads(defaults, leads({"1", "2", "3"}), now)),
              (std::vector<std::string>{"1", "3"}));
    // A week on, the claims are forgotten; the key never grows past a week.
    const auto later = now.addingSeconds(LeadEmailDelivery::instantLeadMemorySeconds + 1);
    EXPECT_EQ(ids(LeadEmailDelivery::claimInstantLeads(defaults, leads({"2"}), later)),
              (std::vector<std::string>{"2"}));
    const auto stored = defaults.string(LeadEmailDelivery::instantLeadsKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->find("\"1\""), std::string::npos) << *stored;
    EXPECT_NE(stored->find("\"2\""), std::string::npos) << *stored;

    // Bytes that do not read as claims cost only the claims.
    for (const char* bytes : {"not json", "[1]", R"({"2":7,"3":"yesterday"})"}) {
        MemoryUserDefaults damaged;
        damaged.set(LeadEmailDelivery::instantLeadsKey, std::string(bytes));
        EXPECT_EQ(ids(LeadEmailDelivery::claimInstantLeads(damaged, leads({"2", "3"}), now)),
                  (std::vector<std::string>{"2", "3"}))
            << bytes;
    }

    // Defaults that refuse the claim claim nothing: no lead goes out unclaimed.
    MemoryUserDefaults refusing;
    refusing.refuseWrites(LeadEmailDelivery::instantLeadsKey);
    EXPECT_TRUE(LeadEmailDelivery::claimInstantLeads(refusing, leads({"1"}), now).empty());
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
