/*
 * Exercises the rules that sort and filter the list of lead accounts, using rows built in memory.
 * Each test starts from a bare row or filter made by the helpers and sets only the fields its rule
 * looks at. Sorting works in place on a vector and takes a callback for star times, while
 * filtering takes one row, a filter and a separately passed tag. Results are compared as lists of
 * account ids.
 */
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarryCore/Lead/LeadAccountListRules.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using std::chrono::seconds;
const Timestamp now = Timestamp::fromSeconds(1740821400);

// The empty braces zero the counts and leave the optional times unset, so a fresh row has no
// leads, no contact and no times.
LeadAccountListRow account(std::string id, std::string handle) {
    LeadAccountListRow row{};
    row.account.id = std::move(id);
    row.account.handle = std::move(handle);
    return row;
}

std::vector<std::string> ids(const std::vector<LeadAccountListRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.account.id);
    return out;
}

LeadAccountListFilter filter() {
    return LeadAccountListFilter{
        .reply = LeadReplyFilter::all, .sort = LeadAccountSort::lastSeen, .limit = 50};
}

TEST(LeadAccountListOrder, TimeOrdersPutMissingTimesLastAndTiesByID) {
    auto b = account("b", "B");
    auto a = account("a", "a");
    auto c = account("c", "c");
    auto d = account("d", "d");
    b.account.lastSurfacedAt = now;
    a.account.lastSurfacedAt = now;
    c.account.lastSurfacedAt = now - seconds(5);
    b.reply.accountLastContactedAt = now - seconds(9);
    d.reply.accountLastContactedAt = now;
    // Rows a and d keep a count of 0, which is what excludes the star time of a below.
    b.activeLeadCount = 1;
    c.activeLeadCount = 2;
    // `a` has only archived leads, so its star time does not count.
    std::map<std::string, Timestamp> starred{{"a", now}, {"b", now - seconds(3)}, {"c", now}};
    // An account without an entry, here d, must give an empty result so that it is sorted as
    // having no time.
    auto latest = [&](const LeadAccountListRow& r) -> std::optional<Timestamp> {
        auto it = starred.find(r.account.id);
        if (it == starred.end()) return std::nullopt;
        return it->second;
    };
    struct Case {
        LeadAccountSort sort;
        std::vector<std::string> order;
    } cases[] = {
        {LeadAccountSort::lastSeen, {"a", "b", "c", "d"}},
        {LeadAccountSort::lastStarred, {"c", "b", "a", "d"}},
        {LeadAccountSort::lastReplied, {"d", "b", "a", "c"}},
    };
    for (const auto& k : cases) {
        // A fresh copy for each case, because order changes the vector. The reversed start means
        // that tied rows come out right only if the id is really compared.
        std::vector<LeadAccountListRow> rows{d, c, b, a};
        LeadAccountListRules::order(rows, k.sort, latest);
        EXPECT_EQ(ids(rows), k.order) << rawValue(k.sort);
    }
}

TEST(LeadAccountListOrder, HandlesCompareLowerCasedAndEqualOnesKeepTheirOrder) {
    std::vector<LeadAccountListRow> rows{account("1", "zed"),   account("2", "Bob"),
                                         account("3", "alice"), account("4", "bob"),
                                         account("5", "ÉMILE"), account("6", "emile")};
    // Sorting by handle needs no star times, so the callback may be null.
    LeadAccountListRules::order(rows, LeadAccountSort::handle, nullptr);
    // Bob and bob are equal once lower-cased, so 2 stays before 4. The accented é is not treated
    // as e: its UTF-8 bytes sort after z, which puts 5 behind zed.
    EXPECT_EQ(ids(rows), (std::vector<std::string>{"3", "2", "4", "6", "1", "5"}));
}

TEST(LeadAccountListFilterRules, TagActiveLeadsAndReplyNarrowTheList) {
    auto row = account("a", "a");
    row.account.tags = {"vip"};
    row.activeLeadCount = 1;
    auto f = filter();
    EXPECT_TRUE(LeadAccountListRules::matches(row, f, std::nullopt));
    EXPECT_TRUE(LeadAccountListRules::matches(row, f, "vip"));
    EXPECT_FALSE(LeadAccountListRules::matches(row, f, "cold"));
    // This field has three states: unset lets every row pass, true asks for at least one active
    // lead, and false asks for none.
    f.hasActiveLeads = true;
    EXPECT_TRUE(LeadAccountListRules::matches(row, f, std::nullopt));
    f.hasActiveLeads = false;
    EXPECT_FALSE(LeadAccountListRules::matches(row, f, std::nullopt));
    // Starts over, since the false left in hasActiveLeads would reject the row whatever its reply
    // state.
    f = filter();
    f.reply = LeadReplyFilter::replied;
    EXPECT_FALSE(LeadAccountListRules::matches(row, f, std::nullopt));
    // A contact count above zero is what makes the account replied.
    row.reply.accountContactCount = 2;
    EXPECT_TRUE(LeadAccountListRules::matches(row, f, std::nullopt));
    f.reply = LeadReplyFilter::unreplied;
    EXPECT_FALSE(LeadAccountListRules::matches(row, f, std::nullopt));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
