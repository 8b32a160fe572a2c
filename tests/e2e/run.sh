#!/usr/bin/env bash
# One user's road through the real quarryctl, in a fresh temporary home: doctor, a monitor made
# from plain words, a run through the fake Grok CLI and the loopback judge, the feed, a star,
# the lead inbox, a reply drafted through the loopback reply service and committed, the CSV
# export, and the same monitor read back over `quarryctl mcp` by the MCP SDK client. Each step's
# exit status and key output are checked; the first failure stops the script with status 1.
#
# Usage: tests/e2e/run.sh [build folder] [quarryctl]   (default: build/debug and its quarryctl;
# the fakes always come from the build folder, so a release quarryctl can walk the same road)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$repo/build/debug}" && pwd)
quarryctl=$(realpath "${2:-$build/cli/quarryctl}")
fakes=$build/tests/fakes
client=$repo/tests/fakes/mcp-client/read-monitor.mjs
for needed in "$quarryctl" "$fakes/fake-grok" "$fakes/fake-services"; do
  [[ -x $needed ]] || { echo "e2e: missing $needed (build it first)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quarry-e2e-XXXXXX")
services_pid=""
# Asks the fake services to stop and write their summary; after 10 s they are killed.
stop_services() {
  [[ -n $services_pid ]] || return 0
  kill "$services_pid" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$services_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$services_pid" 2>/dev/null || true
  wait "$services_pid" 2>/dev/null || true
  services_pid=""
}
cleanup() {
  stop_services
  rm -rf "$work"
}
trap cleanup EXIT

# The fresh home: nothing of the user's own is read or written.
export HOME=$work/home QUARRY_HOME=$work/support SHELL=/bin/bash TZ=UTC
unset XDG_DATA_HOME QUARRY_X_API_KEY QUARRY_SETUP_SIM || true
mkdir -p "$HOME/.local/bin"
cp "$fakes/fake-grok" "$HOME/.local/bin/grok"
export FAKE_GROK_LOG=$work/fake-grok.jsonl FAKE_GROK_STATE=$work/fake-grok-state.json
unset FAKE_GROK_SCENARIO || true
# The Grok agent answers every prompt of a step with that step's ACP_PEER_ANSWERS.
export ACP_PEER_SCENARIO=turn ACP_PEER_LOG=$work/acp-peer.jsonl

"$fakes/fake-services" "$work/services.txt" "$work/services-summary.json" &
services_pid=$!
for _ in $(seq 100); do
  [[ -s $work/services.txt ]] && break
  sleep 0.1
done
[[ -s $work/services.txt ]] || { echo "e2e: the fake services did not start" >&2; exit 1; }
export QUARRY_JUDGE_ENDPOINT=$(awk '$1 == "judge" { print $2 }' "$work/services.txt")
export QUARRY_JUDGE_TOKEN=e2e-judge-token
export QUARRY_REPLY_ENDPOINT=$(awk '$1 == "reply" { print $2 }' "$work/services.txt")
export QUARRY_REPLY_TOKEN=e2e-reply-token

step=""
status=0
fail() {
  echo "e2e: FAIL at $step: $*" >&2
  echo "--- standard output" >&2
  cat "$work/out" >&2 || true
  echo "--- standard error" >&2
  cat "$work/err" >&2 || true
  exit 1
}
# Runs one command with a deadline; its status in $status, its output in $work/out and $work/err.
run() {
  set +e
  timeout 180 "$@" >"$work/out" 2>"$work/err"
  status=$?
  set -e
}
quarry() { run "$quarryctl" "$@"; }
expect_status() { [[ $status == "$1" ]] || fail "exit status $status, wanted $1"; }
# The value of a JavaScript expression over the JSON on standard output, bound to `d`.
jv() {
  node -e 'const d = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
           const v = new Function("d", "return (" + process.argv[2] + ");")(d);
           process.stdout.write(typeof v === "string" ? v : JSON.stringify(v));' "$work/out" "$1"
}
expect_json() { local got; got=$(jv "$1") || fail "no JSON for $1"; [[ $got == "$2" ]] || fail "$1 is $got, wanted $2"; }
expect_out_has() { grep -qF -- "$1" "$work/out" || fail "standard output lacks $1"; }
# A list of one answer text, as the scripted agent reads it.
answers() { node -e 'process.stdout.write(JSON.stringify([process.argv[1]]))' "$1"; }
# An X post id of `$1` seconds ago.
post_id() { echo $(( (($(date +%s%3N) - $1 * 1000 - 1288834974657)) << 22 )); }

fit=$(post_id 60)
noise=$(post_id 600)
search_answer=$(cat <<JSON
{"posts": [
  {"handle": "@founder_fit", "text": "Founders looking for a designer this week",
   "url": "https://x.com/founder_fit/status/$fit", "likes": "3"},
  {"handle": "@weather_noise", "text": "Nice weather for designers today",
   "url": "https://x.com/weather_noise/status/$noise", "likes": "1"}],
 "sampled": 2}
JSON
)
voice_answer='{"voice": "Plain, warm, short replies.", "offer": "Design hiring help for founders", "styleAnchors": ["Portfolio first, then a paid trial."]}'

step="doctor"
quarry doctor
expect_status 0
head -n 1 "$work/out" | grep -qE '^doctor: (ready|degraded|blocked)$' || fail "no doctor verdict line"
grep -q ' — ' "$work/out" || fail "no doctor check lines"

step="monitor create from plain words"
quarry monitor create --name "Designer hunt" --find "founders hiring designers" --json
expect_status 0
expect_json d.persisted true
expect_json d.monitor.find "founders hiring designers"
monitor=$(jv d.monitor.id)
[[ -n $monitor ]] || fail "no monitor id"

step="monitor run through the fake Grok CLI and the fake judge"
ACP_PEER_ANSWERS=$(answers "$search_answer") quarry monitor run "$monitor" --json
expect_status 0
expect_json d.success true
expect_json "d.newPosts.map(p => p.id).includes('$fit')" true
expect_json "d.newPosts.map(p => p.id).includes('$noise')" false
[[ -s $FAKE_GROK_LOG ]] || fail "the Grok CLI was never started"

step="monitor feed"
quarry monitor feed --monitor-id "$monitor" --json
expect_status 0
expect_out_has "$fit"
grep -qF -- "$noise" "$work/out" && fail "the feed shows the post the judge refused"

step="monitor star"
quarry monitor star "$fit"
expect_status 0
[[ $(cat "$work/out") == "starred $fit" ]] || fail "no star confirmation"

step="leads inbox"
quarry leads inbox --json
expect_status 0
expect_json d.leads.length 1
expect_json d.leads[0].lead.postId "$fit"

step="voice bootstrap through the fake Grok CLI"
ACP_PEER_ANSWERS=$(answers "$voice_answer") quarry voice bootstrap @e2e_founder --json
expect_status 0

step="reply draft through the fake reply service"
quarry reply draft "$fit" --json
expect_status 0
expect_json d.success true
expect_json d.draft.postId "$fit"
draft=$(jv d.draft.text)
[[ $draft == "Happy to share how we found ours: portfolio first, then a paid trial week." ]] ||
  fail "the draft is not the reply service's: $draft"

step="reply commit"
quarry reply commit "$fit" --text "$draft" --no-open --json
expect_status 0
expect_json d.success true
expect_json "d.openURL.includes('$fit')" true

step="leads export"
quarry leads export
expect_status 0
[[ $(grep -cF -- "$fit" "$work/out") == 1 ]] || fail "the export lacks the lead's one row"

step="the monitor read back over quarryctl mcp by the MCP SDK client"
run node "$client" "$monitor" "$quarryctl" mcp
expect_status 0
expect_json "d.list.structuredContent.data.monitors.map(m => m.id).includes('$monitor')" true
expect_json d.monitor.structuredContent.ok true
expect_json d.monitor.structuredContent.data.monitor.id "$monitor"
expect_json d.monitor.structuredContent.data.monitor.find "founders hiring designers"

step="a monitor run with no judge service, judged through the fake Grok CLI"
fit2=$(post_id 120)
noise2=$(post_id 700)
search_answer2=$(cat <<JSON
{"posts": [
  {"handle": "@studio_owner", "text": "Our studio is looking for a brand designer, remote is fine",
   "url": "https://x.com/studio_owner/status/$fit2", "likes": "2"},
  {"handle": "@deal_bot", "text": "Designers: 50% off templates today only, link in bio",
   "url": "https://x.com/deal_bot/status/$noise2", "likes": "9"}],
 "sampled": 2}
JSON
)
verdicts2="{\"verdicts\": [{\"id\": \"$fit2\", \"fit\": \"yes\"}, {\"id\": \"$noise2\", \"fit\": \"no\"}]}"
judge_rule=$(node -e 'process.stdout.write(JSON.stringify([{contains: "Now judge these posts", answer: process.argv[1]}]))' "$verdicts2")
quarry monitor create --name "Brand designers" --find "studios hiring brand designers" --operators "brand designer studio" --json
expect_status 0
monitor2=$(jv d.monitor.id)
QUARRY_JUDGE_ENDPOINT= quarry judge backend --json
expect_status 0
expect_json d.effective grok
QUARRY_JUDGE_ENDPOINT= ACP_PEER_ANSWERS=$(answers "$search_answer2") ACP_PEER_ANSWER_RULES=$judge_rule \
  quarry monitor run "$monitor2" --json
expect_status 0
expect_json d.success true
expect_json "d.newPosts.map(p => p.id).includes('$fit2')" true
expect_json "d.newPosts.map(p => p.id).includes('$noise2')" false
grep -q '"event":"permission","outcome":"reject' "$ACP_PEER_LOG" ||
  fail "the judging agent was never refused a permission"

step="what the fake services were sent"
stop_services
[[ -s $work/services-summary.json ]] || fail "the fake services wrote no summary"
cp "$work/services-summary.json" "$work/out"
expect_json "d.judge.some(r => r.target === '/submit' && r.authorization === 'Bearer e2e-judge-token')" true
expect_json "d.reply.length > 0 && d.reply.every(r => r.authorization === 'Bearer e2e-reply-token')" true

echo "e2e: OK"
