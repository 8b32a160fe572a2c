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
        return QVariantMap{{"name", QString::fromStdString(i.caughtPost.post.handle)},
                           {"starred", i.caughtPost.starred}};
    });
    model.setFetch([store, read](const std::vector<std::string>& asked) {
        std::vector<MonitorFeedItem> out;
        for (const auto& id : asked) out.push_back(store.at(id));
        *read += static_cast<int>(asked.size());
        return out;
    });
    model.setRows(ids);
    const int nameRole = model.roleNames().key("name");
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

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
