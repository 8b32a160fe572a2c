# Sourced by app.sh once the shell shows (no overlay open): the keyboard alone moves through the
# shell and the settings panel, the focused item named by the dump, and Escape closes each
# overlay in one press, even from a text field, giving the focus back where it was.

# Waits until the dump names this item as focused.
focus_is() {
  local want=$1 now=""
  for _ in $(seq 50); do
    now=$("$query" "$work/dump.json" focused 2>/dev/null || true)
    [[ $now == "$want" ]] && return 0
    sleep 0.1
  done
  fail "the focus is on '${now}', not on $want"
}
# Presses Tab until the named item has the focus; fails if it takes more than $2 presses.
tab_to() {
  local want=$1 most=${2:-20}
  for _ in $(seq "$most"); do
    keys Tab
    sleep 0.3
    [[ $("$query" "$work/dump.json" focused 2>/dev/null) == "$want" ]] && return 0
  done
  fail "Tab never reached $want"
}

step="Tab goes through the top bar and the rail in reading order"
tab_to topWatchBar.watch 40
shot 12-keyboard-shell
for name in navRail.monitors navRail.leadInbox navRail.usage navRail.voice navRail.settings; do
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
tab_to settings.close 3
tab_to settings.economy.switch 3
shot 12-keyboard-settings
# Round the panel's controls and back to its first: Tab never reaches the shell beneath.
seen=""
for _ in $(seq 30); do
  keys Tab
  sleep 0.3
  now=$("$query" "$work/dump.json" focused 2>/dev/null || true)
  case $now in topWatchBar.*|navRail.*) fail "Tab left the settings panel for $now" ;; esac
  [[ $now == settings.close ]] && { seen=yes; break; }
done
[[ -n $seen ]] || fail "Tab did not come round to the panel's close button"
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

step="Space on the watch bar opens the launcher too"
for _ in 1 2 3 4 5; do keys shift+Tab; sleep 0.2; done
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
xdotool type --window "$(window_id)" --delay 20 "Typed"
for _ in $(seq 50); do [[ $(field editor.name text) == '"Typed"' ]] && break; sleep 0.1; done
[[ $(field editor.name text) == '"Typed"' ]] || fail "typing did not reach the name field"
keys Escape
wait_for gone editor.name
