#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtCore/QVariant>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickItem>

#include "Quarry/Kit/LiveTone.h"
#include "Quarry/Kit/QYButtonKind.h"

namespace quarry {

// The kit's rules as its views read them: the look of each button kind and status tone, the
// dropdown's keyboard rules, the brand mark's sizes, symbols by their names, upper-case text.
// Kinds and tones are the kit's enumerations, QYButtonKind and QYTone.
class QYKit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString symbolFamily READ symbolFamily CONSTANT)

public:
    explicit QYKit(QObject* parent = nullptr) : QObject(parent) {}

    static QString symbolFamily();
    // The glyph of a symbol name in the symbol font; empty for a name it does not know.
    Q_INVOKABLE static QString symbol(const QString& name);
    // The symbol font's pixel size that draws the symbol `name` at `size` points.
    Q_INVOKABLE static int symbolPixelSize(const QString& name, double size);
    // Whether the symbol is drawn with the outline that stands in for a bold weight.
    Q_INVOKABLE static bool symbolOutlined(const QString& name, bool bold);
    // Where the symbol's text goes and how large its ink is: x and y place the text so that
    // its ink starts at the item's corner, width and height are the ink's. Measured once per
    // name and size in this engine: a screen shows the same few symbols many times.
    Q_INVOKABLE QRectF symbolInk(const QString& name, double size);

    Q_INVOKABLE static QColor buttonForeground(quarry::QYButtonKind kind);
    Q_INVOKABLE static QColor buttonFill(quarry::QYButtonKind kind);
    Q_INVOKABLE static QColor buttonBorder(quarry::QYButtonKind kind);

    Q_INVOKABLE static QColor toneColor(quarry::LiveTone tone);
    Q_INVOKABLE static bool toneBreathes(quarry::LiveTone tone);

    // The kind and the tone of a raw name ("warn", "idle"), for a model that hands names; an
    // unknown one reads as Secondary and Idle.
    Q_INVOKABLE static quarry::QYButtonKind buttonKindNamed(const QString& name);
    Q_INVOKABLE static quarry::LiveTone toneNamed(const QString& name);

    // The index of the first option equal to the selection, else 0.
    Q_INVOKABLE static int dropdownOpeningHighlight(const QVariantList& options,
                                                    const QVariant& selection);
    Q_INVOKABLE static int dropdownMovedHighlight(int highlight, int step, int count);
    Q_INVOKABLE static bool dropdownChoosable(int highlight, int count);
    Q_INVOKABLE static double dropdownListWidth(double minWidth);
    // The list's place from its field's top left corner, the field's given in window coordinates.
    Q_INVOKABLE static QPointF dropdownListPlace(const QRectF& field, const QSizeF& list,
                                                 const QSizeF& window);

    // Where a key takes the focus from `from` in a row of segments or a list that is one Tab
    // stop; -1 when it does not move it.
    Q_INVOKABLE static int segmentKeyed(int from, int key, int count);
    Q_INVOKABLE static int listKeyed(int from, int key, int count);

    // A tooltip's place from its control's top left corner, the control's given in window
    // coordinates; `side` "above", "below" or "right".
    Q_INVOKABLE static QPointF toolTipPlace(const QRectF& control, const QSizeF& tip,
                                            const QSizeF& window, const QString& side);

    // chevronSize, gap, dot, ringDiameter, ringLine, pulseLine and pulseScale for a height.
    Q_INVOKABLE static QVariantMap brandMark(double height);

    Q_INVOKABLE static QString upperCased(const QString& text);

    // Whether the keyboard's focus on `item` rests on no control: on nothing, on an item that
    // is hidden, or on a focus scope that takes no Tab itself (a loader or a layer whose focused
    // control has gone with its content). A list or a control holding it holds a control.
    Q_INVOKABLE static bool focusOnNoControl(QQuickItem* item);
    // The first shown, enabled control that Tab reaches inside `within`; null when it has none.
    Q_INVOKABLE static QQuickItem* firstTabStop(QQuickItem* within);
    // While `on`, what lies outside `layer` is out of the accessibility tree (see
    // KitAccessibility.h).
    Q_INVOKABLE static void holdAccessibility(QQuickItem* layer, bool on);
    // A kit control, complete, is read as one (see KitAccessibility.h).
    Q_INVOKABLE static void claimAccessibility(QQuickItem* control);

private:
    QHash<QPair<QString, int>, QRectF> inks_;
};

} // namespace quarry
