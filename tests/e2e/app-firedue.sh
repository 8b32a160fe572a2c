# The background timer's pass on the app's road (sourced by tests/e2e/app.sh, which defines the
# helpers): `Quarry --fire-due`, started as the timer would start it while the window is open,
# runs a due monitor through the fake Grok CLI and the loopback judge, and the open window's
# sidebar shows the post it caught, with no input.

quarryctl=$build/cli/quarryctl
step="a monitor due for its daily run waits in the sidebar"
click navRail.monitors
"$quarryctl" monitor create --name "Night shift" --find "founders looking for a designer" \
  --json >"$work/night.json" 2>"$work/night.err" || fail "quarryctl monitor create: $(cat "$work/night.err")"
night=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["monitor"]["id"])' "$work/night.json")
wait_for shown "monitors.sidebar.$night"
[[ $(field "monitors.sidebar.$night.count" text) == '"\u2014"' ]] || fail "the new monitor counts $(field "monitors.sidebar.$night.count" text)"
# Run daily and made two days ago, so that its run is due now.
python3 - "$QUARRY_HOME/Monitors/monitor-store.sqlite" "$night" <<'PY' || fail "the store could not be dated back"
import datetime, json, sqlite3, sys
path, wanted = sys.argv[1], sys.argv[2]
back = (datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(days=2)).strftime("%Y-%m-%dT%H:%M:%SZ")
db = sqlite3.connect(path, timeout=30)
row = db.execute("SELECT body FROM monitors WHERE key = ?", (wanted,)).fetchone()
assert row, "no such monitor"
monitor = json.loads(row[0])
monitor["createdAt"] = back
monitor["schedule"] = {"kind": "daily", "timezoneIdentifier": "UTC", "hour": 9, "minute": 0,
                       "adaptive": False}
with db:
    db.execute("UPDATE monitors SET body = ? WHERE key = ?",
               (json.dumps(monitor, indent=2, sort_keys=True), wanted))
db.close()
PY

step="the windowless pass runs the due monitor and the open window shows its catch"
posts_before=$(field monitors.sidebar.all.subtitle text | python3 -c 'import json, sys; print(json.load(sys.stdin).split()[0])')
late=$(( (($(date +%s%3N) - 30000 - 1288834974657)) << 22 ))
night_rules=$(python3 -c 'import json, sys
answer = json.dumps({"posts": [{"handle": "@night_founder", "text": "Founders looking for a designer tonight",
                                "url": "https://x.com/night_founder/status/" + sys.argv[1], "likes": "2"}], "sampled": 1})
print(json.dumps([{"contains": "You are Quarry'"'"'s STRICT harvest executor", "answer": answer}]))' "$late")
ACP_PEER_ANSWER_RULES=$night_rules QUARRY_UI_DUMP= timeout 240 "$app" --fire-due \
  >"$work/fire-due.log" 2>&1 || fail "the pass failed: $(tail -n 5 "$work/fire-due.log")"
grep -q "fire-due done: fired=1" "$work/fire-due.log" || fail "the pass fired no monitor: $(tail -n 3 "$work/fire-due.log")"
# The open window reloads on the pass's change notice: the post shows in the feed (where being on
# screen marks it seen, so the unseen count stays a dash) and the sidebar counts one post more.
for _ in $(seq 100); do "$query" "$dump" has "monitors.row.$late" && break; sleep 0.1; done
"$query" "$dump" has "monitors.row.$late" || fail "the feed lacks the pass's post after: $(grep -v "^QStandardPaths" "$work/fire-due.log" | tail -n 3)"
[[ $(field monitors.sidebar.all.subtitle text) == "\"$((posts_before + 1)) posts\"" ]] ||
  fail "All Monitors says $(field monitors.sidebar.all.subtitle text), not $((posts_before + 1)) posts"
click "monitors.sidebar.$night"
wait_for shown "monitors.row.$late"
[[ $(field "monitors.row.$late.text" text) == '"Founders looking for a designer tonight"' ]] || fail "the row's text differs"
shot 16-fire-due-caught
