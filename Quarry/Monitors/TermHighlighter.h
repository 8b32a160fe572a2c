#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariantList>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickTextDocument>

namespace quarry {

class RangeHighlighter;

// Colours stretches of a plain-text edit's document: the post text stays plain text (nothing
// in it is read as markup) while its matched terms take the accent colour.
class TermHighlighter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    // [{start, length}] in UTF-16 code units of the document's text.
    Q_PROPERTY(QVariantList ranges READ ranges WRITE setRanges NOTIFY rangesChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit TermHighlighter(QObject* parent = nullptr);
    ~TermHighlighter() override;

    QQuickTextDocument* document() const { return document_; }
    void setDocument(QQuickTextDocument* document);
    QVariantList ranges() const { return ranges_; }
    void setRanges(const QVariantList& ranges);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

Q_SIGNALS:
    void documentChanged();
    void rangesChanged();
    void colorChanged();

private:
    void apply();

    QPointer<QQuickTextDocument> document_;
    QVariantList ranges_;
    QColor color_;
    RangeHighlighter* highlighter_ = nullptr;
};

} // namespace quarry
