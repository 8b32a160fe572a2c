#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cli/Terminal/TerminalText.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// What the one writer of text for people lets through: line feeds and tabs (our own layout),
// never a sequence that could retitle, clear or rewrite the terminal.
TEST(TerminalText, ShownTextKeepsLinesAndReplacesEveryOtherControl) {
    const std::string replaced = "\uFFFD";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain line\n\tindented\n", "plain line\n\tindented\n"},
        {"caf\u00e9 \u6771\u4EAC \U0001F389", "caf\u00e9 \u6771\u4EAC \U0001F389"},
        {"title \x1b]0;owned\x07 done", "title " + replaced + "]0;owned" + replaced + " done"},
        {"clear \x1b[2J\x1b[H", "clear " + replaced + "[2J" + replaced + "[H"},
        {"over\rwrite", "over" + replaced + "write"},
        {"csi \xC2\x9b"
         "2J nel\xC2\x85",
         "csi " + replaced + "2J nel" + replaced},
        {"del\x7f bell\a", "del" + replaced + " bell" + replaced},
        // A lone byte that is not UTF-8 (an 8-bit CSI) is replaced as well.
        {"raw \x9b"
         "2J",
         "raw " + replaced + "2J"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(TerminalText::shown(text), shown) << text;
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
