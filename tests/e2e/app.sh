#!/usr/bin/env bash
# One user's road through the real desktop app under Xvfb, in a fresh temporary home: the terms
# on the first start, the set-up gate passed by a signed-in grok, onboarding learning the voice
# of "@janedoe", the shell's top bar and rail, the launcher overlay on Ctrl+K, the settings
# panel (economy mode, background hunting against a recording systemctl, leads by e-mail against
# the loopback e-mail service), the agents tab (Connect Cursor, Copy for Claude Code), the
# relevance judge card and a monitor run judged by the Grok CLI with no judge service, the usage
# tab, the voice tab, the lead inbox and the reply drawer, the windowless pass of the background
# timer updating the open window, no terms on the second start, a start without the e-mail
# service whose mail-server form sends a test e-mail to the loopback mail server (app-mail.sh).
# Beside that road, each on a display, session and dump of its own, run the set-up roads of
# app-setup.sh, each in a home of its own, the launcher's road of app-launcher.sh, the keyboard
# road of app-keyroad.sh and the screens of app-fit.sh. The app is the one
# `cmake --install` lays out. The app is driven with real clicks and keys (xdotool) at the places
# its UI dump gives, and by the keyboard alone (app-keyboard.sh); a screenshot of each screen goes
# to the build folder for a person to look at.
#
# Usage: tests/e2e/app.sh [build folder]   (default: build/debug)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$repo/build/debug}" && pwd)
app=$build/Quarry/Quarry
fakes=$build/tests/fakes
shots=$build/e2e-app
for needed in "$app" "$fakes/fake-grok" "$fakes/fake-services" "$fakes/fake-smtp-server"; do
  [[ -x $needed ]] || { echo "app e2e: missing $needed (build it first)" >&2; exit 1; }
done
mkdir -p "$shots"

work=$(mktemp -d "${TMPDIR:-/tmp}/quarry-app-e2e-XXXXXX")
# The dump the app writes and its output; a part of the road run beside the main road (run_part)
# has its own.
dump=$work/dump.json
app_log=$work/app.log
xvfb_pid=""
query_pid=""
app_pid=""
services_pid=""
smtp_pid=""
# The QML warnings in an app's output (binding loops, type and reference errors, failed
# assignments, a component's own warnings): each placed at its QML file, or in QML's categories.
qml_warnings() {
  grep -E '\.qml:[0-9]+(:[0-9]+)?: |^(qml|js|qt\.qml[.a-z]*|qt\.quick[.a-z]*): ' "$1" 2>/dev/null || true
}
cleaning=0
# Stops the app; then, but while the road is torn down, a QML warning it printed fails the step:
# a fault of a screen even where what the road reads looks right.
stop_app() {
  [[ -n $app_pid ]] || return 0
  kill "$app_pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  local warnings
  warnings=$(qml_warnings "$app_log")
  ((cleaning)) || [[ -z $warnings ]] || fail "the app printed QML warnings:"$'\n'"$warnings"
}
stop_services() {
  [[ -n $services_pid ]] || return 0
  kill "$services_pid" 2>/dev/null || true
  wait "$services_pid" 2>/dev/null || true
  services_pid=""
}
cleanup() {
  cleaning=1
  stop_app
  stop_services
  [[ -n $smtp_pid ]] && kill "$smtp_pid" 2>/dev/null && wait "$smtp_pid" 2>/dev/null || true
  [[ -n ${hook_pid:-} ]] && kill "$hook_pid" 2>/dev/null && wait "$hook_pid" 2>/dev/null || true
  declare -F stop_a11y >/dev/null && stop_a11y
  [[ -n $query_pid ]] && kill "$query_pid" 2>/dev/null && wait "$query_pid" 2>/dev/null || true
  [[ -n ${fit_xvfb_pid:-} ]] && kill "$fit_xvfb_pid" 2>/dev/null && wait "$fit_xvfb_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  ((part)) && return 0
  stop_parts
  rm -rf "$work"
}
trap cleanup EXIT

# One reader of the UI dump answers the road's questions through two pipes (a Python start costs
# more than most steps' waits): "$query" DUMP COMMAND... below asks it. Each part of the road run
# beside the main road starts a reader of its own in its own folder.
start_dump_reader() {
  query_dir=$1
  mkfifo "$query_dir/query.in" "$query_dir/query.out"
  "$repo/tests/e2e/dump-query.py" serve "$query_dir/query.answer" <"$query_dir/query.in" >"$query_dir/query.out" &
  query_pid=$!
  exec {query_in}>"$query_dir/query.in" {query_out}<"$query_dir/query.out"
}
start_dump_reader "$work"
dump_query() {
  local IFS=$'\t' status answer
  kill -0 "$query_pid" 2>/dev/null || { echo "app e2e: the dump reader has stopped" >&2; return 2; }
  printf '%s\n' "$*" >&"$query_in"
  read -r -t 60 status <&"$query_out" || { echo "app e2e: the dump reader did not answer" >&2; return 2; }
  mapfile -t answer <"$query_dir/query.answer"
  # In a pipeline whose reader has what it wanted (grep -q), the rest of the answer is not read.
  if ((${#answer[@]})); then (trap '' PIPE; printf '%s\n' "${answer[@]}" 2>/dev/null) || true; fi
  return "$status"
}
query=dump_query

# The app runs as installed: `cmake --install` lays out bin/ and share/ in a prefix of its own.
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
  { echo "app e2e: cmake --install failed" >&2; tail -n 20 "$work/install.log" >&2; exit 1; }
app=$work/prefix/bin/Quarry

# Starts an X server on a display it picks itself (the first free one: parts of the road, and
# other roads, start theirs at the same time) and waits until it takes clients. Sets xvfb_started
# to its process and xvfb_display to the display; the arguments are the server's.
start_xvfb() {
  local picked
  picked=$(mktemp "$work/display-XXXXXX")
  Xvfb -displayfd 3 -nolisten tcp "$@" 3>"$picked" >>"$work/xvfb.log" 2>&1 &
  xvfb_started=$!
  # The server writes the display's number, and a newline, once it listens.
  xvfb_display=""
  for _ in $(seq 200); do
    # A read that meets the newline succeeds.
    read -r xvfb_display <"$picked" && break
    xvfb_display=""
    kill -0 "$xvfb_started" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$picked"
  [[ $xvfb_display =~ ^[0-9]+$ ]] || { echo "app e2e: Xvfb did not start: $(tail -n 5 "$work/xvfb.log")" >&2; exit 1; }
}
# No reset: the accessibility bus is named on the root window while no client is connected.
start_xvfb -screen 0 1400x900x24 -noreset
xvfb_pid=$xvfb_started display=$xvfb_display
export DISPLAY=":$display"

export HOME=$work/home XDG_CONFIG_HOME=$work/config QUARRY_HOME=$work/support TZ=UTC
export QT_QPA_PLATFORM=xcb QUARRY_REDUCE_MOTION=1 QUARRY_UI_DUMP=$dump
export QUARRY_NOTIFICATION_SINK=$work/notifications.jsonl QUARRY_URL_SINK=$work/urls.txt
unset XDG_DATA_HOME QUARRY_SKIP_TERMS DBUS_SESSION_BUS_ADDRESS || true
unset QUARRY_UPDATE_FEED QUARRY_UPDATE_KEY || true
mkdir -p "$HOME/.local/bin" "$work/bin"
cp "$fakes/fake-grok" "$HOME/.local/bin/grok"
# A systemctl that only records its arguments, ahead of the real one: no test reaches the user's
# service manager.
cat >"$work/bin/systemctl" <<SH
#!/bin/sh
echo "\$*" >>"$work/systemctl.log"
exit 0
SH
chmod +x "$work/bin/systemctl"
export PATH=$work/bin:$HOME/.local/bin:$PATH
. "$repo/tests/e2e/app-a11y.sh"
start_a11y "$work"
# fake-grok's agent answers the voice prompt with this voice, streaming reasoning and a tool
# line; the road's other kinds of prompt add rules of their own to ACP_PEER_ANSWER_RULES.
export ACP_PEER_SCENARIO=turn
voice_rule='{"contains": "You distill how this person adds value", "answer": "{\"voice\":\"Short, dry and specific.\",\"offer\":\"Hand-made widgets\",\"styleAnchors\":[\"Ship it.\",\"Small tools win.\"]}"}'
# Searches of X are answered with one post of a minute ago, so that a monitor's run has searched.
search_rule=$(python3 -c 'import json, time
post = (int(time.time() * 1000) - 60000 - 1288834974657) << 22
print(json.dumps({"contains": "You are Quarry'"'"'s STRICT harvest executor", "answer": json.dumps({"posts": [{"handle": "@founder_fit", "text": "Founders looking for a designer this week", "url": "https://x.com/founder_fit/status/%d" % post, "likes": "3"}], "sampled": 1})}))')
export ACP_PEER_ANSWER_RULES="[$voice_rule, $search_rule]"
# An agent configuration the user already has, whose other server must survive Connect.
mkdir -p "$HOME/.cursor"
printf '{"mcpServers": {"seeded": {"command": "seeded-tool"}}}\n' >"$HOME/.cursor/mcp.json"

# The hosted services' stand-ins, their addresses and what they were asked in the folder $1.
start_services() {
  "$fakes/fake-services" "$1/services.txt" "$1/services-summary.json" &
  services_pid=$!
  for _ in $(seq 100); do [[ -s $1/services.txt ]] && break; sleep 0.1; done
  [[ -s $1/services.txt ]] || { echo "app e2e: the fake services did not start" >&2; exit 1; }
  QUARRY_EMAIL_ENDPOINT=$(awk '$1 == "email" { print $2 }' "$1/services.txt")
  QUARRY_JUDGE_ENDPOINT=$(awk '$1 == "judge" { print $2 }' "$1/services.txt")
  export QUARRY_EMAIL_ENDPOINT QUARRY_JUDGE_ENDPOINT
}
start_services "$work"
export QUARRY_JUDGE_TOKEN=e2e-judge-token

step=""
fail() {
  echo "app e2e: FAIL ${part_name:+in the part $part_name }at $step: $*" >&2
  [[ -f $dump ]] && { echo "--- shown texts" >&2; "$query" "$dump" texts >&2 || true; }
  echo "--- app output" >&2
  tail -n 40 "$app_log" >&2 || true
  exit 1
}
# Waits up to 20 s until the dump shows (or, with "!", no longer shows) an item.
wait_for() {
  local want=$1 name=$2
  "$query" "$dump" wait "$want" "$name" 20 || fail "$name is not $want"
}
field() { "$query" "$dump" field "$1" "$2"; }
window_id() { xdotool search --onlyvisible --name '^Quarry$' | head -n 1; }
# The inputs the app has taken (keys, mouse buttons, the wheel), as the last dump counts them;
# nothing before the first dump.
inputs_taken() { "$query" "$dump" inputs 2>/dev/null || true; }
# Waits (at most 5 s) for the first dump written after the app took more than $1 inputs: what a
# step reads next is past its input even when nothing on screen changed.
past_inputs() {
  local before=$1
  [[ -n $before ]] || return 0
  # Ctrl+Q ends the app: no dump follows.
  "$query" "$dump" after-inputs "$before" 5 "$app_pid" || true
}
click() {
  local at before
  at=$("$query" "$dump" center "$1") || fail "no $1 to click"
  before=$(inputs_taken)
  # shellcheck disable=SC2086
  xdotool mousemove --window "$(window_id)" $at click 1
  past_inputs "$before"
}
keys() {
  local before
  before=$(inputs_taken)
  xdotool windowfocus --sync "$(window_id)" key "$@"
  past_inputs "$before"
}
# Turns the wheel a click down over the item.
wheel_over() {
  local at before
  at=$("$query" "$dump" center "$1") || fail "no $1 to scroll"
  before=$(inputs_taken)
  # shellcheck disable=SC2086
  xdotool mousemove --window "$(window_id)" $at click 5
  past_inputs "$before"
}
# Waits until the item stands still: a wheel's scroll goes on after the dump first shows the item
# in view, and a click taken from that dump lands on whatever has moved under it. Still: a newer
# dump puts it where the last one did, or none has come for 1.2 s (a scene in motion is written
# at least once a second).
stand_still() {
  local was now stamp fresh
  was=$("$query" "$dump" box "$1") || fail "no $1"
  stamp=$("$query" "$dump" stamp)
  for _ in $(seq 100); do
    awk -v age="$("$query" "$dump" age)" 'BEGIN { exit !(age >= 1.2) }' && return 0
    sleep 0.1
    fresh=$("$query" "$dump" stamp) || continue
    [[ $fresh == "$stamp" ]] && continue
    now=$("$query" "$dump" box "$1") || fail "$1 went away"
    [[ $now == "$was" ]] && return 0
    was=$now stamp=$fresh
  done
  fail "$1 keeps moving"
}
shot() { import -window root "$shots/$1.png"; }
# Scrolls the settings list a wheel click at a time until the whole of an item shows in it.
reveal() {
  local list item
  for _ in $(seq 30); do
    list=$("$query" "$dump" box settings.list) || list=""
    if [[ -n $list ]] && item=$("$query" "$dump" box "$1"); then
      awk -v list="$list" -v item="$item" 'BEGIN {
        split(list, l, " "); split(item, i, " ")
        exit !(l[2] <= i[2] && i[2] + i[4] <= l[2] + l[4]) }' && { stand_still "$1"; return 0; }
    fi
    wheel_over settings.list
  done
  fail "$1 stays below the panel's fold"
}
start_app() {
  # The last start's output is read before this one's replaces it.
  stop_app
  rm -f "$dump"
  "$app" >"$app_log" 2>&1 {query_in}>&- {query_out}<&- &
  app_pid=$!
}
# A copy of the main road's home as it is now (no app runs on it), for a part of the road that
# goes on from here beside the main road, whose next starts change it; use_home NAME moves this
# shell into it.
copy_home() {
  mkdir -p "$work/$1-main"
  cp -a "$HOME" "$work/$1-main/home"
  cp -a "$XDG_CONFIG_HOME" "$work/$1-main/config"
  cp -a "$QUARRY_HOME" "$work/$1-main/support"
}
use_home() {
  export HOME=$work/$1-main/home XDG_CONFIG_HOME=$work/$1-main/config QUARRY_HOME=$work/$1-main/support
}

# A part of the road that needs nothing of the main road's state but what it is handed runs beside
# it (the road mostly waits on the app, so two processors serve two apps at once): run_part NAME
# COMMAND... runs the command in a subshell with a display (DISPLAY is that of the part's screen),
# session bus, accessibility bus, dump, app output, URL and notification sinks and dump reader of
# its own, its output kept in its folder; wait_parts prints each part's output as it ends, and
# fails as its first failed part does.
part=0 part_name=""
part_pids=()
part_names=()
run_part() {
  local name=$1
  shift
  mkdir -p "$work/part-$name"
  (
    part=1 part_name=$name part_dir=$work/part-$name
    app_pid="" services_pid="" smtp_pid="" hook_pid="" fit_xvfb_pid="" dbus_pid="" a11y_bus_pid=""
    part_pids=() part_names=()
    trap cleanup EXIT
    trap 'exit 143' TERM
    exec {query_in}>&- {query_out}<&-
    start_dump_reader "$part_dir"
    dump=$part_dir/dump.json app_log=$part_dir/app.log
    export QUARRY_UI_DUMP=$dump QUARRY_URL_SINK=$part_dir/urls.txt
    export QUARRY_NOTIFICATION_SINK=$part_dir/notifications.jsonl
    start_xvfb -screen 0 1400x900x24 -noreset
    xvfb_pid=$xvfb_started display=$xvfb_display
    export DISPLAY=":$display"
    start_a11y "$part_dir"
    "$@"
    step="the part's last start printed no QML warning"
    stop_app
  ) >"$work/part-$name/output.log" 2>&1 &
  part_pids+=($!)
  part_names+=("$name")
}
wait_parts() {
  local i status failed=0
  for i in "${!part_pids[@]}"; do
    status=0
    wait "${part_pids[i]}" || status=$?
    echo "--- part ${part_names[i]}"
    cat "$work/part-${part_names[i]}/output.log"
    ((status == 0)) || { echo "app e2e: the part ${part_names[i]} failed (status $status)" >&2; failed=1; }
  done
  part_pids=() part_names=()
  ((failed == 0)) || { step="the parts beside the main road"; exit 1; }
}
# A road that fails stops the parts still running; each tears its own down.
stop_parts() {
  local pid
  for pid in "${part_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${part_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  part_pids=()
}

# The set-up roads, each in a home of its own, need nothing of the main road.
run_part setup . "$repo/tests/e2e/app-setup.sh"

step="first start shows the terms"
start_app
wait_for shown termsConsent.accept
sleep 0.5
shot 1-terms
a11y_check "the terms"
# The screen itself holds the keyboard for Page Down, named as the terms for a screen reader.
a11y_focus_is "Terms & Privacy"

step="Page Down on the terms screen scrolls the terms to their end"
"$query" "$dump" texts | grep -qF "5. Contact" && fail "the end of the terms shows before any scroll"
# shellcheck disable=SC2046
keys $(printf 'Page_Down %.0s' $(seq 40))
for _ in $(seq 50); do "$query" "$dump" texts | grep -qF "5. Contact" && break; sleep 0.1; done
"$query" "$dump" texts | grep -qF "5. Contact" || fail "Page Down left the end of the terms out of view"
[[ $(field termsConsent.accept enabled) == false ]] || fail "Accept is enabled before the switch"
[[ $(field termsConsent.agree checked) == false ]] || fail "the switch starts on"
grep -qxF "Terms & Privacy" <<<"$("$query" "$dump" texts)" || fail "no title"

step="Accept does nothing while the switch is off"
click termsConsent.accept
sleep 0.6
wait_for shown termsConsent.accept

step="a reader hears the switch off and Accept disabled, and Press on it does nothing"
terms_agree="I have read and agree to the Terms of Service, End-User License Agreement, and Privacy Policy."
a11y_state '!enabled' Accept "push button"
a11y_state '!sensitive' Accept "push button"
a11y_state '!checked' "$terms_agree" "check box"
a11y_do Press Accept "push button"
sleep 0.6
wait_for shown termsConsent.accept
[[ $(field termsConsent.accept enabled) == false ]] || fail "Press enabled Accept"

step="the switch enables Accept"
click termsConsent.agree
for _ in $(seq 50); do [[ $(field termsConsent.accept enabled) == true ]] && break; sleep 0.1; done
[[ $(field termsConsent.accept enabled) == true ]] || fail "Accept stays disabled"
shot 2-terms-agreed

step="a reader's Toggle turns the switch off and on as a click does, and Space after it still flips it"
a11y_do Toggle "$terms_agree" "check box"
for _ in $(seq 50); do [[ $(field termsConsent.agree checked) == false ]] && break; sleep 0.1; done
[[ $(field termsConsent.agree checked) == false ]] || fail "Toggle left the switch on"
[[ $(field termsConsent.accept enabled) == false ]] || fail "Accept stays enabled with the switch off"
a11y_state '!enabled' Accept "push button"
a11y_do SetFocus "$terms_agree" "check box"
for _ in $(seq 50); do [[ $("$query" "$dump" focused) == termsConsent.agree ]] && break; sleep 0.1; done
[[ $("$query" "$dump" focused) == termsConsent.agree ]] || fail "SetFocus left the focus on $("$query" "$dump" focused)"
keys space
for _ in $(seq 50); do [[ $(field termsConsent.agree checked) == true ]] && break; sleep 0.1; done
[[ $(field termsConsent.agree checked) == true ]] || fail "Space after a Toggle did not flip the switch"
a11y_state checked "$terms_agree" "check box"
a11y_state enabled Accept "push button"
a11y_state sensitive Accept "push button"

step="accepting records the terms and opens the app"
click termsConsent.accept
wait_for gone termsConsent.accept
python3 - "$XDG_CONFIG_HOME/Quarry/defaults.json" <<'PY' || fail "the defaults file lacks the acceptance"
import json, sys
d = json.load(open(sys.argv[1]))
assert d["quarry.terms.acceptedVersion"] == "1.0.0", d
assert set(d["quarry.terms.acceptedAt"]) == {"$date"}, d
PY

step="a signed-in grok passes set-up by itself, and onboarding learns the voice"
wait_for shown onboarding.handle
sleep 0.5
shot 3-onboarding
a11y_check "onboarding"
click onboarding.handle
xdotool type --window "$(window_id)" --delay 20 "@janedoe"
keys Return
# The identity is stored before any Grok call.
for _ in $(seq 50); do grep -q '"janedoe"' "$QUARRY_HOME/Settings/identity.json" 2>/dev/null && break; sleep 0.1; done
grep -q '"janedoe"' "$QUARRY_HOME/Settings/identity.json" || fail "identity.json lacks janedoe"
wait_for shown onboarding.enter
sleep 0.5
grep -qxF "Short, dry and specific." <<<"$("$query" "$dump" texts)" || fail "the voice was not learnt"
grep -qxF "“Ship it.”" <<<"$("$query" "$dump" texts)" || fail "no style anchor"
shot 3-onboarding-confirm
a11y_check "the learnt voice"

step="onboarding ends by the keyboard, and the focus lands on the first screen's first control"
# The handle field went with its step: the focus is on the review's first field, not on nothing.
a11y_focus_is "YOUR VOICE"
for _ in $(seq 10); do
  [[ $("$query" "$dump" focused 2>/dev/null) == onboarding.enter ]] && break
  keys Tab
done
[[ $("$query" "$dump" focused) == onboarding.enter ]] || fail "Tab never reached the enter button"
keys Return
wait_for gone onboarding.enter
wait_for shown topWatchBar.watch
wait_for shown navRail.settings
# With no monitor yet, the Monitors tab's first control: its new monitor button.
a11y_focus_is "New monitor"
shot 4-shell
for name in navRail.agents navRail.monitors navRail.leadInbox navRail.usage navRail.voice; do
  wait_for shown "$name"
done
[[ $(field navRail.monitors checked) == true ]] || fail "Monitors is not the selected tab"
. "$repo/tests/e2e/app-keyboard.sh"
. "$repo/tests/e2e/app-update.sh"

step="a rail button selects its tab"
click navRail.leadInbox
for _ in $(seq 50); do [[ $(field navRail.leadInbox checked) == true ]] && break; sleep 0.1; done
[[ $(field navRail.leadInbox checked) == true ]] || fail "Lead Inbox was not selected"

step="a reader's Press on a rail tab selects it and only it, read as selected page tabs"
rail_selected() {
  local name tab
  for name in monitors leadInbox usage voice; do
    tab=$(field "navRail.$name" checked)
    [[ $tab == "$([[ $name == "$1" ]] && echo true || echo false)" ]] ||
      fail "after Press, navRail.$name reads checked $tab"
  done
}
for tab in "Usage:usage" "Monitors:monitors" "Lead Inbox:leadInbox"; do
  a11y_do Press "${tab%%:*}" "page tab"
  for _ in $(seq 50); do [[ $(field "navRail.${tab#*:}" checked) == true ]] && break; sleep 0.1; done
  rail_selected "${tab#*:}"
  a11y_state selected "${tab%%:*}" "page tab"
done
a11y_state '!selected' Monitors "page tab"
a11y_state '!checked' Monitors "page tab"
shot 4-rail-pressed

step="a reader's Press on the gear opens settings, whose layer takes the rail out of reach"
a11y_do Press Settings "push button"
wait_for shown settings
a11y_hidden "Lead Inbox" "page tab"
a11y_hidden "Watch X for..." "push button"
shot 6-settings-pressed
keys Escape
wait_for gone settings
a11y_state selected "Lead Inbox" "page tab"

step="a reader's Press on the watch bar opens the launcher, with nothing of the shell showing behind it"
a11y_do Press "Watch X for..." "push button"
wait_for shown launcher
a11y_hidden Settings "push button"
a11y_hidden Monitors "page tab"
a11y_check "the launcher"
shot 5-launcher-pressed
keys Escape
wait_for gone launcher
a11y_state selected "Lead Inbox" "page tab"
. "$repo/tests/e2e/app-monitors.sh"
. "$repo/tests/e2e/app-judge.sh"

step="Ctrl+K opens the launcher and closes it again"
keys ctrl+k
wait_for shown launcher
shot 5-launcher
keys ctrl+k
wait_for gone launcher

step="the gear opens the settings panel and the scrim closes it"
click navRail.settings
wait_for shown settings
shot 6-settings
a11y_check "settings"
xdotool mousemove --window "$(window_id)" 20 700 click 1
wait_for gone settings

step="economy mode is stored and moves the budget line"
click navRail.settings
wait_for shown settings.economy.switch
[[ $(field settings.economy.budget text) == '"Up to 120 searches/day."' ]] || fail "budget before"
click settings.economy.switch
for _ in $(seq 50); do [[ $(field settings.economy.budget text) == '"Up to 60 searches/day."' ]] && break; sleep 0.1; done
[[ $(field settings.economy.budget text) == '"Up to 60 searches/day."' ]] || fail "budget after"
python3 - "$QUARRY_HOME/Settings/grok-preferences.json" <<'PY' || fail "economy mode is not stored"
import json, sys
assert json.load(open(sys.argv[1]))["economyMode"] is True
PY

step="a reader's Toggle on economy mode turns it off and on again as a click does"
a11y_state checked "Economy mode" "check box"
a11y_do Toggle "Economy mode" "check box"
for _ in $(seq 50); do [[ $(field settings.economy.budget text) == '"Up to 120 searches/day."' ]] && break; sleep 0.1; done
[[ $(field settings.economy.budget text) == '"Up to 120 searches/day."' ]] || fail "budget after Toggle off"
a11y_state '!checked' "Economy mode" "check box"
a11y_do Press "Economy mode" "check box"
for _ in $(seq 50); do [[ $(field settings.economy.budget text) == '"Up to 60 searches/day."' ]] && break; sleep 0.1; done
[[ $(field settings.economy.budget text) == '"Up to 60 searches/day."' ]] || fail "budget after Press on"

step="background hunting writes the systemd units and loads them through systemctl"
# The cards below the judge card sit below the panel's fold.
reveal settings.hunt.switch
click settings.hunt.switch
for _ in $(seq 100); do ls "$XDG_CONFIG_HOME"/systemd/user/*background-hunt*.timer >/dev/null 2>&1 && break; sleep 0.1; done
[[ ! -e $HOME/Library ]] || fail "something was written under ~/Library"
ls "$XDG_CONFIG_HOME"/systemd/user/*background-hunt*.service >/dev/null 2>&1 || fail "no service unit"
ls "$XDG_CONFIG_HOME"/systemd/user/*background-hunt*.timer >/dev/null 2>&1 || fail "no timer unit"
grep -q -- '--user' "$work/systemctl.log" || fail "systemctl was not asked"
for _ in $(seq 50); do [[ $(field settings.hunt.switch checked) == true ]] && break; sleep 0.1; done
[[ $(field settings.hunt.switch checked) == true ]] || fail "the hunting switch shows off"
shot 7-settings-hunting

step="leads by email refuses an invalid address and captures a valid one"
reveal settings.email.switch
click settings.email.switch
sleep 0.3
reveal settings.email.address
click settings.email.address
keys --delay 20 n o t space a n space a d d r e s s Return
sleep 0.5
reveal settings.email.error
click settings.email.address
keys ctrl+a
xdotool type --window "$(window_id)" --delay 20 "lead@example.com"
keys Return
sleep 0.5
reveal settings.email.sendingTo
[[ $(field settings.email.sendingTo text) == '"Sending to lead@example.com."' ]] || fail "no sending-to line"
shot 8-settings-email
# One Escape from the address field closes the panel.
keys Escape
wait_for gone settings

step="the agents tab connects Cursor and keeps the seeded server"
click navRail.agents
wait_for shown agents.tab.Cursor
shot 9-agents
a11y_check "agents"
click agents.tab.Cursor
wait_for shown agents.connect
# By the keyboard: Tab to the button, Return; the button hides as it connects, and the focus
# goes on to the one that writes the config again.
for _ in $(seq 15); do
  [[ $("$a11y_query" focused 2>/dev/null) == *$'\t'"Connect Cursor" ]] && break
  keys Tab
done
a11y_focus_is "Connect Cursor"
keys Return
wait_for shown agents.connected
a11y_focus_is "Write the config again"
[[ $(field agents.connected.title text) == '"Cursor is connected"' ]] || fail "not connected"
python3 - "$HOME/.cursor/mcp.json" <<'PY' || fail "the Cursor configuration is wrong"
import json, sys
servers = json.load(open(sys.argv[1]))["mcpServers"]
assert servers["seeded"] == {"command": "seeded-tool"}, servers
assert servers["quarryctl"]["args"] == ["mcp"], servers
PY
shot 10-agents-connected

step="coming back to the agents tab starts afresh on Grok, with no agent connected"
click navRail.monitors
wait_for gone agents.connected
click navRail.agents
wait_for shown agents.connect
"$query" "$dump" has agents.connected && fail "the agents tab still shows Cursor connected"
grep -qxF "Connect Grok — one click" <<<"$("$query" "$dump" texts)" || fail "the agents tab did not start on Grok"

step="Copy on Claude Code puts the command on the clipboard"
click "agents.tab.Claude Code"
# The tab's page is laid out anew; its controls are clicked where the new dump puts them.
for _ in $(seq 100); do grep -qxF "Connect Claude Code" <<<"$("$query" "$dump" texts)" && break; sleep 0.1; done
sleep 0.5
click agents.manual
wait_for shown agents.copy
sleep 0.5
click agents.copy
for _ in $(seq 50); do [[ $(xclip -selection clipboard -o 2>/dev/null) == "claude mcp add quarryctl -- quarryctl mcp" ]] && break; sleep 0.1; done
[[ $(xclip -selection clipboard -o 2>/dev/null) == "claude mcp add quarryctl -- quarryctl mcp" ]] || fail "the clipboard holds something else"

step="the usage tab lists the monitor that ran in the Monitors tab"
click navRail.usage
wait_for shown "usage.row.$monitor"
shot 11-usage
a11y_check "usage"
# A reader hears each cell of a row under its column's name.
/usr/bin/python3 - <<'PY' || fail "no usage row is read with its columns' names"
import pyatspi, sys
desktop = pyatspi.Registry.getDesktop(0)
app = next(c for c in desktop if c is not None and c.name == "Quarry")
def walk(n):
    for c in n:
        if c is not None:
            yield c
            yield from walk(c)
rows = [n.name for n in walk(app) if n.getRoleName() == "table row"]
assert any(r.startswith("Monitor: ") and ", Match: " in r and ", Per lead: " in r for r in rows), rows
PY

step="the voice tab shows the reviewed voice, and its relearn panel opens and closes"
click navRail.voice
wait_for shown voice.versionLine
sleep 0.5
# Onboarding's review was accepted as learned: no edit is claimed.
grep -qxF "Voice v1 · bootstrapped · @janedoe" <<<"$("$query" "$dump" texts)" || fail "version line: $(field voice.versionLine text)"
grep -qxF "Short, dry and specific." <<<"$("$query" "$dump" texts)" || fail "the voice is not shown"
grep -qxF "Small tools win." <<<"$("$query" "$dump" texts)" || fail "a post is not shown"
shot 11-voice
a11y_check "voice"
click voice.relearn
wait_for shown relearn.start
sleep 0.3
[[ $(field relearn.handle text) == '"janedoe"' ]] || fail "the panel's handle: $(field relearn.handle text)"
shot 11-voice-relearn
click relearn.cancel
wait_for gone relearn.start

step="a reader's Press on Re-learn my voice opens its panel, and on Cancel closes it"
a11y_do Press "Re-learn my voice" "push button"
wait_for shown relearn.start
a11y_hidden "Your Voice" "page tab"
a11y_do Press Cancel "push button"
wait_for gone relearn.start
a11y_state selected "Your Voice" "page tab"

step="an edited post is saved with the rest of the voice left as stored"
click voice.post0.editor
keys End
xdotool type --window "$(window_id)" --delay 20 " Now."
sleep 0.3
click voice.save
for _ in $(seq 50); do grep -qxF Saved <<<"$("$query" "$dump" texts)" && break; sleep 0.1; done
grep -qxF Saved <<<"$("$query" "$dump" texts)" || fail "Save does not say Saved"
python3 - "$QUARRY_HOME/Settings/voice.json" <<'PY' || fail "the saved voice is wrong"
import json, sys
d = json.load(open(sys.argv[1]))
p = d.get("profile", d)
assert p["styleAnchors"] == ["Ship it. Now.", "Small tools win."], p
assert p["voice"] == "Short, dry and specific.", p
assert p["version"] == 2 and p["source"] == "edited", p
PY
grep -qxF "Voice v2 · edited · @janedoe" <<<"$("$query" "$dump" texts)" || fail "version line after the edit: $(field voice.versionLine text)"

step="a relearn streams in its panel, closes it when it ends and shows the learnt voice"
click voice.relearn
wait_for shown relearn.start
sleep 0.3
click relearn.start
wait_for gone relearn
sleep 0.5
grep -qxF "Voice v1 · bootstrapped · @janedoe" <<<"$("$query" "$dump" texts)" ||
  fail "version line after the relearn: $(field voice.versionLine text)"
grep -qxF "Ship it." <<<"$("$query" "$dump" texts)" || fail "the learnt posts are not shown"

# A part of the road beside the main one may outlast the main road's hosted-service stand-ins:
# it has its own.
own_services() {
  start_services "$part_dir"
  QUARRY_REPLY_ENDPOINT=$(awk '$1 == "reply" { print $2 }' "$part_dir/services.txt")
  export QUARRY_REPLY_ENDPOINT
}
# Starts the app and waits until its Monitors tab is selected.
start_on_monitors() {
  start_app
  wait_for shown navRail.monitors
  # A window that has only just been mapped may miss the first click.
  for _ in 1 2 3; do
    click navRail.monitors
    for _ in $(seq 20); do [[ $(field navRail.monitors checked) == true ]] && break 2; sleep 0.1; done
  done
  [[ $(field navRail.monitors checked) == true ]] || fail "Monitors was not selected"
}
# The launcher's road goes on from the learnt voice beside the main road, in a copy of its home.
launcher_part() {
  use_home launcher
  own_services
  step="the app starts on the main road's home as the voice tab left it"
  start_on_monitors
  . "$repo/tests/e2e/app-launcher.sh"
}
stop_app
copy_home launcher
run_part launcher launcher_part
. "$repo/tests/e2e/app-inbox.sh"
# The keyboard road goes on from the inbox's leads beside the main road, in a copy of its home,
# with stand-ins of the hosted services of its own (the main road's stop before its last starts).
keyroad_part() {
  use_home keyroad
  own_services
  . "$repo/tests/e2e/app-keyroad.sh"
}
stop_app
copy_home keyroad
run_part keyroad keyroad_part

step="the app starts again for the background timer's pass"
start_on_monitors
. "$repo/tests/e2e/app-firedue.sh"

step="the e-mail service received the capture"
stop_app
stop_services
python3 - "$work/services-summary.json" <<'PY' || fail "no capture reached the e-mail service"
import json, sys
sent = json.load(open(sys.argv[1]))["email"]
assert [r["body"]["email"] for r in sent if r["path"] == "/email/capture"] == ["lead@example.com"], sent
PY

step="a second start shows no terms, and with an identity stored no set-up either"
stop_app
start_app
wait_for shown navRail.voice
"$query" "$dump" has termsConsent.accept && fail "the terms came back"
"$query" "$dump" has setupGate && fail "set-up came back"
stop_app
. "$repo/tests/e2e/app-fit.sh"
. "$repo/tests/e2e/app-mail.sh"

step="the last start printed no QML warning"
stop_app
wait_parts
echo "app e2e: all steps passed (screenshots in $shots)"
