# Sourced by app.sh once the shell shows: with no update source set, the top bar has no update
# button, and "Check for Updates…" in the app's menu says on it that no source is configured; "About
# Quarry" in the same menu shows the app's name, version, build and support folder, and Escape
# closes it.

step="the updater started at launch and found no update source"
for _ in $(seq 50); do grep -q '\[UpdateManager\]' "$QUARRY_HOME/Logs/quarry.log" 2>/dev/null && break; sleep 0.1; done
grep -q '\[UpdateManager\] Quarry: the updater failed to start — No update source is configured.' \
  "$QUARRY_HOME/Logs/quarry.log" || fail "the updater's start is not logged"
"$query" "$dump" has updateButton.pill && fail "an update button shows before any check"

# Opens the menu bar's one menu, "Quarry", at its left end.
open_app_menu() {
  local at
  at=$("$query" "$dump" center menuBar) || fail "no menu bar"
  # shellcheck disable=SC2086
  xdotool mousemove --window "$(window_id)" 30 ${at#* } click 1
  wait_for shown menu.checkForUpdates
}

step="Check for Updates… with no update source says that there is none"
open_app_menu
shot 4a-menu
a11y_check "the app's menu"
click menu.checkForUpdates
wait_for gone menu.checkForUpdates
for _ in $(seq 50); do
  grep -q 'a check for updates was requested, but the updater cannot check yet' \
    "$QUARRY_HOME/Logs/quarry.log" 2>/dev/null && break
  sleep 0.1
done
grep -q 'a check for updates was requested, but the updater cannot check yet' \
  "$QUARRY_HOME/Logs/quarry.log" || fail "the refused check is not logged"
wait_for shown updateButton.pill
for _ in $(seq 50); do
  grep -qxF "No update source is configured" <<<"$("$query" "$dump" texts)" && break
  sleep 0.1
done
grep -qxF "No update source is configured" <<<"$("$query" "$dump" texts)" ||
  fail "the check does not say that no update source is configured"
# It is no offer: it shows the mark that a click puts it away.
wait_for shown updateButton.dismiss
shot 4b-update-no-source
# A click on the notice puts it away.
click updateButton.pill
wait_for gone updateButton.pill

step="About Quarry shows the name, version, build and support folder; Escape closes it"
open_app_menu
click menu.about
wait_for shown about.box
shown_texts=$("$query" "$dump" texts)
grep -qxF "Version 0.1.0" <<<"$shown_texts" || fail "the About dialog shows no version"
grep -qE "^Build 0\.1\.0" <<<"$shown_texts" || fail "the About dialog shows no build"
grep -qxF "$QUARRY_HOME" <<<"$shown_texts" || fail "the About dialog does not show the support folder"
grep -qxF "SIL Open Font License 1.1" <<<"$shown_texts" || fail "the About dialog shows no licences"
shot 4c-about
keys Escape
wait_for gone about.box
