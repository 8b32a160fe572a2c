# Sourced by app.sh while the app runs on the shell: the launcher drafts a monitor from one
# sentence and starts it; the editor drawer renames it and deletes it through its alert; opened on
# the usage tab, the launcher goes to the Monitors tab with the monitor it made selected.
quarryctl=$build/cli/quarryctl
[[ -x $quarryctl ]] || fail "missing $quarryctl (build it first)"
# The saved monitors, one "id<TAB>name" a line.
saved_monitors() {
  "$quarryctl" monitor list --json | python3 -c '
import json, sys
for m in json.load(sys.stdin)["monitors"]:
    print(m["id"] + "\t" + m["name"])'
}
# Waits up to 20 s until the item NAME shows TEXT (its "text" as the dump gives it, JSON).
wait_text() {
  for _ in $(seq 200); do
    [[ $(field "$1" text 2>/dev/null) == "$2" ]] && return 0
    sleep 0.1
  done
  fail "$1 does not read $2 (it reads $(field "$1" text 2>/dev/null))"
}

step="the launcher opens on its introduction with two examples"
click navRail.monitors
keys ctrl+k
wait_for shown launcher.introduction
wait_for shown launcher.example.0
wait_for shown launcher.example.1
wait_for gone launcher.start
sleep 0.5
shot 12-launcher-introduction

step="a sentence brings the breadth choice and the three action rows"
xdotool type --window "$(window_id)" --delay 20 "founders hiring designers"
wait_for shown launcher.start
for row in launcher.build launcher.agents; do wait_for shown "$row"; done
wait_for gone launcher.introduction
"$query" "$dump" texts | grep -qx "Balanced" || fail "no Balanced"
"$query" "$dump" texts | grep -qx "A balanced mix of reach and relevance." || fail "no breadth description"
"$query" "$dump" texts | grep -qx "Start watching" || fail "no Start watching"
sleep 0.5
shot 13-launcher-rows
a11y_check "the launcher"

step="Return drafts, creates and runs the monitor, and the launcher closes"
saved_monitors >"$work/monitors-before"
keys Return
wait_for gone launcher
a11y_focus_is "?*"
new_monitors() { saved_monitors | grep -vxF -f "$work/monitors-before" || true; }
for _ in $(seq 200); do [[ -n $(new_monitors) ]] && break; sleep 0.1; done
[[ $(new_monitors | wc -l) == 1 ]] || fail "quarryctl lists $(new_monitors | wc -l) new monitors"
monitor_id=$(new_monitors | cut -f1)
monitor_name=$(new_monitors | cut -f2)
monitor_named() { saved_monitors | awk -F'\t' -v id="$monitor_id" '$1 == id { print $2 }'; }
wait_for shown "monitors.sidebar.$monitor_id"
for _ in $(seq 100); do [[ $(field "monitors.sidebar.$monitor_id" checked) == true ]] && break; sleep 0.1; done
[[ $(field "monitors.sidebar.$monitor_id" checked) == true ]] || fail "the new monitor is not selected"
# It runs (through the fake Grok CLI), and its run ends in the store.
finished_runs() {
  "$quarryctl" monitor run list "$monitor_id" --json 2>/dev/null | python3 -c '
import json, sys
print(sum(1 for r in json.load(sys.stdin)["runs"] if r.get("finishedAt")))' 2>/dev/null || echo 0
}
for _ in $(seq 600); do [[ $(finished_runs) -ge 1 ]] && break; sleep 0.1; done
[[ $(finished_runs) -ge 1 ]] || fail "the new monitor's run did not end"

step="its usage row opens the editor on it"
click navRail.usage
wait_for shown "usage.row.$monitor_id"
click "usage.row.$monitor_id"
wait_for shown editor.title
wait_text editor.title "$(python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$monitor_name")"
[[ $(field editor.save enabled) == false ]] || fail "Save is enabled before any change"
sleep 0.5
shot 14-editor
a11y_check "the monitor editor"

step="the editor's lists open inside the window"
window_width=$("$query" "$dump" window) || fail "no window in the dump"
window_width=${window_width% *}
for list in editor.run editor.tweetType; do
  "$query" "$dump" has "$list.field" || continue
  click "$list.field"
  wait_for shown "$list.list"
  sleep 0.3
  right=$(awk -v x="$(field "$list.list" x)" -v w="$(field "$list.list" width)" 'BEGIN { print x + w }')
  awk -v right="$right" -v width="$window_width" 'BEGIN { exit !(right + 0 <= width + 0) }' ||
    fail "the $list list ends at x $right, past the window's $window_width"
  shot "14-${list#editor.}-list"
  keys Escape
  wait_for gone "$list.list"
done

step="renaming and saving shows the new name in the sidebar"
click editor.rename
wait_for shown editor.name
keys ctrl+a
xdotool type --window "$(window_id)" --delay 20 "Designers wanted"
keys Return
wait_for shown editor.title
for _ in $(seq 50); do [[ $(field editor.save enabled) == true ]] && break; sleep 0.1; done
click editor.save
wait_for gone editor
[[ $(monitor_named) == "Designers wanted" ]] || fail "the store holds $(monitor_named)"
click navRail.monitors
wait_text "monitors.sidebar.$monitor_id.title" '"Designers wanted"'

step="deleting through the alert removes the monitor"
click navRail.usage
wait_for shown "usage.row.$monitor_id"
click "usage.row.$monitor_id"
wait_for shown editor.delete
click editor.delete
wait_for shown confirm.confirm
wait_text confirm.title '"Delete this monitor?"'
sleep 0.3
shot 15-editor-delete-alert
click confirm.confirm
wait_for gone editor
for _ in $(seq 50); do [[ -z $(monitor_named) ]] && break; sleep 0.1; done
[[ -z $(monitor_named) ]] || fail "the monitor is still stored"
click navRail.monitors
wait_for gone "monitors.sidebar.$monitor_id"

step="the launcher from the usage tab goes to the monitor it made before it runs"
click navRail.usage
for _ in $(seq 50); do [[ $(field navRail.usage checked) == true ]] && break; sleep 0.1; done
saved_monitors >"$work/monitors-before"
keys ctrl+k
wait_for shown launcher.introduction
xdotool type --window "$(window_id)" --delay 20 "agencies hiring designers"
wait_for shown launcher.start
keys Return
wait_for gone launcher
for _ in $(seq 200); do [[ -n $(new_monitors) ]] && break; sleep 0.1; done
[[ $(new_monitors | wc -l) == 1 ]] || fail "quarryctl lists $(new_monitors | wc -l) new monitors"
monitor_id=$(new_monitors | cut -f1)
# The Monitors tab shows, with the new monitor selected and its run under way or done.
for _ in $(seq 50); do [[ $(field navRail.monitors checked) == true ]] && break; sleep 0.1; done
[[ $(field navRail.monitors checked) == true ]] || fail "the launcher left the user on another tab"
wait_for shown "monitors.sidebar.$monitor_id"
for _ in $(seq 100); do [[ $(field "monitors.sidebar.$monitor_id" checked) == true ]] && break; sleep 0.1; done
[[ $(field "monitors.sidebar.$monitor_id" checked) == true ]] || fail "the new monitor is not selected"
"$query" "$dump" has shell.madeNotice && fail "a notice says what the screen shows"
sleep 0.3
shot 16-launcher-from-usage
for _ in $(seq 600); do [[ $(finished_runs) -ge 1 ]] && break; sleep 0.1; done
[[ $(finished_runs) -ge 1 ]] || fail "the new monitor's run did not end"
"$quarryctl" monitor delete "$monitor_id" --yes >/dev/null || fail "quarryctl monitor delete"
