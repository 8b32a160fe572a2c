# Sourced by app.sh once the shell shows: with no update source set, the top bar has no update
# button, and "Check for Updates…" in the app's menu says that no source is configured through
# the "Retry update" button, which a tap clears.

step="the updater started at launch and found no update source"
for _ in $(seq 50); do grep -q '\[UpdateManager\]' "$QUARRY_HOME/Logs/quarry.log" 2>/dev/null && break; sleep 0.1; done
grep -q '\[UpdateManager\] Quarry: the updater failed to start — No update source is configured.' \
  "$QUARRY_HOME/Logs/quarry.log" || fail "the updater's start is not logged"
"$query" "$work/dump.json" has updateButton.pill && fail "an update button shows before any check"

step="Check for Updates… says that no update source is configured"
# The menu bar's one menu, "Quarry", at its left end.
at=$("$query" "$work/dump.json" center menuBar) || fail "no menu bar"
# shellcheck disable=SC2086
xdotool mousemove --window "$(window_id)" 30 ${at#* } click 1
wait_for shown menu.checkForUpdates
shot 4a-menu
click menu.checkForUpdates
wait_for shown updateButton.pill
grep -qxF "Retry update" <<<"$("$query" "$work/dump.json" texts)" || fail "the button does not read Retry update"
at=$("$query" "$work/dump.json" center updateButton.pill)
# shellcheck disable=SC2086
xdotool mousemove --window "$(window_id)" $at
for _ in $(seq 50); do grep -qxF "No update source is configured." <<<"$("$query" "$work/dump.json" texts)" && break; sleep 0.1; done
grep -qxF "No update source is configured." <<<"$("$query" "$work/dump.json" texts)" || fail "the button's help does not say why"
grep -qxF "Updating didn't finish — try again" <<<"$("$query" "$work/dump.json" texts)" || fail "no help on the button"
shot 4b-update-no-source

step="Retry update clears the error without a new check"
click updateButton.pill
wait_for gone updateButton.pill
