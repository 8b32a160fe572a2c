/*
 * Leaves all layout work to Qt's polish step. Setters, child changes and width changes only call
 * polish(), and updatePolish() later measures and places the visible children in one go, so
 * several changes before a frame cost one layout.
 */
#include "Quarry/Kit/FlowLayoutItem.h"

#include <vector>

#include "Quarry/Kit/FlowLayout.h"

namespace quarry {

FlowLayoutItem::FlowLayoutItem(QQuickItem* parent) : QQuickItem(parent) {}

void FlowLayoutItem::setSpacing(qreal spacing) {
    if (spacing == spacing_) return;
    spacing_ = spacing;
    Q_EMIT spacingChanged();
    polish();
}

void FlowLayoutItem::setLineSpacing(qreal lineSpacing) {
    if (lineSpacing == lineSpacing_) return;
    lineSpacing_ = lineSpacing;
    Q_EMIT lineSpacingChanged();
    polish();
}

QList<QQuickItem*> FlowLayoutItem::laidOut() const {
    QList<QQuickItem*> out;
    for (auto* child : childItems())
        if (child->isVisible()) out.append(child);
    return out;
}

void FlowLayoutItem::itemChange(ItemChange change, const ItemChangeData& data) {
    if (change == ItemChildAddedChange) {
        // A child that changes its size or shows itself moves its neighbours.
        for (auto signal :
             {&QQuickItem::widthChanged, &QQuickItem::heightChanged, &QQuickItem::visibleChanged})
            connect(data.item, signal, this, &QQuickItem::polish);
        polish();
    } else if (change == ItemChildRemovedChange) {
        // Drops the connections made when the child was added, so a child moved to another parent
        // no longer triggers layout here.
        disconnect(data.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, data);
}

void FlowLayoutItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Line breaks depend on width alone, so a new height, such as one from updatePolish() itself,
    // needs no further layout.
    if (newGeometry.width() != oldGeometry.width()) polish();
}

void FlowLayoutItem::updatePolish() {
    const auto children = laidOut();
    std::vector<FlowSize> sizes;
    sizes.reserve(children.size());
    for (auto* child : children) sizes.push_back({child->width(), child->height()});
    const FlowLayout layout{spacing_, lineSpacing_};

    // A width set from outside is the proposal; without one the layout measures unbounded.
    const bool bounded = widthValid();
    const auto size =
        layout.measure(sizes, bounded ? std::optional<double>(width()) : std::nullopt);
    // With no explicit width this can change the width and so ask for another polish; that pass
    // measures the same size, and it ends there.
    setImplicitSize(size.width, size.height);

    // Unbounded, the measured width includes the spacing after the last child, so with spacing of
    // zero or more nothing wraps here.
    const auto corners = layout.place(sizes, {0, 0}, bounded ? width() : size.width);
    for (qsizetype i = 0; i < children.size(); ++i)
        children[i]->setPosition(QPointF(corners[std::size_t(i)].x, corners[std::size_t(i)].y));
}

} // namespace quarry
