#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QtCore/QPersistentModelIndex>

#include "Quarry/Monitors/MonitorFeedListModel.h"
#include "tests/Quarry/AppTestSupport.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

MonitorFeedItem item(int n, std::int64_t likes = 0) {
    MonitorFeedItem i{};
    i.caughtPost.id = std::to_string(n);
    i.caughtPost.post.postId = i.caughtPost.id;
    i.caughtPost.post.handle = "author" + std::to_string(n % 7);
    i.caughtPost.post.text = "post " + std::to_string(n);
    i.caughtPost.post.likes = likes;
    i.caughtPost.relevance = MatchStrength::strong;
    i.memory.seenCount = 1;
    return i;
}

std::vector<MonitorFeedItem> items(int from, int to) {
    std::vector<MonitorFeedItem> out;
    for (int n = from; n < to; ++n) out.push_back(item(n));
    return out;
}

// What the list told its views, row by row.
struct Signals {
    explicit Signals(MonitorFeedListModel& model) {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                         [this](const QModelIndex&, int a, int b) { inserted += b - a + 1; });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                         [this](const QModelIndex&, int a, int b) { removed += b - a + 1; });
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& a, const QModelIndex& b) {
                             changed += b.row() - a.row() + 1;
                         });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, [this] { ++layouts; });
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { ++resets; });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, [this] { ++moves; });
    }
    int inserted = 0, removed = 0, changed = 0, layouts = 0, resets = 0, moves = 0;
};

std::vector<std::string> ids(const MonitorFeedListModel& model) {
    std::vector<std::string> out;
    for (int row = 0; row < model.rowCount(); ++row)
        out.push_back(
            model.data(model.index(row), MonitorFeedListModel::IdRole).toString().toStdString());
    return out;
}

TEST(MonitorFeedListModel, AppliesANewFeedAsRowDifferences) {
    MonitorFeedListModel model;
    model.setItems(items(0, 5000));
    ASSERT_EQ(model.rowCount(), 5000);
    QPersistentModelIndex watched(model.index(2500));

    // New posts at the top, some gone from the middle and the end, one changed.
    std::vector<MonitorFeedItem> next = items(5000, 5010);
    for (auto& i : items(0, 5000)) {
        const int n = std::stoi(i.caughtPost.id);
        if ((n >= 100 && n < 103) || n >= 4990) continue;
        if (n == 2500) i.caughtPost.seen = true;
        next.push_back(i);
    }
    Signals s(model);
    model.setItems(next);
    EXPECT_EQ(s.resets, 0);
    EXPECT_EQ(s.inserted, 10);
    EXPECT_EQ(s.removed, 13);
    EXPECT_EQ(s.changed, 1);
    EXPECT_EQ(s.layouts, 0);
    EXPECT_EQ(model.knownItems(), next);
    // The row a view was showing is still that post.
    EXPECT_EQ(watched.data(MonitorFeedListModel::IdRole).toString(), "2500");
    const auto shown = watched.data(MonitorFeedListModel::ItemRole).toMap();
    EXPECT_EQ(shown["caughtPost"].toMap()["post"].toMap()["text"].toString(), "post 2500");
    EXPECT_TRUE(shown["caughtPost"].toMap()["seen"].toBool());

    // The same feed again: nothing at all.
    Signals again(model);
    model.setItems(next);
    EXPECT_EQ(again.inserted + again.removed + again.changed + again.layouts + again.resets, 0);
}

TEST(MonitorFeedListModel, ANewOrderIsOneLayoutChangeThatKeepsIndexesOnTheirPosts) {
    MonitorFeedListModel model;
    model.setItems(items(0, 50));
    QPersistentModelIndex first(model.index(0));
    QPersistentModelIndex middle(model.index(20));

    auto next = items(0, 50);
    std::ranges::reverse(next);
    next.erase(next.begin() + 5);             // post 44 goes
    next.insert(next.begin() + 10, item(99)); // a new one comes
    Signals s(model);
    model.setItems(next);
    EXPECT_EQ(s.resets, 0);
    EXPECT_EQ(s.layouts, 1);
    EXPECT_EQ(s.removed, 1);
    EXPECT_EQ(s.inserted, 1);
    EXPECT_EQ(model.knownItems(), next);
    EXPECT_EQ(first.data(MonitorFeedListModel::IdRole).toString(), "0");
    EXPECT_EQ(first.row(), 49);
    EXPECT_EQ(middle.data(MonitorFeedListModel::IdRole).toString(), "20");

    model.setItems({});
    EXPECT_EQ(model.rowCount(), 0);
    model.setItems(items(3, 6));
    EXPECT_EQ(ids(model), (std::vector<std::string>{"3", "4", "5"}));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// A long feed read through a fetch on the worker pool: a row asked for shows the placeholder
// until its batch arrives, then the row; only rows asked for (and their batch) are ever read,
// and however far a view scrolls the cache stays bounded.
TEST(MonitorFeedListModelFetching, BuildsOnlyTheRowsAskedForInABoundedCache) {
    std::vector<std::string> ids;
    std::map<std::string, MonitorFeedItem> store;
    for (const auto& i : items(0, 3000)) {
        ids.push_back(i.id());
        store.emplace(i.id(), i);
    }
    auto read = std::make_shared<std::atomic<int>>(0);
    MonitorFeedListModel model;
    model.setPresenter([](const MonitorFeedItem& i) {
        CaughtPostRow::Fields fields;
        fields[CaughtPostRow::Field::name] = QString::fromStdString(i.caughtPost.post.handle);
        fields[CaughtPostRow::Field::starred] = i.caughtPost.starred;
        return fields;
    });
    model.setFetch([store, read](const std::vector<std::string>& asked) {
        std::vector<MonitorFeedItem> out;
        for (const auto& id : asked) out.push_back(store.at(id));
        *read += static_cast<int>(asked.size());
        return out;
    });
    model.setRows(ids);
    const int nameRole = MonitorFeedListModel::roleOf(CaughtPostRow::Field::name);
    std::vector<int> announced;
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& a, const QModelIndex& b) {
                         for (int r = a.row(); r <= b.row(); ++r) announced.push_back(r);
                     });

    const auto row = model.index(1500);
    EXPECT_FALSE(row.data(MonitorFeedListModel::LoadedRole).toBool());
    EXPECT_EQ(row.data(MonitorFeedListModel::IdRole).toString(), "1500");
    EXPECT_EQ(row.data(nameRole).toString(), "");
    ASSERT_TRUE(testing::waitUntil([&] { return model.pendingFetches() == 0; }));
    EXPECT_NE(std::ranges::find(announced, 1500), announced.end());
    EXPECT_TRUE(row.data(MonitorFeedListModel::LoadedRole).toBool());
    EXPECT_EQ(row.data(nameRole).toString(), "author" + QString::number(1500 % 7));
    EXPECT_LE(*read, MonitorFeedListModel::batchSize);
    EXPECT_EQ(model.cachedCount(), static_cast<std::size_t>(*read));

    // A view scrolled through the whole list, a screenful at a time.
    for (int from = 0; from < 3000; from += 20) {
        for (int r = from; r < from + 20; ++r)
            (void)model.index(r).data(MonitorFeedListModel::LoadedRole);
        ASSERT_TRUE(testing::waitUntil([&] { return model.pendingFetches() == 0; }));
        EXPECT_TRUE(model.index(from).data(MonitorFeedListModel::LoadedRole).toBool()) << from;
        ASSERT_LE(model.cachedCount(), MonitorFeedListModel::cacheCapacity);
    }
    // Each row read about once, not once per look.
    EXPECT_LT(*read, 3000 + 2 * MonitorFeedListModel::batchSize);
}

// A feed read a page at a time: the fake store answers the page after a post by its place in
// one ordered list, as the database does.
struct PagedFeed {
    explicit PagedFeed(int size) : posts(items(0, size)) {}
    MonitorFeedWindow after(const std::optional<CaughtPost>& last, int limit) const {
        auto from = posts.begin();
        if (last) from = std::ranges::find(posts, last->id, &MonitorFeedItem::id) + 1;
        const auto n = std::min<std::ptrdiff_t>(limit, posts.end() - from);
        ++*pages;
        return {{from, from + n}, from + n != posts.end()};
    }
    std::vector<std::string> idsOf(int from, int to) const {
        std::vector<std::string> out;
        for (int n = from; n < to; ++n) out.push_back(posts[static_cast<std::size_t>(n)].id());
        return out;
    }
    std::vector<MonitorFeedItem> posts;
    std::shared_ptr<std::atomic<int>> pages = std::make_shared<std::atomic<int>>(0);
};

void showFirstPage(MonitorFeedListModel& model, const PagedFeed& feed) {
    model.setFetch(
        [feed](const std::vector<std::string>&) { return std::vector<MonitorFeedItem>(); });
    model.setPageFetch([feed](const std::optional<CaughtPost>& last, int limit) {
        return feed.after(last, limit);
    });
    model.setRows(feed.idsOf(0, 40), {feed.posts.begin(), feed.posts.begin() + 40}, true);
}

TEST(MonitorFeedListModelPaging, AViewNearingTheLastRowGetsTheNextPageOnce) {
    const PagedFeed feed(500);
    MonitorFeedListModel model;
    showFirstPage(model, feed);
    Signals told(model);
    ASSERT_EQ(model.count(), 40);
    EXPECT_TRUE(model.canFetchMore({}));

    // A view scrolled to the end, a screenful at a time, each row looked at a few times.
    for (int pass = 0; pass < 40 && model.hasMore(); ++pass) {
        const int before = model.count();
        for (int look = 0; look < 3; ++look)
            for (int r = std::max(0, model.count() - 15); r < model.count(); ++r)
                (void)model.index(r).data(MonitorFeedListModel::LoadedRole);
        ASSERT_TRUE(testing::waitUntil([&] {
            return !model.pageInFlight() && (model.count() > before || !model.hasMore());
        })) << pass;
    }
    EXPECT_EQ(model.ids(), feed.idsOf(0, 500));
    EXPECT_FALSE(model.canFetchMore({}));
    EXPECT_EQ(told.inserted, 460);
    EXPECT_EQ(told.removed + told.changed + told.layouts + told.resets, 0);
    // Each page read once: 460 rows in pages of a batch.
    EXPECT_EQ(*feed.pages,
              (460 + MonitorFeedListModel::batchSize - 1) / MonitorFeedListModel::batchSize);
    EXPECT_LE(model.cachedCount(), MonitorFeedListModel::cacheCapacity);
    EXPECT_TRUE(model.index(499).data(MonitorFeedListModel::LoadedRole).toBool());
}

// A page answers after the list it was asked for changed: it is dropped and asked again from
// the new last row; a last row taken away still marks where the next page starts.
TEST(MonitorFeedListModelPaging, APageFollowsTheListAsItIsWhenItComes) {
    const PagedFeed feed(200);
    MonitorFeedListModel model;
    showFirstPage(model, feed);
    model.fetchMore({});
    EXPECT_TRUE(model.pageInFlight());
    // Before the page comes, the list is the first 60 (more arrived above what was shown).
    model.setRows(feed.idsOf(0, 60), {feed.posts.begin(), feed.posts.begin() + 60}, true);
    ASSERT_TRUE(testing::waitUntil([&] { return !model.pageInFlight() && model.count() > 60; }));
    EXPECT_EQ(model.ids(), feed.idsOf(0, 100));

    ASSERT_TRUE(model.removeItem(feed.posts[99].id()));
    model.fetchMore({});
    ASSERT_TRUE(testing::waitUntil([&] { return !model.pageInFlight(); }));
    auto expected = feed.idsOf(0, 99);
    const auto next = feed.idsOf(100, 140);
    expected.insert(expected.end(), next.begin(), next.end());
    EXPECT_EQ(model.ids(), expected);
    EXPECT_EQ(model.lastRow()->id, feed.posts[139].id());

    // The end of the feed: no more pages.
    model.setRows(feed.idsOf(0, 200), feed.posts, false);
    EXPECT_FALSE(model.canFetchMore({}));
    (void)model.index(199).data(MonitorFeedListModel::LoadedRole);
    EXPECT_FALSE(model.pageInFlight());
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
