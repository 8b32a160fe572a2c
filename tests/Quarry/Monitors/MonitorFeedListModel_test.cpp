#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <QtCore/QPersistentModelIndex>

#include "Quarry/Monitors/MonitorFeedListModel.h"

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
