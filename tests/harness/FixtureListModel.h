#pragma once

#include <QtCore/QAbstractListModel>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

namespace quarry::testing {

// A fixture's list as a real list model, so that a view's delegates take their typed required
// properties from its roles as they do from the app's models: each row one object, its keys
// the roles (those of the first row).
class FixtureListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count CONSTANT)

public:
    FixtureListModel(QVariantList rows, QObject* parent) : QAbstractListModel(parent) {
        for (const auto& row : rows) rows_.push_back(row.toMap());
        if (rows_.empty()) return;
        int role = Qt::UserRole + 1;
        for (auto it = rows_.front().begin(); it != rows_.front().end(); ++it)
            roles_.insert(role++, it.key().toUtf8());
    }
    int count() const { return static_cast<int>(rows_.size()); }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : count();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= count()) return {};
        return rows_[static_cast<std::size_t>(index.row())].value(
            QString::fromUtf8(roles_.value(role)));
    }
    QHash<int, QByteArray> roleNames() const override { return roles_; }

    // The fixture's values with each {"$listModel": [rows]} made a model owned by `parent`.
    static QVariant withModels(const QVariant& value, QObject* parent) {
        if (value.typeId() == QMetaType::QVariantMap) {
            auto map = value.toMap();
            if (map.size() == 1 && map.contains(QStringLiteral("$listModel")))
                return QVariant::fromValue<QObject*>(
                    new FixtureListModel(map.value(QStringLiteral("$listModel")).toList(), parent));
            for (auto it = map.begin(); it != map.end(); ++it) it.value() = withModels(*it, parent);
            return map;
        }
        if (value.typeId() == QMetaType::QVariantList) {
            auto list = value.toList();
            for (auto& entry : list) entry = withModels(entry, parent);
            return list;
        }
        return value;
    }

private:
    std::vector<QVariantMap> rows_;
    QHash<int, QByteArray> roles_;
};

} // namespace quarry::testing
