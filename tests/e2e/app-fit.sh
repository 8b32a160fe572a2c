# Sourced by app.sh once the main road's home has an identity (no terms, no set-up): the app on
# an 800 by 600 screen, a 1366 by 768 one, and at 1.5 times scale on a 1920 by 1080 one, each on
# a display of its own, in parts of the road that run beside the main road (app.sh waits for them). From the window's own geometry: its minimum size is 800 by 600 or less,
# it fits the screen, and the terms and onboarding (in a fresh home), the rail, the Monitors
# tab, the inbox and its lead's actions, the reply drawer, the launcher and the settings panel
# lie inside it, the panel wider than its old 600 on the larger windows. Below the compact width
# (the 800 by 600 screen) the Monitors sidebar is a drawer opened by its button and closed by
# Escape, and the inbox shows its list across the tab, then an opened lead in its place.

# The window's "W H" in screen pixels, from the X server.
fit_geometry() {
  xwininfo -id "$(window_id)" | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print w, h }'
}
# Fails unless the item lies wholly inside the window (dump pixels: logical).
fit_inside() {
  local name=$1 window box
  window=$("$query" "$dump" window) || fail "no window in the dump"
  box=$("$query" "$dump" box "$name") || fail "no $name in the dump"
  awk -v window="$window" -v box="$box" 'BEGIN {
    split(window, W, " "); split(box, b, " ")
    exit !(b[1] >= 0 && b[2] >= 0 && b[1] + b[3] <= W[1] + 0.5 && b[2] + b[4] <= W[2] + 0.5) }' ||
    fail "$name (at x y width height $box) is not inside the ${window/ /x} window"
}

# Whether the item's left edge lies within `most` logical pixels of the window's.
fit_left() {
  awk -v x="$(field "$1" x)" -v most="$2" 'BEGIN { exit !(x + 0 <= most + 0) }' ||
    fail "$1 starts at x $(field "$1" x), not within $2 of the window's left edge"
}
# Fails unless the item spans at least `part` of the window's width.
fit_spans() {
  local width
  width=$("$query" "$dump" window) || fail "no window in the dump"
  width=${width% *}
  awk -v w="$(field "$1" width)" -v part="$2" -v width="$width" 'BEGIN { exit !(w + 0 >= part * width) }' ||
    fail "$1 is $(field "$1" width) wide in a ${width} wide window"
}
# The inbox's list, or its current lead, holds the focus.
fit_focus_in_list() {
  local now=""
  for _ in $(seq 50); do
    now=$("$query" "$dump" focused 2>/dev/null || true)
    [[ $now =~ ^inbox\.(rows|entry\..*)$ ]] && return 0
    sleep 0.1
  done
  fail "the focus is on '${now}', not in the inbox's list"
}
# The compact layout shows below this window width (logical pixels).
fit_compact_width=900

fit_screen() {
  local screen=$1 scale=$2 name=$3 main_display=$DISPLAY
  local screen_w=${screen%x*} screen_h=${screen#*x} geometry w h hints min_w min_h
  start_xvfb -screen 0 "${screen}x24"
  # Global, so that the cleanup stops it when a step fails.
  fit_xvfb_pid=$xvfb_started
  export DISPLAY=":$xvfb_display"

  step="at $screen, scale $scale: the terms and onboarding of a first start fit"
  local kept_home=$HOME kept_config=$XDG_CONFIG_HOME kept_support=$QUARRY_HOME
  export HOME=$work/fit-$name/home XDG_CONFIG_HOME=$work/fit-$name/config QUARRY_HOME=$work/fit-$name/support
  mkdir -p "$HOME/.local/bin"
  cp "$fakes/fake-grok" "$HOME/.local/bin/grok"
  QT_SCALE_FACTOR=$scale start_app
  wait_for shown termsConsent.accept
  sleep 0.5
  fit_inside termsConsent.card
  fit_inside termsConsent.agree
  fit_inside termsConsent.accept
  shot "fit-$name-terms"
  keys Tab
  focus_is termsConsent.agree
  keys space
  tab_to termsConsent.accept 3
  keys Return
  wait_for shown onboarding.handle
  sleep 0.5
  fit_inside onboarding.handle
  fit_inside onboarding.build
  shot "fit-$name-onboarding"
  keys ctrl+q
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  stop_app
  export HOME=$kept_home XDG_CONFIG_HOME=$kept_config QUARRY_HOME=$kept_support

  step="at $screen, scale $scale: the window fits the screen"
  QT_SCALE_FACTOR=$scale start_app
  wait_for shown navRail.settings
  sleep 0.5
  geometry=$(fit_geometry)
  read -r w h <<<"$geometry"
  (( w <= screen_w && h <= screen_h )) || fail "the window is ${w}x${h} on a ${screen} screen"
  hints=$(xprop -id "$(window_id)" WM_NORMAL_HINTS)
  read -r min_w min_h < <(sed -n 's/.*program specified minimum size: \([0-9]*\) by \([0-9]*\).*/\1 \2/p' <<<"$hints")
  [[ -n $min_w ]] || fail "the window states no minimum size: $hints"
  # The hints are in screen pixels: 800 by 600 logical pixels at the scale.
  awk -v w="$min_w" -v h="$min_h" -v s="$scale" 'BEGIN { exit !(w <= 800 * s && h <= 600 * s) }' ||
    fail "the minimum size is ${min_w}x${min_h} at scale $scale"
  fit_inside navRail.settings
  fit_inside topWatchBar.watch
  local compact
  compact=$("$query" "$dump" window) || fail "no window in the dump"
  compact=$(awk -v w="${compact% *}" -v most="$fit_compact_width" 'BEGIN { print (w < most) ? 1 : 0 }')
  if (( compact )); then
    step="at $screen, scale $scale: the Monitors sidebar is a drawer that its button opens and Escape closes"
    wait_for gone monitors.sidebar
    fit_inside monitors.sidebarToggle
    # The feed's column takes the sidebar's place, next to the rail.
    fit_left monitors.title 120
    shot "fit-$name-monitors"
    tab_to monitors.sidebarToggle 40
    keys Return
    wait_for shown monitors.sidebar.new
    sleep 0.3
    fit_inside monitors.sidebar
    fit_inside monitors.sidebar.new
    focus_is monitors.sidebar.all
    shot "fit-$name-monitors-drawer"
    keys Escape
    wait_for gone monitors.sidebar
    focus_is monitors.sidebarToggle
  else
    wait_for shown monitors.sidebar
    wait_for gone monitors.sidebarToggle
    fit_inside monitors.sidebar.new
    shot "fit-$name-monitors"
  fi

  step="at $screen, scale $scale: the inbox and the settings panel fit"
  # Keys, not clicks: the dump's pixels are logical, the pointer's are the screen's.
  tab_to navRail.leadInbox 40
  keys Return
  wait_for shown inbox.search
  fit_inside inbox.search
  if (( compact )); then
    step="at $screen, scale $scale: the inbox's list spans the tab, and a lead opens in its place with Back"
    wait_for shown inbox.rows
    wait_for gone inbox.detail
    fit_spans inbox.list 0.85
    shot "fit-$name-inbox-list"
    tab_to_match '^inbox\.(rows|entry\..*)$' 40
    keys Return
    wait_for shown inbox.detail.archive
    wait_for gone inbox.list
    focus_is inbox.back
    fit_inside inbox.back
    fit_left inbox.detail 120
    shot "fit-$name-inbox"
    keys Return
    wait_for shown inbox.rows
    wait_for gone inbox.detail
    fit_focus_in_list
    keys Return
    wait_for shown inbox.detail.archive
    # Escape goes back as well.
    keys Escape
    wait_for shown inbox.rows
    wait_for gone inbox.detail
    keys Return
    wait_for shown inbox.detail.archive
  else
    wait_for shown inbox.list
    wait_for gone inbox.back
  fi
  wait_for shown inbox.detail.archive
  sleep 0.3
  fit_inside inbox.detail.archive
  (( compact )) || shot "fit-$name-inbox"

  step="at $screen, scale $scale: the reply drawer and the launcher fit"
  tab_to inbox.detail.reply 40
  keys Return
  wait_for shown reply.panel
  wait_for shown reply.copyAndOpen
  wait_text reply.draft "$fit_draft"
  sleep 0.3
  fit_inside reply.panel
  fit_inside reply.copyAndOpen
  shot "fit-$name-reply"
  keys Escape
  wait_for gone reply.panel
  keys ctrl+k
  wait_for shown launcher.description
  sleep 0.3
  fit_inside launcher
  shot "fit-$name-launcher"
  keys Escape
  wait_for gone launcher
  keys ctrl+comma
  wait_for shown settings.close
  sleep 0.3
  fit_inside settings
  fit_inside settings.close
  awk -v w="$(field settings width)" 'BEGIN { exit !(w + 0 > 600) }' || fail "the settings panel stays $(field settings width) wide"
  shot "fit-$name-settings"
  keys Escape
  wait_for gone settings

  sheet_by_keys "at $screen, scale $scale"
  shot "fit-$name-shortcuts"
  keys Escape
  wait_for gone shortcuts.close

  step="at $screen, scale $scale: Ctrl+Q quits"
  keys ctrl+q
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app_pid" 2>/dev/null && fail "Ctrl+Q did not quit the app"
  stop_app
  kill "$fit_xvfb_pid" 2>/dev/null && wait "$fit_xvfb_pid" 2>/dev/null || true
  fit_xvfb_pid=""
  export DISPLAY=$main_display
}

# The reply drawer drafts through Grok here (the road's reply service has stopped): its agent
# answers the drafting prompt with a draft as Grok writes one, so the drawer shows a reply.
# F1 opens the shortcuts sheet on its close button, inside the window; its last line shows after
# Page Down, End or the arrows if not at first, its first again after Home. Left open.
sheet_by_keys() {
  step="$1: the shortcuts sheet opens on its close button and scrolls to its end by keys"
  keys F1
  wait_for shown shortcuts.close
  sleep 0.3
  fit_inside shortcuts.list
  fit_inside shortcuts.close
  [[ $("$query" "$dump" focused) == shortcuts.close ]] || fail "the sheet opened with the focus on $("$query" "$dump" focused)"
  local last="Type a tab character" key
  for key in Page_Down Page_Down Page_Down Page_Down; do
    "$query" "$dump" texts | grep -qxF "$last" && break
    keys "$key"
    sleep 0.2
  done
  "$query" "$dump" texts | grep -qxF "$last" || fail "Page Down never showed the sheet's last line"
  keys Home
  sleep 0.2
  "$query" "$dump" texts | grep -qxF "Open the launcher" || fail "Home did not show the sheet's first line again"
  for _ in $(seq 40); do
    "$query" "$dump" texts | grep -qxF "$last" && break
    keys Down
  done
  "$query" "$dump" texts | grep -qxF "$last" || fail "Down never showed the sheet's last line"
  # End shows the last line whole, inside the list, with the close button still in view.
  keys End
  sleep 0.3
  local list line
  list=$("$query" "$dump" box shortcuts.list) || fail "no shortcuts list"
  line=$("$query" "$dump" box shortcuts.line.4.2) || fail "End did not show the last line"
  awk -v list="$list" -v line="$line" 'BEGIN {
    split(list, l, " "); split(line, i, " ")
    exit !(l[2] <= i[2] && i[2] + i[4] <= l[2] + l[4] + 0.5) }' ||
    fail "the last line (at $line) is not wholly inside the list (at $list) after End"
  fit_inside shortcuts.close
  [[ $("$query" "$dump" focused) == shortcuts.close ]] || fail "scrolling moved the focus to $("$query" "$dump" focused)"
}

# At 1024 by 640: the terms of a fresh home passed by a reader's actions alone; then, in a copy of
# the main road's home, the shortcuts sheet, which cannot show whole there, by keys, its close
# button focused for a reader too, nothing behind it in reach.
sheet_part() {
  start_xvfb -screen 0 1024x640x24
  fit_xvfb_pid=$xvfb_started
  export DISPLAY=":$xvfb_display"
  xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS "$a11y_address"

  # In a fresh home of its own: the terms passed by a reader's actions alone.
  step="at 1024x640: a reader's Toggle and Press alone pass the terms"
  export HOME=$work/sheet-terms/home XDG_CONFIG_HOME=$work/sheet-terms/config QUARRY_HOME=$work/sheet-terms/support
  mkdir -p "$HOME/.local/bin"
  cp "$fakes/fake-grok" "$HOME/.local/bin/grok"
  start_app
  wait_for shown termsConsent.accept
  a11y_state '!enabled' Accept "push button"
  a11y_do Toggle "$terms_agree" "check box"
  a11y_state enabled Accept "push button"
  a11y_do Press Accept "push button"
  wait_for shown onboarding.handle
  keys ctrl+q
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  stop_app

  use_home sheet
  step="at 1024x640: the app starts"
  start_app
  wait_for shown navRail.settings
  sleep 0.5
  "$query" "$dump" texts | grep -qxF "Type a tab character" && fail "the shortcuts sheet shows before F1"
  sheet_by_keys "at 1024x640"
  a11y_focus_is Close
  a11y_state focused Close "push button"
  a11y_state '!focused' "Keyboard shortcuts" dialog
  a11y_hidden Monitors "page tab"
  shot sheet-1024-end
  keys Home
  sleep 0.3
  shot sheet-1024-top
  keys Escape
  wait_for gone shortcuts.close
  a11y_state showing Monitors "page tab"
}
copy_home sheet
run_part sheet sheet_part

fit_rules=$ACP_PEER_ANSWER_RULES
fit_draft="Ours came from a portfolio review, then a paid trial week. Happy to share how."
fit_draft_rule=$(python3 - "$fit_draft" <<'PY'
import json, sys
print(json.dumps({"contains": "You draft a manual X outreach reply or quote for Quarry.",
                  "answer": json.dumps({"move": "reply", "recommendedMove": "reply",
                                        "moveReason": "They asked for a designer in public.",
                                        "angle": "experience", "text": sys.argv[1]})}))
PY
)
export ACP_PEER_ANSWER_RULES="[$fit_draft_rule${fit_rules:+, ${fit_rules#[}}"
[[ -n $fit_rules ]] || ACP_PEER_ANSWER_RULES+="]"

# Each screen is a part of the road of its own, beside the main road, in a copy of the main road's
# home as it is now, which the main road's next start changes.
fit_part() {
  use_home "fit-$3"
  fit_screen "$@"
}
for fit_name in small laptop scaled; do copy_home "fit-$fit_name"; done
run_part fit-small fit_part 800x600 1 small
run_part fit-laptop fit_part 1366x768 1 laptop
run_part fit-scaled fit_part 1920x1080 1.5 scaled
export ACP_PEER_ANSWER_RULES=$fit_rules
