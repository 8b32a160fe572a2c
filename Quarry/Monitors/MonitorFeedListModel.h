#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QtCore/QAbstractListModel>
#include <QtCore/QVariantMap>

#include "QuarryCore/Monitor/MonitorFeedItem.h"

namespace quarry {

// The feed's rows for a list view, keyed by caught post id. A new feed is applied as row
// differences (removals, one reorder of the rows kept, insertions, changed rows), never as a
// reset, so a view keeps its scroll position and the delegates of unchanged rows.
class MonitorFeedListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        // The feed item's fields by name, as its JSON form has them.
        ItemRole,
        // What the row shows, as the presenter makes it.
        RowRole,
    };
    using Presenter = std::function<QVariantMap(const MonitorFeedItem&)>;

    explicit MonitorFeedListModel(QObject* parent = nullptr);

    int count() const { return static_cast<int>(rows_.size()); }
    const std::vector<MonitorFeedItem>& items() const { return rows_; }

    // Makes the rows equal `next`, whose ids are unique.
    void setItems(std::vector<MonitorFeedItem> next);
    void setPresenter(Presenter presenter) { presenter_ = std::move(presenter); }
    // The row with the item's id now shows the item: one change of that row's item and
    // presentation. False when no row has the id.
    bool replaceItem(const MonitorFeedItem& item);
    // Drops the row with the id, if any.
    bool removeItem(const std::string& id);
    // The row of the id, or -1.
    int rowOf(const std::string& id) const;

    // Every row's presentation may have changed (another selection, renamed monitors): the
    // rows stay, so a view keeps its place.
    void presentationChanged();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    void removeRowsMissingFrom(const std::vector<MonitorFeedItem>& next);
    void reorderKeptRowsAs(const std::vector<MonitorFeedItem>& next);
    void insertRowsNewIn(const std::vector<MonitorFeedItem>& next);
    void updateChangedRows(std::vector<MonitorFeedItem>& next);

    std::vector<MonitorFeedItem> rows_;
    Presenter presenter_;
};

} // namespace quarry
