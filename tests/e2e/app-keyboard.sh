# Sourced by app.sh once the shell shows (no overlay open): the keyboard alone moves through the
# shell and the settings panel, the focused item named by the dump, and Escape closes each
# overlay in one press, even from a text field, giving the focus back where it was.

# Waits until the dump names this item as focused.
focus_is() {
  local want=$1 now=""
  for _ in $(seq 50); do
    now=$("$query" "$dump" focused 2>/dev/null || true)
    [[ $now == "$want" ]] && return 0
    sleep 0.1
  done
  fail "the focus is on '${now}', not on $want"
}
# Presses Tab and prints the item that the dump written after it names as focused (the next of
# two unnamed stops of one type reads as the same).
tab_once() {
  keys Tab
  "$query" "$dump" focused 2>/dev/null || true
}
# Presses Tab until the named item has the focus; fails if it takes more than $2 presses.
tab_to() {
  local want=$1 most=${2:-20}
  for _ in $(seq "$most"); do
    [[ $(tab_once) == "$want" ]] && return 0
  done
  fail "Tab never reached $want"
}
# Presses Tab until the focused item's name matches the pattern (a list or its current row).
tab_to_match() {
  local pattern=$1 most=${2:-20} now=""
  for _ in $(seq "$most"); do
    now=$(tab_once)
    [[ $now =~ $pattern ]] && return 0
  done
  fail "Tab never reached $pattern (last: $now)"
}

step="Tab goes through the top bar and the rail in reading order"
tab_to topWatchBar.watch 40
# The focus reaches AT-SPI too, on an object with a name a screen reader can say.
a11y_focus_is "?*"
shot 12-keyboard-shell
for name in navRail.agents.button navRail.monitors navRail.leadInbox navRail.usage navRail.voice navRail.settings; do
  keys Tab
  focus_is "$name"
done
keys shift+Tab
focus_is navRail.voice

step="Return on the rail's gear opens the settings panel, Tab stays in it, Escape closes it"
keys Tab
focus_is navRail.settings
keys Return
wait_for shown settings
# The panel opens with the focus on its first control.
focus_is settings.close
a11y_focus_is Close
tab_to settings.economy.switch 3
shot 12-keyboard-settings
# Round the panel's controls and back to its first: Tab never reaches the shell beneath, and
# the list scrolls each control it reaches into view (the dump names only what shows).
seen=""
for _ in $(seq 40); do
  now=$(tab_once)
  case $now in topWatchBar.*|navRail.*) fail "Tab left the settings panel for $now" ;; esac
  [[ -n $now ]] || { sleep 0.5; now=$("$query" "$dump" focused 2>/dev/null || true); }
  [[ -n $now ]] || fail "Tab moved the focus to a control out of view"
  [[ $now == settings.close ]] && { seen=yes; break; }
done
[[ -n $seen ]] || fail "Tab did not come round to the panel's close button"

step="Page Down and Page Up scroll the settings panel from its controls"
keys Tab
focus_is settings.handOff.open
# shellcheck disable=SC2046
keys $(printf 'Page_Down %.0s' $(seq 8))
wait_for shown settings.footer.terms
# shellcheck disable=SC2046
keys $(printf 'Page_Up %.0s' $(seq 8))
wait_for shown settings.economy.switch
wait_for gone settings.footer.terms

step="the contact sheet opens with the focus in its message field"
# shellcheck disable=SC2046
keys $(printf 'Page_Down %.0s' $(seq 8))
wait_for shown settings.contact.open
click settings.contact.open
wait_for shown contactSheet.message
focus_is contactSheet.message
shot 12-keyboard-contact
keys Escape
wait_for gone contactSheet
wait_for shown settings
keys Escape
wait_for gone settings
focus_is navRail.settings

step="Escape from the launcher's text field closes it in one press"
keys ctrl+k
wait_for shown launcher
focus_is launcher.description
xdotool type --window "$(window_id)" --delay 20 "abc"
keys BackSpace BackSpace BackSpace
keys Escape
wait_for gone launcher
focus_is navRail.settings
a11y_focus_is Settings

step="Space on the watch bar opens the launcher too"
for _ in 1 2 3 4 5 6; do keys shift+Tab; done
focus_is topWatchBar.watch
keys space
wait_for shown launcher
keys Escape
wait_for gone launcher
focus_is topWatchBar.watch

step="a new monitor's editor opens with the focus in its empty name field"
click navRail.monitors
wait_for shown monitors.sidebar.new
click monitors.sidebar.new
wait_for shown editor.name
focus_is editor.name
shot 12-keyboard-new-monitor

step="a reader hears the empty editor's Create disabled, and nothing of the tab behind the editor"
a11y_state '!enabled' Create "push button"
a11y_state '!sensitive' Create "push button"
a11y_hidden Monitors "page tab"
a11y_hidden "New monitor" "push button"
xdotool type --window "$(window_id)" --delay 20 "Typed"
for _ in $(seq 50); do [[ $(field editor.name text) == '"Typed"' ]] && break; sleep 0.1; done
[[ $(field editor.name text) == '"Typed"' ]] || fail "typing did not reach the name field"

step="Tab leaves the editor's Find field and stores no tab; Ctrl+Tab types one"
tab_to editor.find.text 10
xdotool type --window "$(window_id)" --delay 20 "ab"
keys Tab
sleep 0.3
[[ $("$query" "$dump" focused) != editor.find.text ]] || fail "Tab stayed in the Find field"
[[ $(field editor.find.text text) == '"ab"' ]] || fail "the Find field holds $(field editor.find.text text)"
keys shift+Tab
focus_is editor.find.text
keys ctrl+Tab
for _ in $(seq 30); do [[ $(field editor.find.text text) == '"ab\t"' ]] && break; sleep 0.1; done
[[ $(field editor.find.text text) == '"ab\t"' ]] || fail "Ctrl+Tab typed no tab: $(field editor.find.text text)"
keys shift+Tab
[[ $("$query" "$dump" focused) != editor.find.text ]] || fail "Shift+Tab stayed in the Find field"
keys ctrl+f
focus_is editor.find.text
# Named by its label, not by the example its placeholder gives, also once it holds text.
a11y_focus_is Find
# What was typed is not thrown away without a question: Escape asks, Escape again keeps editing,
# and Return on the question discards.
keys Escape
wait_for shown confirm.confirm
[[ $(field confirm.title text) == '"Discard your changes?"' ]] || fail "the question is $(field confirm.title text)"
shot 9b-editor-discard-question
keys Escape
wait_for gone confirm.confirm
wait_for shown editor.name
keys Escape
wait_for shown confirm.confirm
keys Return
wait_for gone editor.name
a11y_state showing Monitors "page tab"

step="the launcher keeps the focus: Tab goes round its controls, Escape closes it alone"
keys ctrl+k
wait_for shown launcher
focus_is launcher.description
for _ in $(seq 12); do
  keys Tab
  now=$("$query" "$dump" focused 2>/dev/null || true)
  case $now in topWatchBar.*|navRail.*|settings*) fail "Tab left the launcher for $now" ;; esac
done
"$query" "$dump" has settings && fail "the settings panel opened over the launcher"
keys Escape
wait_for gone launcher
# The focus is back where it was, on a control a screen reader names.
a11y_focus_is "?*"

step="F1 and Ctrl+? show the keyboard shortcuts and close them again, as Escape does"
keys F1
wait_for shown shortcuts.close
sheet=$("$query" "$dump" texts)
grep -qxF "Keyboard shortcuts" <<<"$sheet" || fail "no shortcuts title"
for words in "Close the top sheet" "Back to the list (a narrow window)"; do
  grep -qxF "$words" <<<"$sheet" || fail "the sheet does not list Escape: $words"
done
shot 12-keyboard-shortcuts
keys Escape
wait_for gone shortcuts.close
# Ctrl+? too, which comes as Ctrl+Shift and the key of "/" and "?".
keys ctrl+question
wait_for shown shortcuts.close
keys Escape
wait_for gone shortcuts.close
# Each key that opens the sheet closes it again.
keys F1
wait_for shown shortcuts.close
keys F1
wait_for gone shortcuts.close
keys ctrl+question
wait_for shown shortcuts.close
keys ctrl+question
wait_for gone shortcuts.close
a11y_focus_is "?*"

step="F10 opens the window's menu, Escape closes it"
keys F10
wait_for shown menu.shortcuts
wait_for shown menu.quit
keys Escape
wait_for gone menu.quit
a11y_focus_is "?*"

step="Alt pressed and let go alone opens the window's menu and again closes it; Alt with a key does not"
keys alt
wait_for shown menu.quit
shot 12-keyboard-alt-menu
keys alt
wait_for gone menu.quit
# Opened by Alt, the menu has the keyboard: Escape closes it.
keys alt
wait_for shown menu.quit
keys Escape
wait_for gone menu.quit
keys alt+x
sleep 0.5
"$query" "$dump" has menu.quit && fail "Alt with a key opened the menu"

step="the menu opens on every click of its title after Escape, and the click after it lands"
# Escape with the pointer resting on the title once left the bar thinking the menu open, and the
# next click on the title only closed it again (every other click did nothing).
for round in 1 2 3; do
  click menuBar.menu.quarry
  wait_for shown menu.quit
  keys Escape
  wait_for gone menu.quit
done
click menuBar.menu.quarry
wait_for shown menu.quit
keys Escape
click navRail.leadInbox
for _ in $(seq 30); do [[ $(field navRail.leadInbox checked) == true ]] && break; sleep 0.1; done
[[ $(field navRail.leadInbox checked) == true ]] || fail "the click right after Escape did not land"

step="the menu reaches the tabs, a new monitor and the settings, shown checked where they are"
click menuBar.menu.quarry
wait_for shown menu.tab.monitors
[[ $(field menu.tab.leadInbox checked) == true ]] || fail "the menu does not check the tab that shows"
a11y_check "the window's menu"
click menu.tab.monitors
wait_for gone menu.quit
for _ in $(seq 30); do [[ $(field navRail.monitors checked) == true ]] && break; sleep 0.1; done
[[ $(field navRail.monitors checked) == true ]] || fail "the menu's Monitors did not select its tab"
step="a reader's Press on a menu item chooses it as a click does"
click menuBar.menu.quarry
wait_for shown menu.tab.usage
a11y_do Press Usage "menu item"
wait_for gone menu.quit
for _ in $(seq 30); do [[ $(field navRail.usage checked) == true ]] && break; sleep 0.1; done
[[ $(field navRail.usage checked) == true ]] || fail "the menu's Usage, pressed by a reader, did not select its tab"
click menuBar.menu.quarry
wait_for shown menu.tab.monitors
a11y_do Press Monitors "menu item"
wait_for gone menu.quit
for _ in $(seq 30); do [[ $(field navRail.monitors checked) == true ]] && break; sleep 0.1; done
[[ $(field navRail.monitors checked) == true ]] || fail "the menu's Monitors, pressed by a reader, did not select its tab"

click menuBar.menu.quarry
wait_for shown menu.settings
click menu.settings
wait_for shown settings
keys Escape
wait_for gone settings
click menuBar.menu.quarry
wait_for shown menu.newMonitor
click menu.newMonitor
wait_for shown editor.name
keys Escape
wait_for gone editor.name

step="Ctrl+, opens the settings panel and Ctrl+N a new monitor's editor"
keys ctrl+comma
wait_for shown settings
keys Escape
wait_for gone settings
keys ctrl+n
wait_for shown editor.name
focus_is editor.name
keys Escape
wait_for gone editor.name

step="the rail's tooltip shows in the app's look beside its button, and is gone under an overlay"
at=$("$query" "$dump" center navRail.settings) || fail "no settings button"
# shellcheck disable=SC2086
xdotool mousemove --window "$(window_id)" $at
wait_for shown navRail.settings.help.text
tip_x=$(field navRail.settings.help.text x)
rail_right=$(awk -v x="$(field navRail.settings x)" -v w="$(field navRail.settings width)" 'BEGIN { print x + w }')
awk -v tip="$tip_x" -v rail="$rail_right" 'BEGIN { exit !(tip + 0 > rail + 0) }' ||
  fail "the tooltip at x $tip_x covers the rail (its right edge at $rail_right)"
shot 12-keyboard-tooltip
keys ctrl+k
wait_for shown launcher
wait_for gone navRail.settings.help.text
keys Escape
wait_for gone launcher
xdotool mousemove --window "$(window_id)" 600 400

step="Terms & Privacy in the settings panel opens the legal sheet at its full size; Escape closes it"
click navRail.settings
wait_for shown settings.list
# The link is at the end of the panel's list: the wheel brings it into view.
at=$("$query" "$dump" center settings.list) || fail "no settings list"
# shellcheck disable=SC2086
xdotool mousemove --window "$(window_id)" $at
for _ in $(seq 20); do xdotool click 5; sleep 0.05; done
wait_for shown settings.footer.terms
sleep 1
click settings.footer.terms
wait_for shown legalSheet.header
[[ $(field legalSheet width) == 640 && $(field legalSheet height) == 560 ]] ||
  fail "the legal sheet is $(field legalSheet width) by $(field legalSheet height)"
grep -qxF "Terms & Privacy" <<<"$("$query" "$dump" texts)" || fail "the legal sheet has no title"
grep -qxF "v1.0.0" <<<"$("$query" "$dump" texts)" || fail "the legal sheet has no version"
shot 12-keyboard-legal-sheet
keys Escape
wait_for gone legalSheet
keys Escape
wait_for gone settings
