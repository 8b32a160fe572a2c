/*
 * Turns one monitor feed item into the finished values of its row, so that the view needs no logic
 * of its own. CaughtPostRow::value fills every field and calls the helpers for the reply label,
 * highlights, media tiles, chips and counts. It works only from its arguments, the default locale
 * and the display zone, with `now` as the reference for relative times. Field numbers index both
 * the values and the names, and seenFields and starFields list what has to be refreshed after a
 * mark, so a new field may need a change in several of these places.
 */
#include "Quarry/Monitors/CaughtPostRow.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QUrl>
#include <QtCore/QVariantList>

#include "Quarry/Inbox/LeadInboxTimeLabels.h"
#include "Quarry/Platform/DisplayZone.h"

namespace quarry {

namespace {

QString rowText(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// "%.1f" with a point whatever the process's locale.
std::string oneDecimal(double value) {
    // scaled passes only values below ten, so the buffer has ample room and the error code of the
    // result is not needed.
    std::array<char, 32> buffer{};
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                   std::chars_format::fixed, 1);
    return std::string(buffer.data(), end.ptr);
}

std::string scaled(std::int64_t count, double unit, const char* suffix) {
    const double value = static_cast<double>(count) / unit;
    // Cut, not rounded: 12,999 is "12K", and 999,999 is "999K" rather than "1000K".
    if (value >= 10) return std::to_string(static_cast<std::int64_t>(value)) + suffix;
    std::string text = oneDecimal(value) + suffix;
    const std::string whole = std::string(".0") + suffix;
    // Rounding to one decimal can reach ten, so ".0" is removed from the text and not judged from
    // the count: 9,960 gives "10.0K" and then "10K", just as 2,000 gives "2K".
    if (text.ends_with(whole)) text.replace(text.size() - whole.size(), whole.size(), suffix);
    return text;
}

// The text folded for caseless matching, with the stretch of the original text that each
// folded code unit came from.
struct Folded {
    std::u16string units;
    std::vector<int> from;
    std::vector<int> to;
};

// Folds one code point at a time, because folding the whole string at once would lose which
// character each unit came from. For "aß" the units are "ass", with `from` 0, 1, 1 and `to` 1, 2,
// 2. The three sequences always have equal length.
Folded fold(const QString& text) {
    Folded out;
    for (int i = 0; i < text.size();) {
        char32_t cp = text[i].unicode();
        int length = 1;
        // A surrogate pair is folded as one character; a surrogate without its partner is taken as
        // a unit by itself.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            length = 2;
        }
        icu::UnicodeString one(static_cast<UChar32>(cp));
        one.foldCase(U_FOLD_CASE_DEFAULT);
        // Each unit of a longer folding gets the stretch of the whole character, so a match that
        // ends inside it still covers all of it.
        for (int u = 0; u < one.length(); ++u) {
            out.units.push_back(static_cast<char16_t>(one.charAt(u)));
            out.from.push_back(i);
            out.to.push_back(i + length);
        }
        i += length;
    }
    return out;
}

QString localeDecimal(std::int64_t value) {
    return QLocale().toString(static_cast<qlonglong>(value));
}

QDateTime localTime(Timestamp at) {
    return DisplayZone::at(at);
}

QVariantMap metric(const char* symbol, std::int64_t count) {
    return {{"symbol", symbol}, {"text", rowText(compactCount(count))}};
}

} // namespace

std::string compactCount(std::int64_t count) {
    // Negative counts take this way too, so scaled sees only 1,000 and above.
    if (count <= 999) return std::to_string(count);
    if (count < 1'000'000) return scaled(count, 1'000, "K");
    return scaled(count, 1'000'000, "M");
}

std::string CaughtPostRow::replyLabel(const TweetData& post) {
    if (post.replyToHandle && !post.replyToHandle->empty()) {
        std::string_view handle = *post.replyToHandle;
        // Drops a leading "@" before the label adds its own, so "@ann" and "ann" both read
        // "replying to @ann".
        if (handle.starts_with('@')) handle.remove_prefix(1);
        return "replying to @" + std::string(handle);
    }
    return "reply";
}

std::vector<TextRange> CaughtPostRow::highlightedRanges(std::string_view text,
                                                        const std::vector<std::string>& terms) {
    // Folded once for all terms. The offsets fit the row's text field because value makes that
    // field with the same rowText conversion.
    const Folded folded = fold(rowText(text));
    std::vector<TextRange> out;
    for (const auto& term : terms) {
        if (term.empty()) continue;
        const std::u16string needle = fold(rowText(term)).units;
        if (needle.empty()) continue;
        const auto at = folded.units.find(needle);
        if (at == std::u16string::npos) continue;
        const int start = folded.from[at];
        // The end comes from the last matched unit, not from the needle's length. "SS" in "Straße"
        // matches folded units 4 and 5, both from the character at 4, so the range is start 4,
        // length 1.
        const int end = folded.to[at + needle.size() - 1];
        // Ranges stand in the order of the terms, not of the text, and may overlap; a term that is
        // not found adds none.
        out.push_back({start, end - start});
    }
    return out;
}

CaughtPostRow::Chips
CaughtPostRow::monitorChips(const CaughtPost& post,
                            const std::map<std::string, std::string>& monitorNames,
                            const std::optional<std::string>& selectedMonitorId) {
    // With a monitor selected, only the others are chosen; with none selected, all are. A post of
    // m1 and m2 viewed under m1 gives "also in" with m2, and a post of m1 alone gives no line.
    std::vector<std::string> chosen;
    for (const auto& id : post.monitorIds)
        if (!selectedMonitorId || id != *selectedMonitorId) chosen.push_back(id);
    const bool shown =
        selectedMonitorId ? post.monitorIds.size() > 1 && !chosen.empty() : !chosen.empty();
    if (!shown) return {};
    Chips chips{selectedMonitorId ? "also in" : "from", {}};
    for (const auto& id : chosen) {
        const auto name = monitorNames.find(id);
        // A monitor without an entry in the names is shown by its id, so the chip is not lost.
        chips.names.push_back(name == monitorNames.end() ? id : name->second);
    }
    return chips;
}

CaughtPostRow::MediaTile CaughtPostRow::mediaTile(const TweetMedia& media) {
    // The thumbnail goes first when there is one, even an empty one; the media's own address
    // serves only when it is absent.
    const std::string& address = media.thumbnailURL ? *media.thumbnailURL : media.url;
    const QUrl url(rowText(address), QUrl::StrictMode);
    if (address.empty() || !url.isValid()) return {"", false};
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty()) return {"", true};
    return {address, true};
}

QByteArray CaughtPostRow::fieldName(Field field) {
    // Must follow the order of Field, which is the index here. A name too few would still compile
    // and leave a null pointer at the end.
    static const std::array<const char*, fieldCount> names{
        "postId",      "seen",     "unreadBar",   "initial", "name",      "handle",  "verified",
        "followers",   "time",     "timeTooltip", "strong",  "replyLine", "text",    "highlights",
        "media",       "reason",   "quote",       "memory",  "metrics",   "starred", "starIcon",
        "starTooltip", "showHide", "chipsLabel",  "chips"};
    return names[static_cast<std::size_t>(field)];
}

const std::vector<CaughtPostRow::Field>& CaughtPostRow::seenFields() {
    // `unreadBar` is computed from `seen` in value, so both change together. Any further field
    // made to depend on `seen` belongs here too.
    static const std::vector<Field> fields{Field::seen, Field::unreadBar};
    return fields;
}

// The memory line names a starred post too.
const std::vector<CaughtPostRow::Field>& CaughtPostRow::starFields() {
    static const std::vector<Field> fields{Field::starred, Field::starIcon, Field::starTooltip,
                                           Field::memory};
    return fields;
}

CaughtPostRow::Fields CaughtPostRow::value(const MonitorFeedItem& item,
                                           const std::map<std::string, std::string>& monitorNames,
                                           const std::optional<std::string>& selectedMonitorId,
                                           Timestamp now, bool showHide,
                                           bool showUnreadAffordance) {
    const CaughtPost& caught = item.caughtPost;
    const TweetData& post = caught.post;
    Fields row;
    row[Field::postId] = rowText(caught.id);
    row[Field::seen] = caught.seen;
    row[Field::unreadBar] = !caught.seen && showUnreadAffordance;

    const QString initialSource =
        post.displayName ? rowText(*post.displayName) : rowText(post.handle);
    // The emptiness test guards the access to the first character. A first character outside the
    // basic plane, such as an emoji, takes two units, and taking one would cut it in half.
    row[Field::initial] =
        initialSource.isEmpty()
            ? QString()
            : initialSource.left(initialSource[0].isHighSurrogate() ? 2 : 1).toUpper();
    const QString handle = QStringLiteral("@") + rowText(post.handle);
    row[Field::name] = post.displayName ? rowText(*post.displayName) : handle;
    row[Field::handle] = handle;
    row[Field::verified] = post.verified;
    row[Field::followers] =
        post.authorFollowers ? localeDecimal(*post.authorFollowers) + QStringLiteral(" followers")
                             : QString();
    row[Field::time] = post.postedAt ? relativeTimeAgo(*post.postedAt, now) : QString();
    if (post.postedAt) {
        const QDateTime at = localTime(*post.postedAt);
        // The date's pattern is fixed, while the month name and the form of the time follow the
        // default locale.
        row[Field::timeTooltip] = QLocale().toString(at.date(), QStringLiteral("MMM d, yyyy")) +
                                  QStringLiteral(", ") +
                                  QLocale().toString(at.time(), QLocale::ShortFormat);
    } else {
        row[Field::timeTooltip] = QString();
    }
    const bool strong = caught.relevance == MatchStrength::strong;
    row[Field::strong] = strong;
    row[Field::replyLine] = post.isReply() ? rowText(replyLabel(post)) : QString();

    row[Field::text] = rowText(post.text);
    QVariantList highlights;
    for (const auto& range : highlightedRanges(post.text, caught.matchedTerms))
        highlights.push_back(QVariantMap{{"start", range.start}, {"length", range.length}});
    row[Field::highlights] = highlights;

    QVariantList media;
    for (const auto& m : post.media) {
        const auto tile = mediaTile(m);
        media.push_back(
            QVariantMap{{"id", rowText(m.id)},
                        {"source", rowText(tile.source)},
                        {"placeholder", tile.placeholder},
                        {"symbol", m.kind == TweetMediaKind::video ? "play.rectangle" : "photo"}});
    }
    row[Field::media] = media;

    // A reason shows only for a strong match, and the quote only together with a reason, so a
    // weaker match carries neither even when the post holds both texts.
    const bool reason = strong && caught.matchReason;
    row[Field::reason] = reason ? rowText(*caught.matchReason) : QString();
    row[Field::quote] = reason && caught.sourceQuote && !caught.sourceQuote->empty()
                            ? QStringLiteral("Grok: \u201c") + rowText(*caught.sourceQuote) +
                                  QStringLiteral("\u201d")
                            : QString();

    QStringList memory;
    if (item.memory.lastContactedAt)
        memory.push_back(QStringLiteral("last contacted ") +
                         relativeTimeAgo(*item.memory.lastContactedAt, now));
    // A count of one adds nothing to the line; "seen 2x" is the lowest that appears.
    if (item.memory.seenCount >= 2)
        memory.push_back(QStringLiteral("seen %1x").arg(item.memory.seenCount));
    if (caught.starred) memory.push_back(QStringLiteral("starred"));
    row[Field::memory] = memory;

    QVariantList metrics;
    // The order here is the order on screen. Pointers to the optionals keep an absent count apart
    // from a zero one.
    const std::array<std::pair<const char*, const std::optional<std::int64_t>*>, 5> counts{{
        {"bubble.left", &post.replies},
        {"arrow.2.squarepath", &post.reposts},
        {"heart", &post.likes},
        {"chart.bar", &post.views},
        {"bookmark", &post.bookmarks},
    }};
    // Tests whether the count is present, not its value: zero likes show as "0", and unknown likes
    // are left out.
    for (const auto& [symbol, count] : counts)
        if (*count) metrics.push_back(metric(symbol, **count));
    row[Field::metrics] = metrics;

    row[Field::starred] = caught.starred;
    row[Field::starIcon] = caught.starred ? "star.fill" : "star";
    row[Field::starTooltip] = caught.starred ? "Starred, in Lead Inbox" : "Star to Lead Inbox";
    row[Field::showHide] = showHide;

    const auto chips = monitorChips(caught, monitorNames, selectedMonitorId);
    row[Field::chipsLabel] = rowText(chips.label);
    QStringList names;
    for (const auto& name : chips.names) names.push_back(rowText(name));
    row[Field::chips] = names;
    return row;
}

} // namespace quarry
