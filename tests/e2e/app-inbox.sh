# The lead inbox and the reply drawer in the real app, sourced by app.sh once the shell shows.
# Two leads are seeded through quarryctl (a monitor run over the fake Grok CLI and the fake judge,
# two stars, a learnt voice); the app then starts again with the fake reply service, so that it
# opens on the shell. Leads that earlier steps starred may be listed too: nothing here counts the
# whole inbox.

quarryctl=$build/cli/quarryctl
[[ -x $quarryctl ]] || fail "missing $quarryctl (build it first)"
export QUARRY_JUDGE_ENDPOINT=$(awk '$1 == "judge" { print $2 }' "$work/services.txt")
export QUARRY_JUDGE_TOKEN=e2e-judge-token
export QUARRY_REPLY_ENDPOINT=$(awk '$1 == "reply" { print $2 }' "$work/services.txt")
export QUARRY_REPLY_TOKEN=e2e-reply-token
ctl() { timeout 180 "$quarryctl" "$@" 2>>"$work/quarryctl.log"; }
# The Grok agent answers every prompt of one command with ACP_PEER_ANSWERS.
ctl_turn() { ACP_PEER_ANSWER_RULES= ACP_PEER_SCENARIO=turn ACP_PEER_ANSWERS=$1 ctl "${@:2}"; }
ctl_fail() { tail -n 20 "$work/quarryctl.log" >&2; fail "$@"; }
# An X post id of `$1` seconds ago.
inbox_post_id() { echo $(( (($(date +%s%3N) - $1 * 1000 - 1288834974657)) << 22 )); }
# The text of an item, its JSON quotes removed.
shown_text() { "$query" "$dump" text "$1"; }
wait_text() {
  for _ in $(seq 100); do [[ $(shown_text "$1" 2>/dev/null) == "$2" ]] && return 0; sleep 0.1; done
  fail "$1 shows $(shown_text "$1" 2>/dev/null), not $2"
}

step="two starred posts of a monitor run land in the inbox"
lead_a=$(inbox_post_id 120)
lead_b=$(inbox_post_id 240)
search_answer=$(python3 - "$lead_a" "$lead_b" <<'PY'
import json, sys
a, b = sys.argv[1:]
print(json.dumps({"posts": [
    {"handle": "@inbox_ana", "text": "Founders hiring designers: looking for a designer this week",
     "url": f"https://x.com/inbox_ana/status/{a}", "likes": "3"},
    {"handle": "@inbox_bo", "text": "Founders hiring designers? We are looking for a product designer",
     "url": f"https://x.com/inbox_bo/status/{b}", "likes": "2"}], "sampled": 2}))
PY
)
monitor_id=$(ctl monitor create --name "Inbox hunt" --find "founders hiring designers" --json |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["monitor"]["id"])') ||
  fail "no monitor created"
ctl_turn "$(python3 -c 'import json, sys; print(json.dumps([sys.argv[1]]))' "$search_answer")" \
  monitor run "$monitor_id" --json >"$work/inbox-run.json" ||
  { cat "$work/inbox-run.json" >&2; ctl_fail "the monitor run failed"; }
for id in "$lead_a" "$lead_b"; do
  ctl monitor star "$id" >/dev/null || ctl_fail "could not star $id"
done
voice_answer='{"voice": "Plain, warm, short replies.", "offer": "Design hiring help for founders", "styleAnchors": ["Portfolio first, then a paid trial."]}'
ctl_turn "$(python3 -c 'import json, sys; print(json.dumps([sys.argv[1]]))' "$voice_answer")" \
  voice bootstrap @e2e_founder --json >/dev/null || ctl_fail "no voice learnt"

stop_app
start_app
wait_for shown navRail.leadInbox
sleep 0.5
for _ in $(seq 5); do
  click navRail.leadInbox
  for _ in $(seq 20); do [[ $(field navRail.leadInbox checked) == true ]] && break 2; sleep 0.1; done
done
[[ $(field navRail.leadInbox checked) == true ]] || fail "Lead Inbox was not selected"
wait_for shown "inbox.row.$lead_a"
wait_for shown "inbox.row.$lead_b"
if [[ -n ${monitors_starred_post:-} ]]; then
  wait_for shown "inbox.row.$monitors_starred_post"
fi

step="two checked leads are archived together and come back with Undo"
click "inbox.row.$lead_a.check"
# The bar pushes the rows down: the next click goes where the new dump puts it.
wait_text inbox.bulkBar.count "1 selected"
sleep 0.4
click "inbox.row.$lead_b.check"
wait_text inbox.bulkBar.count "2 selected"
click inbox.bulkBar.archive
wait_text inbox.undoToast.label "2 leads archived"
wait_for gone "inbox.row.$lead_a"
wait_for gone "inbox.row.$lead_b"
wait_for gone inbox.bulkBar
shot 12-inbox-archived
click inbox.undo
wait_for shown "inbox.row.$lead_a"
wait_for shown "inbox.row.$lead_b"
wait_for gone inbox.undoToast

step="a lead opens in the detail pane"
click "inbox.row.$lead_a.body"
wait_text inbox.detail.name "@inbox_ana"
wait_text inbox.detail.replyState "Not replied to this post"
sleep 0.5
shot 13-inbox-lead
a11y_check "the inbox with a lead"

step="a tag chip tags the lead"
click inbox.detail.tag.pain
for _ in $(seq 50); do [[ $(field inbox.detail.tag.pain checked) == true ]] && break; sleep 0.1; done
[[ $(field inbox.detail.tag.pain checked) == true ]] || fail "the pain chip is not on"
sleep 0.4

step="a reader hears the applied chip checked, and Press on it takes the tag off and puts it back"
a11y_state checked pain "check box"
a11y_do Press pain "check box"
for _ in $(seq 50); do [[ $(field inbox.detail.tag.pain checked) == false ]] && break; sleep 0.1; done
[[ $(field inbox.detail.tag.pain checked) == false ]] || fail "Press left the pain chip on"
a11y_state '!checked' pain "check box"
a11y_do Toggle pain "check box"
for _ in $(seq 50); do [[ $(field inbox.detail.tag.pain checked) == true ]] && break; sleep 0.1; done
[[ $(field inbox.detail.tag.pain checked) == true ]] || fail "Toggle did not put the pain chip back on"
a11y_state checked pain "check box"
sleep 0.4

step="the tag menu narrows the list to the tagged lead and back"
click inbox.filter.tag.open
wait_for shown inbox.filter.tag.item.pain
click inbox.filter.tag.item.pain
wait_text inbox.filter.tag.label "#pain"
wait_for gone "inbox.row.$lead_b"
wait_for shown "inbox.row.$lead_a"
sleep 0.4
click inbox.filter.tag.open
wait_for shown inbox.filter.tag.item.none
click inbox.filter.tag.item.none
wait_text inbox.filter.tag.label "Tag"
wait_for shown "inbox.row.$lead_b"
sleep 0.4

step="the search narrows the list as it is typed, and the summary says how many it lists"
click inbox.search
xdotool type --window "$(window_id)" --delay 40 "inbox_ana"
wait_for gone "inbox.row.$lead_b"
wait_for shown "inbox.row.$lead_a"
# The dump's JSON writes the middle dot as \u00b7.
for _ in $(seq 50); do [[ $(field inbox.summary text) == '"1 shown \u00b7 '* ]] && break; sleep 0.1; done
[[ $(field inbox.summary text) == '"1 shown \u00b7 '* ]] || fail "the summary says $(field inbox.summary text)"
shot 13b-inbox-search
keys ctrl+a BackSpace
wait_for shown "inbox.row.$lead_b"
for _ in $(seq 50); do [[ $(field inbox.summary text) != *shown* ]] && break; sleep 0.1; done
[[ $(field inbox.summary text) != *shown* ]] || fail "the summary still counts a search: $(field inbox.summary text)"

step="Export CSV writes the listed leads as quarryctl leads export prints them"
click inbox.export
wait_for shown inbox.exportPath
# The field takes the focus, and a screen reader hears its name.
a11y_focus_is "File to write the listed leads to"
[[ $(field inbox.exportPath text) == "\"$HOME/quarry-leads-"*".csv\"" ]] ||
  fail "the suggested file is $(field inbox.exportPath text)"
click inbox.exportPath
keys ctrl+a
xdotool type --window "$(window_id)" --delay 10 "$work/inbox-export.csv"
keys Return
for _ in $(seq 100); do [[ -s $work/inbox-export.csv ]] && break; sleep 0.1; done
wait_for shown inbox.exportMessage
[[ $(field inbox.exportMessage text) == "\"Exported "*" leads to $work/inbox-export.csv.\"" ]] ||
  fail "the export says $(field inbox.exportMessage text)"
shot 13c-inbox-export
a11y_check "the inbox's export"
ctl leads export --state active >"$work/ctl-export.csv" || ctl_fail "quarryctl leads export"
cmp -s "$work/inbox-export.csv" "$work/ctl-export.csv" || fail "the app's CSV differs from quarryctl's"
grep -qF "$lead_a" "$work/inbox-export.csv" || fail "the CSV lacks a listed lead"
click inbox.exportCancel
wait_for gone inbox.exportPath

step="the note is saved when the field is left"
click inbox.note.field
xdotool type --window "$(window_id)" --delay 20 "met at the fair"
click inbox.search
for _ in $(seq 50); do
  ctl leads account get inbox_ana --json | grep -q '"notes": *"met at the fair"' && break
  sleep 0.1
done
ctl leads account get inbox_ana --json | grep -q '"notes": *"met at the fair"' ||
  fail "the note was not saved"

step="the reply drawer drafts through the fake reply service"
click inbox.detail.reply
wait_for shown reply.panel
wait_for shown reply.draft
draft="Happy to share how we found ours: portfolio first, then a paid trial week."
wait_text reply.draft "$draft"
wait_text reply.suggestion "Grok suggests Reply: They asked for a designer in public."
sleep 0.5
shot 14-reply-draft
a11y_check "the reply drawer"

step="Copy & open copies the draft, opens the post and records the contact"
: >"$QUARRY_URL_SINK"
click reply.copyAndOpen
# "Copied" shows for 1.6 s only: read it before the slower checks below.
for _ in $(seq 50); do "$query" "$dump" texts | grep -x Copied >/dev/null && break; sleep 0.1; done
"$query" "$dump" texts | grep -x Copied >/dev/null || fail "the button does not say Copied"
for _ in $(seq 50); do [[ $(xclip -selection clipboard -o 2>/dev/null) == "$draft" ]] && break; sleep 0.1; done
[[ $(xclip -selection clipboard -o 2>/dev/null) == "$draft" ]] || fail "the clipboard holds something else"
for _ in $(seq 50); do grep -qx "https://x.com/inbox_ana/status/$lead_a" "$QUARRY_URL_SINK" && break; sleep 0.1; done
grep -qx "https://x.com/inbox_ana/status/$lead_a" "$QUARRY_URL_SINK" || fail "the post was not opened"
ctl leads account get inbox_ana --json >"$work/inbox-account.json" || fail "no account"
python3 - "$work/inbox-account.json" "$lead_a" "$draft" <<'PY' || fail "the contact was not recorded"
import json, sys
account = json.load(open(sys.argv[1]))
contacts = account["contacts"]
assert len(contacts) == 1, contacts
assert contacts[0]["source"] == "copyReply" and contacts[0]["postId"] == sys.argv[2], contacts
assert contacts[0]["draftText"] == sys.argv[3], contacts
PY
# The contact just made is the drawer's own: no warning about it.
"$query" "$dump" has reply.warning && fail "the drawer warns about the contact it just made"
click reply.close
wait_for gone reply.panel
# The list and the lead's pane both read replied.
wait_text "inbox.row.$lead_a.replyState" "Replied just now"
wait_text inbox.detail.replyState "Replied to this post just now · last replied to @inbox_ana just now"
wait_for shown inbox.detail.guardrail

step="a second reply to the account asks first"
click inbox.detail.reply
wait_for shown inbox.guardrailDialog.confirm
shot 15-inbox-reply-again
click inbox.guardrailDialog.confirm
wait_for shown reply.panel
click reply.close
wait_for gone reply.panel

