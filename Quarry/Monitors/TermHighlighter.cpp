/*
 * Paints ranges of a Quick text document in one colour through a syntax highlighter. The setters
 * store their value and call apply(), which converts the stored ranges, hands them to the
 * highlighter with the colour and repaints. Until a document is set there is no highlighter, and
 * the values simply wait.
 */
#include "Quarry/Monitors/TermHighlighter.h"

#include <algorithm>
#include <vector>

#include <QtGui/QSyntaxHighlighter>
#include <QtGui/QTextDocument>

namespace quarry {

// Formats each block's share of the ranges; a range past the text's end is cut at the end.
class RangeHighlighter : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

    // Positions count from the start of the whole document, and end is the first one not coloured.
    struct Range {
        int start;
        int end;
    };
    std::vector<Range> ranges;
    QColor color;

protected:
    void highlightBlock(const QString& text) override {
        const int blockStart = currentBlock().position();
        const int blockEnd = blockStart + static_cast<int>(text.size());
        QTextCharFormat format;
        format.setForeground(color);
        for (const auto& range : ranges) {
            // setFormat counts from the block's start, hence the shift. For a block at 10 to 20, a
            // range of 15 to 25 colours 5 units from offset 5.
            const int from = std::max(range.start, blockStart);
            const int to = std::min(range.end, blockEnd);
            if (from < to) setFormat(from - blockStart, to - from, format);
        }
    }
};

TermHighlighter::TermHighlighter(QObject* parent) : QObject(parent) {}

TermHighlighter::~TermHighlighter() = default;

void TermHighlighter::setDocument(QQuickTextDocument* document) {
    if (document_ == document) return;
    document_ = document;
    delete highlighter_;
    highlighter_ = nullptr;
    if (document_) highlighter_ = new RangeHighlighter(document_->textDocument());
    // A new highlighter starts without ranges, so the stored ones are handed over here.
    apply();
    Q_EMIT documentChanged();
}

void TermHighlighter::setRanges(const QVariantList& ranges) {
    ranges_ = ranges;
    apply();
    Q_EMIT rangesChanged();
}

void TermHighlighter::setColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    apply();
    Q_EMIT colorChanged();
}

void TermHighlighter::apply() {
    if (!highlighter_) return;
    highlighter_->ranges.clear();
    for (const auto& value : ranges_) {
        const auto range = value.toMap();
        const int start = range.value(QStringLiteral("start")).toInt();
        const int length = range.value(QStringLiteral("length")).toInt();
        // A missing length reads as 0, so such an entry is dropped.
        if (start >= 0 && length > 0) highlighter_->ranges.push_back({start, start + length});
    }
    highlighter_->color = color_;
    highlighter_->rehighlight();
}

} // namespace quarry
