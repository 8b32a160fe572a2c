# The Monitors tab on the app's road (sourced by tests/e2e/app.sh, which defines the helpers):
# a monitor made by quarryctl shows in the sidebar, the run button runs it through the fake Grok
# CLI and the loopback judge while the run's progress shows, the feed lists the accepted post,
# star puts it in the lead inbox and "Open on X" hands its address to the URL sink.

quarryctl=$build/cli/quarryctl
[[ -x $quarryctl ]] || fail "missing $quarryctl (build it first)"
# An X post id of `$1` seconds ago.
post_id() { echo $(( (($(date +%s%3N) - $1 * 1000 - 1288834974657)) << 22 )); }
fit=$(post_id 60)
noise=$(post_id 600)
search_answer=$(cat <<JSON
{"posts": [
  {"handle": "@founder_fit", "text": "Founders looking for a designer this week",
   "url": "https://x.com/founder_fit/status/$fit", "likes": "1500", "views": "12345"},
  {"handle": "@weather_noise", "text": "Nice weather for designers today",
   "url": "https://x.com/weather_noise/status/$noise", "likes": "1"}],
 "sampled": 2}
JSON
)
# The scripted agent, with each prompt held back a little so that a run stays on screen long
# enough to be seen.
cat >"$work/slow-peer.mjs" <<JS
import { spawn } from "node:child_process";
const child = spawn(process.execPath, ["$repo/tests/fakes/acp-peer/peer.mjs", ...process.argv.slice(2)],
                    { stdio: ["pipe", "inherit", "inherit"] });
let pending = Promise.resolve();
let buffered = "";
process.stdin.on("data", (chunk) => {
  buffered += chunk;
  let end;
  while ((end = buffered.indexOf("\n")) >= 0) {
    const line = buffered.slice(0, end + 1);
    buffered = buffered.slice(end + 1);
    const wait = line.includes('"session/prompt"') ? 2500 : 0;
    pending = pending.then(() => new Promise((done) => setTimeout(() => { child.stdin.write(line); done(); }, wait)));
  }
});
process.stdin.on("end", () => pending.then(() => child.stdin.end()));
process.on("SIGTERM", () => child.kill("SIGTERM"));
child.on("exit", (code) => process.exit(code ?? 1));
JS

# Waits up to 20 s until the dump shows (or, with "!", no longer shows) a text line.
wait_text() {
  local want=$1 text=$2
  for _ in $(seq 200); do
    if grep -qxF -- "$text" <<<"$("$query" "$dump" texts 2>/dev/null)"; then
      [[ $want == shown ]] && return 0
    else
      [[ $want == gone ]] && return 0
    fi
    sleep 0.1
  done
  fail "the text \"$text\" is not $want"
}

step="the Monitors tab starts empty"
click navRail.monitors
wait_for shown monitors.noMonitors
[[ $(field monitors.run enabled) == false ]] || fail "Run all is enabled with no monitor"
shot 12-monitors-empty

step="a monitor made by quarryctl shows in the sidebar"
"$quarryctl" monitor create --name "Designer hunt" \
  --find "founders looking for a designer" --json >"$work/monitor.json" 2>"$work/monitor.err" ||
  fail "quarryctl monitor create: $(cat "$work/monitor.err")"
monitor=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["monitor"]["id"])' "$work/monitor.json")
wait_for shown "monitors.sidebar.$monitor"
[[ $(field "monitors.sidebar.$monitor.title" text) == '"Designer hunt"' ]] || fail "the sidebar names it otherwise"

step="the app runs with the fake Grok CLI and the loopback judge"
# The run's services are the app's environment, read when it starts.
export QUARRY_JUDGE_ENDPOINT=$(awk '$1 == "judge" { print $2 }' "$work/services.txt")
export QUARRY_JUDGE_TOKEN=e2e-judge-token ACP_PEER_SCENARIO=turn
# This road's searches answer with its own two posts; the road's rules come back afterwards.
road_rules=$ACP_PEER_ANSWER_RULES
export ACP_PEER_ANSWER_RULES=$(python3 -c 'import json, sys
print(json.dumps([{"contains": "You are Quarry'"'"'s STRICT harvest executor", "answer": sys.argv[1]}]))' "$search_answer")
export FAKE_GROK_ACP_PEER=$work/slow-peer.mjs FAKE_GROK_LOG=$work/fake-grok.jsonl
stop_app
start_app
# The identity stored by onboarding lets the app straight into its shell.
wait_for shown navRail.monitors
wait_for shown "monitors.sidebar.$monitor"

step="the run button runs the monitor and shows its progress"
wait_text shown "Run all"
# A window that has only just been mapped may miss the first click.
for _ in 1 2 3; do
  click monitors.run
  for _ in $(seq 30); do "$query" "$dump" has monitors.runningBody && break 2; sleep 0.1; done
done
wait_for shown monitors.runningBody
wait_text shown "Grok is hunting X for All Monitors"
for _ in $(seq 100); do
  [[ $(field monitors.runningBody.step text) != '"Queued"' ]] && break
  sleep 0.1
done
[[ $(field monitors.runningBody.step text) != '"Queued"' ]] || fail "the current step never moved"
shot 13-monitors-running

step="the feed lists the accepted post and marks it seen on screen"
for _ in $(seq 600); do "$query" "$dump" has "monitors.row.$fit" && break; sleep 0.1; done
wait_for shown "monitors.row.$fit"
wait_for gone monitors.runningBody
"$query" "$dump" has "monitors.row.$noise" && fail "the feed shows the post the judge refused"
[[ $(field "monitors.row.$fit.text" text) == '"Founders looking for a designer this week"' ]] || fail "the row's text differs"
wait_for gone "monitors.row.$fit.unreadBar"
"$quarryctl" monitor feed --json >"$work/feed.json" || fail "quarryctl monitor feed"
grep -qF -- "$fit" "$work/feed.json" || fail "the store's feed lacks the post"
"$quarryctl" monitor feed --unseen-only --json >"$work/unseen.json" || fail "quarryctl monitor feed"
grep -qF -- "$fit" "$work/unseen.json" && fail "the post was not marked seen"
shot 14-monitors-feed
a11y_check "monitors with posts"

step="a second run shows the running banner above the feed"
click monitors.run
wait_for shown monitors.runningBanner
wait_text gone "Queued"
shot 15-monitors-running-banner
for _ in $(seq 600); do "$query" "$dump" has monitors.runningBanner || break; sleep 0.1; done
wait_for gone monitors.runningBanner

step="star puts the post in the lead inbox"
click "monitors.row.$fit.star"
for _ in $(seq 50); do [[ $(field "monitors.row.$fit.star" checked) == true ]] && break; sleep 0.1; done
[[ $(field "monitors.row.$fit.star" checked) == true ]] || fail "the star does not show"
wait_for shown "monitors.row.$fit.inLeadInbox"
"$quarryctl" leads inbox --json >"$work/inbox.json" || fail "quarryctl leads inbox"
python3 - "$work/inbox.json" "$fit" <<'PY' || fail "the lead inbox lacks the post"
import json, sys
leads = json.load(open(sys.argv[1]))["leads"]
assert [l["lead"]["postId"] for l in leads] == [sys.argv[2]], leads
PY

step="a reader hears the star on, and Press on it again keeps it starred"
a11y_state checked Star "push button"
a11y_state pressed Star "push button"
a11y_do Press Star "push button"
sleep 0.5
[[ $(field "monitors.row.$fit.star" checked) == true ]] || fail "a second Press unstarred the post"
a11y_state checked Star "push button"

step="Open on X hands the post's address to the browser"
click "monitors.row.$fit.open"
for _ in $(seq 50); do [[ -s $QUARRY_URL_SINK ]] && break; sleep 0.1; done
grep -qx "https://x.com/founder_fit/status/$fit" "$QUARRY_URL_SINK" || fail "the URL sink holds: $(cat "$QUARRY_URL_SINK" 2>/dev/null)"
a11y_do Press "Open on X" "push button"
for _ in $(seq 50); do (($(grep -c . "$QUARRY_URL_SINK") >= 2)) && break; sleep 0.1; done
(($(grep -cx "https://x.com/founder_fit/status/$fit" "$QUARRY_URL_SINK") == 2)) ||
  fail "a reader's Press on Open on X did not hand the address over: $(cat "$QUARRY_URL_SINK")"

step="Hide takes the post out of the feed and Undo shows it again"
click "monitors.row.$fit.hide"
wait_for gone "monitors.row.$fit"
wait_for shown monitors.hidden.undo
[[ $(field monitors.hidden.message text) == '"Post hidden."' ]] || fail "the strip says $(field monitors.hidden.message text)"
for _ in $(seq 50); do
  "$quarryctl" monitor feed --json >"$work/feed.json" || fail "quarryctl monitor feed"
  grep -qF -- "$fit" "$work/feed.json" || break
  sleep 0.1
done
grep -qF -- "$fit" "$work/feed.json" && fail "the store still lists the hidden post"
shot 15h-monitors-hidden
a11y_check "a hidden post's undo"
click monitors.hidden.undo
wait_for shown "monitors.row.$fit"
wait_for gone monitors.hidden
for _ in $(seq 50); do
  "$quarryctl" monitor feed --json >"$work/feed.json" || fail "quarryctl monitor feed"
  grep -qF -- "$fit" "$work/feed.json" && break
  sleep 0.1
done
grep -qF -- "$fit" "$work/feed.json" || fail "the store did not show the post again"
[[ $(field "monitors.row.$fit.star" checked) == true ]] || fail "the post came back without its star"

step="the app goes back to the road's own Grok agent and services"
unset FAKE_GROK_ACP_PEER
export ACP_PEER_ANSWER_RULES=$road_rules
stop_app
start_app
wait_for shown navRail.monitors
