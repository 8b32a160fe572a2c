# Sourced by app.sh after the inbox road (the reply service is set): one post from a caught post
# to a starred lead, a drafted reply, an archived and then unarchived lead, by the keyboard alone.
# Each step is read back from the store through quarryctl.

step="the keyboard road: a fresh post is caught"
key_post=$(inbox_post_id 5)
key_answer=$(python3 - "$key_post" <<'PY'
import json, sys
print(json.dumps({"posts": [
    {"handle": "@keys_kim", "text": "Founders hiring designers: looking for someone to start on Monday",
     "url": f"https://x.com/keys_kim/status/{sys.argv[1]}", "likes": "4"}], "sampled": 1}))
PY
)
ctl_turn "$(python3 -c 'import json, sys; print(json.dumps([sys.argv[1]]))' "$key_answer")" \
  monitor run "$monitor_id" --json >"$work/keys-run.json" ||
  { cat "$work/keys-run.json" >&2; ctl_fail "the monitor run failed"; }
stop_app
start_app
wait_for shown navRail.monitors
sleep 0.5
lead_json() { ctl leads show "$key_post" --json 2>/dev/null; }

step="the keyboard road: Tab reaches the feed, Home takes its newest post and S stars it"
tab_to navRail.monitors 40
keys Return
# The sidebar is one Tab stop: Home takes its "All" row, Down and Up move on it, Space selects.
tab_to_match '^monitors\.sidebar\.' 40
keys Home
focus_is monitors.sidebar.all
keys Down
for _ in $(seq 50); do
  now=$("$query" "$dump" focused 2>/dev/null || true)
  [[ $now == monitors.sidebar.* && $now != monitors.sidebar.all ]] && break
  sleep 0.1
done
[[ $now == monitors.sidebar.* && $now != monitors.sidebar.all ]] || fail "Down left the sidebar's first monitor unfocused: $now"
a11y_focus_is "?*"
keys Up
focus_is monitors.sidebar.all
keys space
wait_for shown "monitors.row.$key_post"
tab_to_match '^monitors\.(feed|row\..*)$' 40
a11y_focus_is "?*"
keys Home
shot 18-keys-feed
keys s
for _ in $(seq 50); do lead_json | grep -q "\"$key_post\"" && break; sleep 0.1; done
lead_json | grep -q "\"$key_post\"" || fail "S made no lead of the post"

step="the keyboard road: R drafts a reply, Escape closes the drawer"
keys r
wait_for shown reply.panel
for _ in $(seq 100); do [[ -n $(shown_text reply.draft 2>/dev/null) ]] && break; sleep 0.1; done
[[ -n $(shown_text reply.draft 2>/dev/null) ]] || fail "no draft in the reply drawer"
shot 18-keys-reply
keys Escape
wait_for gone reply.panel

step="the keyboard road: in the inbox, Home and E archive the lead"
tab_to navRail.leadInbox 40
keys Return
wait_for shown "inbox.row.$key_post"
tab_to_match '^inbox\.(rows|entry\..*)$' 40
a11y_focus_is "?*"
keys Home
keys Return
wait_text inbox.detail.name "@keys_kim"
tab_to_match '^inbox\.(rows|entry\..*)$' 40
keys e
for _ in $(seq 50); do lead_json | grep -q '"archivedAt"' && break; sleep 0.1; done
lead_json | grep -q '"archivedAt"' || fail "E did not archive the lead"
wait_for gone "inbox.row.$key_post"

step="the keyboard road: the Archived tab by Tab and Right, then U unarchives the lead"
# The tabs are one Tab stop, the selected one; the arrows select the neighbour.
tab_to inbox.state.segment.0 40
keys Right
focus_is inbox.state.segment.1
wait_for shown "inbox.row.$key_post"
tab_to_match '^inbox\.(rows|entry\..*)$' 40
keys Home
shot 18-keys-archived
keys u
for _ in $(seq 50); do lead_json | grep -q '"archivedAt"' || break; sleep 0.1; done
lead_json | grep -q '"archivedAt"' && fail "U did not unarchive the lead"
wait_for gone "inbox.row.$key_post"
tab_to inbox.state.segment.1 40
keys Home
focus_is inbox.state.segment.0
wait_for shown "inbox.row.$key_post"

step="Ctrl+F takes the inbox's search, and the list follows the words as they are typed"
keys ctrl+f
focus_is inbox.search
xdotool type --window "$(window_id)" --delay 20 "keys_kim"
wait_for gone "inbox.row.$lead_a"
wait_for shown "inbox.row.$key_post"
keys ctrl+a BackSpace
wait_for shown "inbox.row.$lead_a"
