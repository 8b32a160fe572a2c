/*
 * Looks up the icon font's glyph for a symbol name in a constant table sorted by name. The
 * compiler checks the order, glyph() finds a row by binary search, and outlined() builds on
 * glyph() to decide whether bold text may thicken the drawing. The table is fixed at compile time
 * and nothing here changes it, so calls may come in any order. A new symbol needs just a row in
 * its sorted place.
 */
#include "Quarry/Kit/SymbolGlyphs.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quarry {

namespace {

// Sorted by name. Where the icon font has no exact likeness, the nearest meaning is used.
constexpr double scale = 1.3;
// The four chevron rows take this factor, the other rows `scale`. At a nominal size of 10 a
// chevron's font is set at 17, where other symbols get 13.
constexpr double chevronScale = 1.7;

// Rows stand in plain character order, in which a dot comes before letters and digits and a name
// comes before its own extensions: "bell", "bell.badge", "bell.badge.fill", "bell.slash". That is
// also why "arrow.up.right.square" precedes "arrowshape.turn.up.left". The array's length follows
// from the rows, so no count needs keeping. The third value of a glyph is cutOut, and leaving it
// out means false. It does not follow from ".fill" in the name: "star.fill" and "bolt.fill" leave
// it out, while "plus.circle.fill" sets it. Two names may share a codepoint, as "paperplane" and
// "paperplane.fill" do.
constexpr auto table = std::to_array<std::pair<std::string_view, SymbolGlyphs::Glyph>>({
    {"archivebox", {0xe149, scale}},                               // archive
    {"arrow.2.squarepath", {0xe040, scale}},                       // repeat
    {"arrow.clockwise", {0xe5d5, scale}},                          // refresh
    {"arrow.down.circle", {0xf181, scale}},                        // arrow_circle_down
    {"arrow.right", {0xe5c8, scale}},                              // arrow_forward
    {"arrow.triangle.2.circlepath", {0xe627, scale}},              // sync
    {"arrow.up.circle.fill", {0xf182, scale, true}},               // arrow_circle_up
    {"arrow.up.right", {0xf1e1, scale}},                           // north_east
    {"arrow.up.right.square", {0xe89e, scale}},                    // open_in_new
    {"arrowshape.turn.up.left", {0xe15e, scale}},                  // reply
    {"arrowshape.turn.up.left.fill", {0xe15e, scale}},             // reply
    {"bell", {0xe7f4, scale}},                                     // notifications
    {"bell.badge", {0xe7f5, scale}},                               // notifications_none
    {"bell.badge.fill", {0xe7f7, scale}},                          // notifications_active
    {"bell.slash", {0xe7f6, scale}},                               // notifications_off
    {"bolt.fill", {0xea0b, scale}},                                // bolt
    {"bookmark", {0xe867, scale}},                                 // bookmark_border
    {"bubble.left", {0xe0cb, scale}},                              // chat_bubble_outline
    {"chart.bar", {0xe26b, scale}},                                // bar_chart
    {"chart.bar.doc.horizontal", {0xf092, scale}},                 // insights
    {"checkmark", {0xe5ca, scale}},                                // check
    {"checkmark.circle", {0xe92d, scale}},                         // check_circle_outline
    {"checkmark.circle.fill", {0xe86c, scale, true}},              // check_circle
    {"checkmark.seal.fill", {0xef76, scale, true}},                // verified
    {"checkmark.square.fill", {0xe834, scale, true}},              // check_box
    {"chevron.down", {0xe5cf, chevronScale}},                      // expand_more
    {"chevron.left", {0xe5cb, chevronScale}},                      // chevron_left
    {"chevron.right", {0xe5cc, chevronScale}},                     // chevron_right
    {"chevron.up.chevron.down", {0xe5d7, chevronScale}},           // unfold_more
    {"doc.on.doc", {0xe14d, scale}},                               // content_copy
    {"dot.radiowaves.left.and.right", {0xe51e, scale}},            // sensors
    {"exclamationmark.bubble", {0xe87f, scale}},                   // feedback
    {"exclamationmark.octagon.fill", {0xe160, scale, true}},       // report
    {"exclamationmark.triangle", {0xf083, scale}},                 // warning_amber
    {"exclamationmark.triangle.fill", {0xe002, scale, true}},      // warning
    {"eye.slash", {0xe8f5, scale}},                                // visibility_off
    {"folder", {0xe2c7, scale}},                                   // folder
    {"gearshape", {0xe8b8, scale}},                                // settings
    {"globe", {0xe80b, scale}},                                    // public
    {"hand.point.up.left", {0xe913, scale}},                       // touch_app
    {"heart", {0xe87e, scale}},                                    // favorite_border
    {"hourglass", {0xe88b, scale}},                                // hourglass_empty
    {"lifepreserver", {0xef73, scale}},                            // support
    {"line.3.horizontal", {0xe5d2, scale}},                        // menu
    {"line.3.horizontal.decrease", {0xe152, scale}},               // filter_list
    {"lock.shield", {0xf0dc, scale}},                              // privacy_tip
    {"magnifyingglass", {0xe8b6, scale}},                          // search
    {"moon.stars", {0xef44, scale}},                               // bedtime
    {"paperplane", {0xe163, scale}},                               // send
    {"paperplane.fill", {0xe163, scale}},                          // send
    {"pencil", {0xe3c9, scale}},                                   // edit
    {"person.crop.circle.badge.exclamationmark", {0xf02e, scale}}, // manage_accounts
    {"person.wave.2", {0xe766, scale}},                            // waving_hand
    {"photo", {0xe410, scale}},                                    // photo
    {"play.rectangle", {0xf06a, scale}},                           // smart_display
    {"plus", {0xe145, scale}},                                     // add
    {"plus.circle.fill", {0xe147, scale, true}},                   // add_circle
    {"scope", {0xe1b3, scale}},                                    // gps_fixed
    {"sidebar.right", {0xf114, scale}},                            // view_sidebar
    {"slider.horizontal.3", {0xe429, scale}},                      // tune
    {"sparkles", {0xe65f, scale}},                                 // auto_awesome
    {"square", {0xe835, scale}},                                   // check_box_outline_blank
    {"square.grid.2x2", {0xe9b0, scale}},                          // grid_view
    {"star", {0xe83a, scale}},                                     // star_border
    {"star.fill", {0xe838, scale}},                                // star
    {"tag", {0xe892, scale}},                                      // label
    {"terminal", {0xeb8e, scale}},                                 // terminal
    {"trash", {0xe872, scale}},                                    // delete
    {"tray", {0xe156, scale}},                                     // inbox
    {"wand.and.stars", {0xe663, scale}},                           // auto_fix_high
    {"xmark", {0xe5cd, scale}},                                    // close
    {"xmark.circle.fill", {0xe5c9, scale, true}},                  // cancel
});

// A row put in the wrong place stops the build here; without this check the binary search could
// miss names that are in the table. The comparison must stay the same as the one in glyph(), since
// the search relies on exactly this order.
static_assert(std::is_sorted(table.begin(), table.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; }),
              "the symbol table is searched by halves");

} // namespace

// Takes about seven comparisons for the whole table. The name must match exactly, case included;
// there is no fallback to a shorter name.
std::optional<SymbolGlyphs::Glyph> SymbolGlyphs::glyph(std::string_view name) {
    // lower_bound gives the first row whose name is not less than the one asked for, which is not
    // yet a match: "bell.b" lands on "bell.badge", and an empty name lands on the first row.
    const auto at =
        std::lower_bound(table.begin(), table.end(), name,
                         [](const auto& entry, std::string_view n) { return entry.first < n; });
    // The end test must come first, because a name after "xmark.circle.fill" leaves no row to
    // read. Both misses give an empty result.
    if (at == table.end() || at->first != name) return std::nullopt;
    return at->second;
}

// True for bold "star.fill"; false for bold "checkmark.circle.fill", whose mark is cut out, and
// false for a name without a row.
bool SymbolGlyphs::outlined(std::string_view name, bool bold) {
    const auto found = glyph(name);
    // `found` is tested before `cutOut` is read, since reading through an empty optional is
    // undefined.
    return bold && found && !found->cutOut;
}

} // namespace quarry
