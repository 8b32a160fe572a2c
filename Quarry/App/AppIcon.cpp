/*
 * Paints the icon's shapes once for each size into a transparent pixmap and collects the pixmaps
 * in one QIcon, from which Qt takes the best fit for a use.
 */
#include "Quarry/App/AppIcon.h"

#include <QtGui/QColor>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPen>
#include <QtGui/QPixmap>

namespace quarry {

QIcon appWindowIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The drawing's own 256-unit square, as in the SVG.
        painter.scale(size / 256.0, size / 256.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x0A, 0x0A, 0x0B));
        painter.drawRoundedRect(QRectF(0, 0, 256, 256), 56, 56);
        QPen chevron(QColor(0xE7, 0xE9, 0xEA), 30, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(chevron);
        painter.setBrush(Qt::NoBrush);
        QPainterPath path(QPointF(78, 70));
        path.lineTo(142, 128);
        path.lineTo(78, 186);
        painter.drawPath(path);
        QColor blue(0x1D, 0x9B, 0xF0);
        QColor ring = blue;
        ring.setAlphaF(0.4f);
        // The brush is still the NoBrush set for the chevron, so the ring stays open: its 8-unit
        // pen covers radii 36 to 44, a gap away from the disc of radius 22.
        painter.setPen(QPen(ring, 8));
        painter.drawEllipse(QPointF(184, 128), 40, 40);
        painter.setPen(Qt::NoPen);
        painter.setBrush(blue);
        painter.drawEllipse(QPointF(184, 128), 22, 22);
        // Painting ends before the icon takes its copy of the pixmap.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace quarry
