#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QVariant>

#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Monitor/MonitorFeedItem.h"
#include "QuarryCore/Post/TweetMedia.h"

namespace quarry {

// An engagement count as short text: up to 999 as it is, then thousands and millions with one
// decimal ("1.5K") below ten, whole ("12K") from ten on, and no ".0" ("10K", not "10.0K").
std::string compactCount(std::int64_t count);

// A stretch of the post text, in UTF-16 code units of the text as the view holds it.
struct TextRange {
    int start = 0;
    int length = 0;
    bool operator==(const TextRange&) const = default;
};

// What one caught post's row shows, every text and condition of it made here; the row itself
// only lays them out.
struct CaughtPostRow {
    // The line above the text of a reply: "replying to @name", or "reply" without a handle.
    static std::string replyLabel(const TweetData& post);
    // The first occurrence of each non-empty term, compared case-insensitively by Unicode case
    // folding with no locale. Folding can change a text's length ("ß" folds to "ss"), so every
    // range is mapped back to whole characters of the original text.
    static std::vector<TextRange> highlightedRanges(std::string_view text,
                                                    const std::vector<std::string>& terms);

    // The monitor chip line: its label and the names of its chips, both empty when the line
    // is not shown.
    struct Chips {
        std::string label;
        std::vector<std::string> names;
        bool operator==(const Chips&) const = default;
    };
    static Chips monitorChips(const CaughtPost& post,
                              const std::map<std::string, std::string>& monitorNames,
                              const std::optional<std::string>& selectedMonitorId);

    // A media tile: the address it loads (empty when none may be loaded) and whether it shows
    // the placeholder symbol while it has no picture. Only https pictures are loaded, since
    // the addresses come from outside; an address that does not parse leaves the tile empty.
    struct MediaTile {
        std::string source;
        bool placeholder = false;
        bool operator==(const MediaTile&) const = default;
    };
    static MediaTile mediaTile(const TweetMedia& media);

    // What the row shows, one field each, in the order of the feed list's roles.
    enum class Field {
        postId,
        seen,
        unreadBar,
        initial,
        name,
        handle,
        verified,
        followers,
        time,
        timeTooltip,
        strong,
        replyLine,
        text,
        // [{start, length}]
        highlights,
        // [{id, source, placeholder, symbol}]
        media,
        reason,
        quote,
        // [text]
        memory,
        // [{symbol, text}]
        metrics,
        starred,
        starIcon,
        starTooltip,
        showHide,
        chipsLabel,
        // [name]
        chips,
    };
    static constexpr std::size_t fieldCount = static_cast<std::size_t>(Field::chips) + 1;
    // The row's values, indexed by field.
    struct Fields {
        std::array<QVariant, fieldCount> values;
        QVariant& operator[](Field field) { return values[static_cast<std::size_t>(field)]; }
        const QVariant& operator[](Field field) const {
            return values[static_cast<std::size_t>(field)];
        }
    };
    // The name a view reads the field by.
    static QByteArray fieldName(Field field);
    // The fields a mark of a post as seen, or as starred, changes.
    static const std::vector<Field>& seenFields();
    static const std::vector<Field>& starFields();
    static Fields value(const MonitorFeedItem& item,
                        const std::map<std::string, std::string>& monitorNames,
                        const std::optional<std::string>& selectedMonitorId, Timestamp now,
                        bool showHide, bool showUnreadAffordance);
};

} // namespace quarry
