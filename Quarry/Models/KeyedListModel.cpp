/*
 * Brings the held rows to match a new list by announced row changes and serves them to a view by
 * role. The role number Qt::UserRole + k stands for entry k of `roles_`; roleNames, data and apply
 * all rely on that mapping and must change together. In apply, rows whose id is gone are removed
 * first, and then one forward pass places, inserts or updates each remaining position.
 */
#include "Quarry/Models/KeyedListModel.h"

#include <QtCore/QSet>

namespace quarry {

namespace {

QString idOf(const QVariantMap& row) {
    return row.value(QStringLiteral("id")).toString();
}

} // namespace

KeyedListModel::KeyedListModel(QList<QByteArray> roleNames, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roleNames)) {}

int KeyedListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant KeyedListModel::data(const QModelIndex& index, int role) const {
    const int r = index.row();
    const int k = role - Qt::UserRole;
    if (!index.isValid() || r < 0 || r >= rows_.size() || k < 0 || k >= roles_.size()) return {};
    return rows_[r].value(QString::fromUtf8(roles_[k]));
}

QHash<int, QByteArray> KeyedListModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (int k = 0; k < roles_.size(); ++k) names.insert(Qt::UserRole + k, roles_[k]);
    return names;
}

QVariantMap KeyedListModel::get(int row) const {
    return row >= 0 && row < rows_.size() ? rows_[row] : QVariantMap();
}

int KeyedListModel::indexOf(const QString& id, int from) const {
    for (int i = from; i < rows_.size(); ++i)
        if (idOf(rows_[i]) == id) return i;
    return -1;
}

void KeyedListModel::apply(const QList<QVariantMap>& rows) {
    const int before = static_cast<int>(rows_.size());
    QSet<QString> kept;
    for (const auto& row : rows) kept.insert(idOf(row));
    // Backwards, so that a removal does not shift the rows still to be checked.
    for (int i = static_cast<int>(rows_.size()) - 1; i >= 0; --i) {
        if (kept.contains(idOf(rows_[i]))) continue;
        beginRemoveRows({}, i, i);
        rows_.removeAt(i);
        endRemoveRows();
    }
    // Before step i, positions 0 to i - 1 already match `rows`. Held a, b, c and given c, a, d: b
    // is already removed, c moves from 1 to 0, a stays at 1, and d is inserted at 2.
    for (int i = 0; i < rows.size(); ++i) {
        const int at = indexOf(idOf(rows[i]), i);
        if (at < 0) {
            beginInsertRows({}, i, i);
            rows_.insert(i, rows[i]);
            endInsertRows();
            continue;
        }
        if (at != i) {
            // The search began at i, so `at` is greater than i here: every move goes upwards, and
            // i is directly the destination row.
            beginMoveRows({}, at, at, {}, i);
            rows_.move(at, i);
            endMoveRows();
        }
        if (rows_[i] != rows[i]) {
            // Only the roles that changed, so that a delegate rebinds no more than it must.
            QList<int> changed;
            for (int r = 0; r < roles_.size(); ++r) {
                const QString key = QString::fromUtf8(roles_[r]);
                if (rows_[i].value(key) != rows[i].value(key)) changed << Qt::UserRole + r;
            }
            // Replaced after the comparison, which needs the old values, and before the signal,
            // since views answer it by calling data().
            rows_[i] = rows[i];
            Q_EMIT dataChanged(index(i), index(i), changed);
        }
    }
    // Compares only the sizes: one row removed and another inserted emits nothing here.
    if (rows_.size() != before) Q_EMIT countChanged();
}

} // namespace quarry
