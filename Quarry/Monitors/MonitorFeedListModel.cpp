#include "Quarry/Monitors/MonitorFeedListModel.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "Quarry/Models/RecordVariant.h"

namespace quarry {

namespace {

QString qText(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

MonitorFeedListModel::MonitorFeedListModel(QObject* parent) : QAbstractListModel(parent) {}

int MonitorFeedListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant MonitorFeedListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const auto& item = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case IdRole:
        return qText(item.id());
    case ItemRole:
        return recordVariant(item);
    case RowRole:
        return presenter_ ? QVariant(presenter_(item)) : QVariant();
    default:
        return {};
    }
}

QHash<int, QByteArray> MonitorFeedListModel::roleNames() const {
    return {{IdRole, "postId"}, {ItemRole, "item"}, {RowRole, "row"}};
}

void MonitorFeedListModel::presentationChanged() {
    if (rows_.empty()) return;
    Q_EMIT dataChanged(index(0), index(count() - 1), {RowRole});
}

int MonitorFeedListModel::rowOf(const std::string& id) const {
    const auto it = std::ranges::find(rows_, id, &MonitorFeedItem::id);
    return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

bool MonitorFeedListModel::replaceItem(const MonitorFeedItem& item) {
    const int row = rowOf(item.id());
    if (row < 0) return false;
    auto& kept = rows_[static_cast<std::size_t>(row)];
    if (kept == item) return true;
    kept = item;
    Q_EMIT dataChanged(index(row), index(row), {ItemRole, RowRole});
    return true;
}

bool MonitorFeedListModel::removeItem(const std::string& id) {
    const int row = rowOf(id);
    if (row < 0) return false;
    beginRemoveRows(QModelIndex(), row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
    Q_EMIT countChanged();
    return true;
}

void MonitorFeedListModel::setItems(std::vector<MonitorFeedItem> next) {
    const int before = count();
    removeRowsMissingFrom(next);
    reorderKeptRowsAs(next);
    insertRowsNewIn(next);
    updateChangedRows(next);
    if (count() != before) Q_EMIT countChanged();
}

void MonitorFeedListModel::removeRowsMissingFrom(const std::vector<MonitorFeedItem>& next) {
    std::unordered_set<std::string> keep;
    keep.reserve(next.size());
    for (const auto& item : next) keep.insert(item.id());
    // From the back, one contiguous run at a time, so the rows before a run keep their numbers.
    int last = count() - 1;
    while (last >= 0) {
        if (keep.contains(rows_[static_cast<std::size_t>(last)].id())) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !keep.contains(rows_[static_cast<std::size_t>(first - 1)].id()))
            --first;
        beginRemoveRows(QModelIndex(), first, last);
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
        endRemoveRows();
        last = first - 1;
    }
}

void MonitorFeedListModel::reorderKeptRowsAs(const std::vector<MonitorFeedItem>& next) {
    std::unordered_map<std::string, std::size_t> position;
    position.reserve(next.size());
    for (std::size_t i = 0; i < next.size(); ++i) position.emplace(next[i].id(), i);
    const auto rank = [&](const MonitorFeedItem& item) { return position.at(item.id()); };
    if (std::ranges::is_sorted(rows_, {}, rank)) return;

    // A new sort moves most rows: one layout change instead of a move per row.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<std::size_t> order(rows_.size());
    std::iota(order.begin(), order.end(), 0);
    std::ranges::sort(order, {}, [&](std::size_t row) { return rank(rows_[row]); });
    std::vector<int> newRowOf(rows_.size());
    std::vector<MonitorFeedItem> sorted;
    sorted.reserve(rows_.size());
    for (std::size_t to = 0; to < order.size(); ++to) {
        newRowOf[order[to]] = static_cast<int>(to);
        sorted.push_back(std::move(rows_[order[to]]));
    }
    rows_ = std::move(sorted);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const auto& index : from)
        to.push_back(this->index(newRowOf[static_cast<std::size_t>(index.row())], index.column()));
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void MonitorFeedListModel::insertRowsNewIn(const std::vector<MonitorFeedItem>& next) {
    // The rows are now the kept items of `next` in its order: what they lack is new.
    std::size_t row = 0;
    std::size_t i = 0;
    while (i < next.size()) {
        if (row < rows_.size() && rows_[row].id() == next[i].id()) {
            ++row;
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < next.size() && !(row < rows_.size() && rows_[row].id() == next[end].id()))
            ++end;
        beginInsertRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row + end - i - 1));
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(row), next.begin() + i,
                     next.begin() + end);
        endInsertRows();
        row += end - i;
        i = end;
    }
}

void MonitorFeedListModel::updateChangedRows(std::vector<MonitorFeedItem>& next) {
    std::size_t row = 0;
    while (row < rows_.size()) {
        if (rows_[row] == next[row]) {
            ++row;
            continue;
        }
        const std::size_t first = row;
        while (row < rows_.size() && !(rows_[row] == next[row])) {
            rows_[row] = std::move(next[row]);
            ++row;
        }
        Q_EMIT dataChanged(index(static_cast<int>(first)), index(static_cast<int>(row - 1)),
                           {ItemRole, RowRole});
    }
}

} // namespace quarry
