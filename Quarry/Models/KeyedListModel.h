#pragma once

#include <QtCore/QAbstractListModel>
#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QVariantMap>

namespace quarry {

// A list a view shows, its rows keyed by their "id". A new list is applied as row differences
// (removals, moves, insertions, changed rows), never as a reset, so that a view keeps its scroll
// position and its delegates across reloads. Each role is one key of the row maps.
class KeyedListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount(QModelIndex()) NOTIFY countChanged)

public:
    explicit KeyedListModel(QList<QByteArray> roleNames, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Ids are unique within `rows`.
    void apply(const QList<QVariantMap>& rows);
    const QList<QVariantMap>& rows() const { return rows_; }
    Q_INVOKABLE QVariantMap get(int row) const;

Q_SIGNALS:
    void countChanged();

private:
    int indexOf(const QString& id, int from) const;

    QList<QByteArray> roles_;
    QList<QVariantMap> rows_;
};

} // namespace quarry
