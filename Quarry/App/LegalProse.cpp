#include "Quarry/App/LegalProse.h"

#include <array>
#include <cstddef>
#include <unordered_map>
#include <utility>

#include "QuarryCore/Text/Text.h"

namespace quarry {

namespace {

struct Marker {
    std::string_view text;
    LegalBlock::Kind kind;
};

// In the order they are tried: "### " before "## " and "# ", which it starts with.
constexpr std::array<Marker, 5> markers = {{
    {"### ", LegalBlock::Kind::subheading},
    {"## ", LegalBlock::Kind::heading},
    {"# ", LegalBlock::Kind::title},
    {"> ", LegalBlock::Kind::callout},
    {"- ", LegalBlock::Kind::bullet},
}};

// The marker must be the line's first user-perceived characters: a blank that a combining mark
// joins is a different character, so such a line is no heading or item.
bool startsWithMarker(const std::string& line, std::string_view marker) {
    return line.starts_with(marker) && Text::prefixCharacters(line, marker.size()) == marker;
}

LegalBlock classify(std::string line) {
    if (line == "---") return {LegalBlock::Kind::divider, {}};
    for (const auto& marker : markers)
        if (startsWithMarker(line, marker.text))
            return {marker.kind, line.substr(marker.text.size())};
    return {LegalBlock::Kind::paragraph, std::move(line)};
}

// StyledText reads these four as markup; it knows no entity but these and &nbsp;.
std::string escapedForStyledText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

using CodePoints = std::vector<std::pair<char32_t, std::string_view>>;

// The code points [from, to) as one slice of the text they were read from.
std::string_view slice(std::string_view source, const CodePoints& points, std::size_t from,
                       std::size_t to) {
    const auto offset = [&](std::size_t i) {
        return i < points.size() ? static_cast<std::size_t>(points[i].second.data() - source.data())
                                 : source.size();
    };
    return source.substr(offset(from), offset(to) - offset(from));
}

std::size_t runEnd(const CodePoints& points, std::size_t i) {
    const char32_t c = points[i].first;
    while (i < points.size() && points[i].first == c) ++i;
    return i;
}

// A run of backticks and the index of the next run of the same length, which closes it.
struct TickRun {
    std::size_t begin, end;
    std::size_t closer = std::string::npos;
};

// Every backtick run with its closer, found in one backward pass, so that a run with none costs
// no search.
std::vector<TickRun> tickRuns(const CodePoints& points) {
    std::vector<TickRun> runs;
    for (std::size_t i = 0; i < points.size();) {
        if (points[i].first != U'`') {
            ++i;
            continue;
        }
        runs.push_back({i, runEnd(points, i)});
        i = runs.back().end;
    }
    std::unordered_map<std::size_t, std::size_t> nextOfLength;
    for (std::size_t k = runs.size(); k-- > 0;) {
        const std::size_t length = runs[k].end - runs[k].begin;
        if (auto found = nextOfLength.find(length); found != nextOfLength.end())
            runs[k].closer = found->second;
        nextOfLength[length] = k;
    }
    return runs;
}

bool isMarkdownSpace(char32_t c) {
    return Text::isWhitespaceCodePoint(c) || Text::isNewlineCodePoint(c);
}

struct Flanking {
    bool canOpen, canClose;
};

// Markdown's flanking rules: a run opens before text and closes after it, punctuation next to
// it counting only beside a blank or more punctuation; an underscore inside a word does neither.
Flanking flanking(char32_t marker, char32_t before, char32_t after) {
    const bool punctuationBefore = Text::isPunctuationCodePoint(before);
    const bool punctuationAfter = Text::isPunctuationCodePoint(after);
    const bool left = !isMarkdownSpace(after) &&
                      (!punctuationAfter || isMarkdownSpace(before) || punctuationBefore);
    const bool right = !isMarkdownSpace(before) &&
                       (!punctuationBefore || isMarkdownSpace(after) || punctuationAfter);
    if (marker == U'*') return {left, right};
    return {left && (!right || punctuationBefore), right && (!left || punctuationAfter)};
}

// A run of one asterisk or underscore (emphasis) or two (strong emphasis), still open.
struct Opener {
    std::size_t piece;
    char32_t marker;
    std::size_t length;
};

} // namespace

std::vector<LegalBlock> LegalProse::parse(std::string_view markdown) {
    std::vector<LegalBlock> blocks;
    for (std::size_t start = 0; start <= markdown.size();) {
        std::size_t end = markdown.find('\n', start);
        if (end == std::string_view::npos) end = markdown.size();
        std::string line = Text::trimWhitespace(markdown.substr(start, end - start));
        if (!line.empty()) blocks.push_back(classify(std::move(line)));
        start = end + 1;
    }
    return blocks;
}

std::string LegalProse::inlineText(std::string_view text) {
    // Escaping first means every tag below is ours; the escapes hold no marker character, and
    // each keeps the punctuation class of the character it stands for.
    const std::string escaped = escapedForStyledText(text);
    const std::string_view source = escaped;
    const CodePoints points = Text::codePoints(source);
    const std::size_t n = points.size();
    const std::vector<TickRun> ticks = tickRuns(points);

    // A delimiter run is a piece of its own, so that a match turns it into a tag in place and
    // one left open stays as its characters.
    std::vector<std::string> pieces(1);
    std::vector<Opener> openers;
    std::size_t openCount[2][2] = {}; // by marker (asterisk, underscore) and run length
    const auto countOf = [&](const Opener& o) -> std::size_t& {
        return openCount[o.marker == U'_'][o.length - 1];
    };
    std::size_t tick = 0;
    for (std::size_t i = 0; i < n;) {
        const char32_t c = points[i].first;
        if (c == U'`') {
            const TickRun& run = ticks[tick];
            if (run.closer == std::string::npos) {
                pieces.back() += slice(source, points, run.begin, run.end);
                i = run.end;
                ++tick;
            } else {
                const TickRun& closer = ticks[run.closer];
                pieces.back()
                    .append("<code>")
                    .append(slice(source, points, run.end, closer.begin))
                    .append("</code>");
                i = closer.end;
                tick = run.closer + 1;
            }
            continue;
        }
        if (c != U'*' && c != U'_') {
            pieces.back() += points[i].second;
            ++i;
            continue;
        }
        const std::size_t end = runEnd(points, i);
        const std::string_view run = slice(source, points, i, end);
        const Opener candidate{pieces.size(), c, end - i};
        const Flanking can =
            flanking(c, i > 0 ? points[i - 1].first : U' ', end < n ? points[end].first : U' ');
        i = end;
        if (candidate.length > 2) {
            pieces.back() += run;
        } else if (can.canClose && countOf(candidate) > 0) {
            // Openers of other kinds inside the span can no longer close: they stay literal.
            while (openers.back().marker != c || openers.back().length != candidate.length) {
                --countOf(openers.back());
                openers.pop_back();
            }
            const bool strong = candidate.length == 2;
            pieces[openers.back().piece] = strong ? "<b>" : "<i>";
            --countOf(openers.back());
            openers.pop_back();
            pieces.emplace_back(strong ? "</b>" : "</i>");
            pieces.emplace_back();
        } else if (can.canOpen) {
            openers.push_back(candidate);
            ++countOf(candidate);
            pieces.emplace_back(run);
            pieces.emplace_back();
        } else {
            pieces.back() += run;
        }
    }

    std::string out;
    out.reserve(escaped.size() + 16);
    for (const auto& piece : pieces) out += piece;
    return out;
}

} // namespace quarry
