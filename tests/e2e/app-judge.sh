# The relevance judge on the app's road (sourced by tests/e2e/app.sh after app-monitors.sh, whose
# helpers it uses): with no judge service configured, the settings card says Grok judges runs,
# its test judges the three example posts through the fake Grok CLI, a server choice without a
# base URL is refused with its reason, a monitor run judged by the Grok CLI shows its catch in
# the Monitors feed, and with the judge service unreachable the empty feed says that judging
# failed and how many posts wait, with Retry, in Strong and in All.

catch=$(post_id 90)
miss=$(post_id 800)
judge_search=$(cat <<JSON
{"posts": [
  {"handle": "@studio_owner", "text": "Our studio is looking for a brand designer, remote is fine",
   "url": "https://x.com/studio_owner/status/$catch", "likes": "2"},
  {"handle": "@deal_bot", "text": "Designers: 50% off templates today only, link in bio",
   "url": "https://x.com/deal_bot/status/$miss", "likes": "9"}],
 "sampled": 2}
JSON
)
# The judging prompt goes to the Grok CLI: the test's example posts and the run's posts each get
# verdicts of their own; the test's rule comes first, since both prompts ask for a judgement.
road_rules=$ACP_PEER_ANSWER_RULES
export ACP_PEER_ANSWER_RULES=$(python3 -c 'import json, sys
tests = {"verdicts": [{"id": "judge-test-1", "fit": "yes"}, {"id": "judge-test-2", "fit": "no"},
                      {"id": "judge-test-3", "fit": "no"}]}
run = {"verdicts": [{"id": sys.argv[2], "fit": "yes"}, {"id": sys.argv[3], "fit": "no"}]}
print(json.dumps([{"contains": "judge-test-1", "answer": json.dumps(tests)},
                  {"contains": "Now judge these posts", "answer": json.dumps(run)},
                  {"contains": "You are Quarry'"'"'s STRICT harvest executor", "answer": sys.argv[1]}]))' \
  "$judge_search" "$catch" "$miss")
road_judge=$QUARRY_JUDGE_ENDPOINT
export QUARRY_JUDGE_ENDPOINT=

step="with no judge service the judge card says the Grok CLI judges runs"
stop_app
start_app
wait_for shown navRail.settings
# A click while the window is still being mapped can be lost: the gear is pressed again until
# the panel shows.
for _ in $(seq 5); do
  click navRail.settings
  for _ in $(seq 30); do "$query" "$dump" has settings.judge.backend && break 2; sleep 0.1; done
done
wait_for shown settings.judge.backend
for _ in $(seq 100); do [[ $(field settings.judge.effective text 2>/dev/null) == '"Auto: runs are judged by your Grok CLI."' ]] && break; sleep 0.1; done
[[ $(field settings.judge.effective text) == '"Auto: runs are judged by your Grok CLI."' ]] ||
  fail "the card says $(field settings.judge.effective text)"
[[ $(field settings.judge.backend.segment.0 checked) == true ]] || fail "Auto is not the choice"
"$query" "$dump" has settings.judge.baseURL && fail "the server's fields show for Auto"
shot 15j-1-settings-judge

step="Test judges the three example posts through the fake Grok CLI"
click settings.judge.test
for _ in $(seq 600); do "$query" "$dump" has settings.judge.result.2 && break; sleep 0.1; done
wait_for shown settings.judge.result.2
sleep 0.3
wait_text shown "Clear fit: lead, as expected."
wait_text shown "Promotion: noise, as expected."
wait_text shown "Keyword collision: noise, as expected."
[[ $(field settings.judge.result.line text) =~ ^\"Judged\ by\ your\ Grok\ CLI\ in\ [0-9.]+\ m?s\.\"$ ]] ||
  fail "the test's line is $(field settings.judge.result.line text)"
shot 15j-2-settings-judge-test

step="the judge service with no address is refused with the reason, and the new choice clears the test"
click settings.judge.backend.segment.1
wait_for gone settings.judge.result.2
[[ $(field settings.judge.backend.segment.1 checked) == true ]] || fail "Judge service is not the choice"
sleep 0.3
click settings.judge.save
wait_for shown settings.judge.message
[[ $(field settings.judge.message text) == '"No judge service is set up on this computer (QUARRY_JUDGE_ENDPOINT names none). Choose Auto, Grok or an OpenAI-compatible server."' ]] ||
  fail "the message is $(field settings.judge.message text)"
[[ -e $QUARRY_HOME/Settings/judge.json ]] && fail "a refused judge service wrote judge.json"
shot 15j-2b-settings-judge-no-service

step="the OpenAI-compatible choice without a base URL says why and saves nothing"
click settings.judge.backend.segment.3
wait_for shown settings.judge.baseURL
wait_for shown settings.judge.key
sleep 0.3
click settings.judge.save
wait_for shown settings.judge.message
[[ $(field settings.judge.message text) == '"Enter the server'"'"'s base URL, such as http://127.0.0.1:11434/v1."' ]] ||
  fail "the message is $(field settings.judge.message text)"
[[ -e $QUARRY_HOME/Settings/judge.json ]] && fail "a refused choice wrote judge.json"
shot 15j-3-settings-judge-refused

step="Auto is saved again and the panel closes"
click settings.judge.backend.segment.0
wait_for gone settings.judge.baseURL
sleep 0.3
click settings.judge.save
for _ in $(seq 100); do [[ $(field settings.judge.message text 2>/dev/null) == '"Saved."' ]] && break; sleep 0.1; done
[[ $(field settings.judge.message text) == '"Saved."' ]] || fail "the message is $(field settings.judge.message text)"
python3 - "$QUARRY_HOME/Settings/judge.json" <<'PY' || fail "judge.json does not say auto"
import json, sys
assert json.load(open(sys.argv[1]))["backend"] == "auto"
PY
xdotool mousemove --window "$(window_id)" 20 700 click 1
wait_for gone settings

step="a monitor run with no judge service shows the Grok judge's catch in the feed"
# Operators of its own, so that its search is not answered from the harvest cache.
"$quarryctl" monitor create --name "Brand designers" --find "studios hiring brand designers" \
  --operators "brand designer studio" --json >"$work/monitor-judge.json" 2>"$work/monitor-judge.err" ||
  fail "quarryctl monitor create: $(cat "$work/monitor-judge.err")"
judged=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["monitor"]["id"])' "$work/monitor-judge.json")
click navRail.monitors
wait_for shown "monitors.sidebar.$judged"
click "monitors.sidebar.$judged"
wait_text shown "Brand designers"
sleep 0.3
click monitors.run
for _ in $(seq 600); do "$query" "$dump" has "monitors.row.$catch" && break; sleep 0.1; done
wait_for shown "monitors.row.$catch"
for _ in $(seq 600); do "$query" "$dump" has monitors.runningBanner || break; sleep 0.1; done
[[ $(field "monitors.row.$catch.text" text) == '"Our studio is looking for a brand designer, remote is fine"' ]] ||
  fail "the row's text differs"
"$query" "$dump" has "monitors.row.$miss" && fail "the feed shows the post the judge refused"
"$quarryctl" monitor feed --monitor-id "$judged" --json >"$work/feed-judge.json" || fail "quarryctl monitor feed"
grep -qF -- "$catch" "$work/feed-judge.json" || fail "the store's feed lacks the caught post"
grep -qF -- "$miss" "$work/feed-judge.json" && fail "the store kept the post the judge refused"
shot 15j-4-monitors-grok-catch

step="with the judge unreachable, the empty feed says judging failed and what waits, with Retry"
"$quarryctl" monitor delete "$judged" --yes >/dev/null || fail "quarryctl monitor delete"
"$quarryctl" monitor create --name "Unjudged designers" --find "studios wanting brand designers" \
  --operators "brand designer wanted studio" --json >"$work/monitor-unjudged.json" 2>"$work/monitor-unjudged.err" ||
  fail "quarryctl monitor create: $(cat "$work/monitor-unjudged.err")"
judged=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["monitor"]["id"])' "$work/monitor-unjudged.json")
# A judge service nobody listens on (Auto takes the service once its address is set): the search
# finds two posts no run has seen, and the judge cannot be asked about them.
waiting_a=$(post_id 91) waiting_b=$(post_id 92)
unjudged_search=$(cat <<JSON
{"posts": [
  {"handle": "@agency_lead", "text": "We need a brand designer for a studio launch next month",
   "url": "https://x.com/agency_lead/status/$waiting_a", "likes": "4"},
  {"handle": "@shop_owner", "text": "Looking for a designer to redo our studio's brand",
   "url": "https://x.com/shop_owner/status/$waiting_b", "likes": "1"}],
 "sampled": 2}
JSON
)
export ACP_PEER_ANSWER_RULES=$(python3 -c 'import json, sys
print(json.dumps([{"contains": "You are Quarry'"'"'s STRICT harvest executor", "answer": sys.argv[1]}]))' "$unjudged_search")
export QUARRY_JUDGE_ENDPOINT=http://127.0.0.1:9/judge
stop_app
start_app
wait_for shown navRail.monitors
click navRail.monitors
wait_for shown "monitors.sidebar.$judged"
click "monitors.sidebar.$judged"
wait_text shown "Unjudged designers"
sleep 0.3
click monitors.run
for _ in $(seq 600); do "$query" "$dump" has monitors.unfinishedRun && break; sleep 0.1; done
wait_for shown monitors.unfinishedRun
"$query" "$dump" texts | grep -qE '^Judging failed — [0-9]+ posts? waiting$' ||
  fail "the empty feed does not say that judging failed"
"$query" "$dump" texts | grep -qxF "No strong matches" && fail "the feed blames Grok for a failed judge"
wait_for shown monitors.unfinishedRun.action
wait_for shown monitors.runError
sleep 0.3
shot 15j-5-monitors-judge-failed
# All says the same: nothing is claimed of posts that were never judged.
click monitors.match.segment.1
for _ in $(seq 50); do [[ $(field monitors.match.segment.1 checked) == true ]] && break; sleep 0.1; done
wait_for shown monitors.unfinishedRun
"$query" "$dump" texts | grep -qxF "No caught posts" && fail "All says no caught posts after a failed judge"
shot 15j-6-monitors-judge-failed-all
"$quarryctl" monitor delete "$judged" --yes >/dev/null || fail "quarryctl monitor delete"

step="the app goes back to the road's judge service and rules"
# The road's later steps count the monitors made by the Monitors tab's road only.
export ACP_PEER_ANSWER_RULES=$road_rules QUARRY_JUDGE_ENDPOINT=$road_judge
stop_app
start_app
wait_for shown navRail.monitors
