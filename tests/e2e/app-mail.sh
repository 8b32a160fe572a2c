# The user's own mail server on the app's road (sourced by tests/e2e/app.sh, which defines the
# helpers): a start of the app without QUARRY_EMAIL_ENDPOINT shows the mail-server form in the
# leads-by-email card; it is filled with real keys against the loopback mail server, a wrong
# address is refused, Save seals the password (in no file in the clear) and clears its field, and
# "Send test e-mail" delivers a message the server records; the webhook card beside it refuses a
# plain http address, saves a loopback one shown masked, posts its test to a loopback receiver and
# forgets it. The e-mail service is put back after.

stop_smtp() {
  [[ -n $smtp_pid ]] || return 0
  kill "$smtp_pid" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$smtp_pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$smtp_pid" 2>/dev/null || true
  wait "$smtp_pid" 2>/dev/null || true
  smtp_pid=""
}
# Whether $1 ends inside the settings list, as the last dump shows it.
mail_in_view() {
  local list item
  list=$("$query" "$dump" box settings.list) || return 1
  item=$("$query" "$dump" box "$1") || return 1
  awk -v list="$list" -v item="$item" 'BEGIN {
    split(list, l, " "); split(item, i, " ")
    exit !(i[2] + i[4] <= l[2] + l[4]) }'
}
# Scrolls the settings list until the whole of $1 is inside it, standing still.
mail_scroll_to() {
  for _ in $(seq 30); do
    mail_in_view "$1" && { stand_still "$1"; return 0; }
    wheel_over settings.list
  done
  fail "$1 stays below the settings list's end"
}
# Types $2 into the field $1 in place of what it holds.
mail_type() {
  click "$1"
  keys ctrl+a BackSpace
  xdotool type --window "$(window_id)" --delay 20 "$2"
}
mail_result_is() {
  for _ in $(seq 100); do [[ $(field settings.mail.result text) == "\"$1\"" ]] && return 0; sleep 0.1; done
  fail "the result line says $(field settings.mail.result text), not \"$1\""
}

step="without an e-mail service the leads-by-email card offers the mail-server form"
stop_app
"$fakes/fake-smtp-server" "$work/smtp" >"$work/smtp.log" 2>&1 &
smtp_pid=$!
for _ in $(seq 100); do [[ -s $work/smtp/server.txt ]] && break; sleep 0.1; done
[[ -s $work/smtp/server.txt ]] || fail "the fake mail server did not start"
smtp_port=$(awk '$1 == "port" { print $2 }' "$work/smtp/server.txt")
mail_saved_endpoint=$QUARRY_EMAIL_ENDPOINT
unset QUARRY_EMAIL_ENDPOINT
export QUARRY_SMTP_CA_FILE=$(awk '$1 == "ca" { print $2 }' "$work/smtp/server.txt")
start_app
wait_for shown navRail.settings
sleep 0.5
# A window that has only just been mapped may miss the first click.
for _ in 1 2 3; do
  click navRail.settings
  for _ in $(seq 20); do "$query" "$dump" has settings.list && break 2; sleep 0.1; done
done
wait_for shown settings.list
mail_scroll_to settings.mail.switch
"$query" "$dump" has settings.email.switch && fail "the e-mail service's card is shown"
[[ $(field settings.mail.switch checked) == false ]] || fail "the switch starts on"
click settings.mail.switch
# The form opens below the switch, which may sit at the list's lower edge: scroll to it.
mail_scroll_to settings.mail.host
wait_for shown settings.mail.host
mail_scroll_to settings.mail.result
[[ $(field settings.mail.port text) == '"587"' ]] || fail "the port starts at $(field settings.mail.port text)"

step="the form is filled with keys and a wrong address is refused"
mail_type settings.mail.host 127.0.0.1
mail_type settings.mail.port "$smtp_port"
mail_type settings.mail.username mailer
mail_type settings.mail.password s3cret-mail-pass
mail_type settings.mail.from quarry@example.com
mail_type settings.mail.to me
click settings.mail.save
mail_result_is "The To address isn't an e-mail address (name@example.com)."
[[ ! -e $QUARRY_HOME/Settings/email.json ]] || fail "a refused form was saved"
shot 17-settings-mail-refused

step="Save keeps the server, seals the password and clears its field"
mail_type settings.mail.to me@example.org
keys Return
mail_result_is "Saved. Lead e-mails go out through 127.0.0.1."
[[ $(field settings.mail.password text) == '""' ]] || fail "the password field still holds $(field settings.mail.password text)"
[[ $(field settings.mail.password placeholderText) == '"Saved \u2014 type to replace"' ]] || fail "no saved placeholder"
python3 - "$QUARRY_HOME/Settings/email.json" "$smtp_port" <<'PY' || fail "email.json is wrong"
import json, sys
d = json.load(open(sys.argv[1]))
assert d["host"] == "127.0.0.1" and d["port"] == int(sys.argv[2]), d
assert d["security"] == "starttls" and d["username"] == "mailer", d
assert d["fromAddress"] == "quarry@example.com" and d["toAddress"] == "me@example.org", d
PY
grep -rlF s3cret-mail-pass "$HOME" "$XDG_CONFIG_HOME" "$QUARRY_HOME" "$app_log" "$dump" &&
  fail "the password is written in the clear"
shot 17-settings-mail-saved

step="Send test e-mail reaches the mail server"
click settings.mail.test
mail_result_is "Test e-mail sent to me@example.org. Check your inbox."
for _ in $(seq 50); do [[ -s $work/smtp/message-1.eml ]] && break; sleep 0.1; done
[[ -s $work/smtp/message-1.eml ]] || fail "no message reached the mail server"
grep -q "^Subject: Quarry test e-mail" "$work/smtp/message-1.eml" || fail "the message is not the test e-mail"
grep -q "^To: me@example.org" "$work/smtp/message-1.eml" || fail "the message is not to me@example.org"
sleep 0.3
shot 17-settings-mail-sent

step="the webhook beside mail refuses a plain http address, saves a loopback one masked and posts its test"
# A receiver on this machine that records each POST, its path on the first line, one file each.
mkdir -p "$work/hook"
python3 "$repo/tests/e2e/hook-receiver.py" "$work/hook" "$work/hook-port" &
hook_pid=$!
for _ in $(seq 50); do [[ -s $work/hook-port ]] && break; sleep 0.1; done
hook_port=$(cat "$work/hook-port")
mail_scroll_to settings.webhook.save
[[ $(field settings.webhook.status text) == '"No webhook is saved."' ]] || fail "the webhook card says $(field settings.webhook.status text)"
mail_type settings.webhook.url "http://hooks.example.com/T0/secret"
keys Return
for _ in $(seq 50); do "$query" "$dump" has settings.webhook.message && break; sleep 0.1; done
[[ $(field settings.webhook.message text) == '"The webhook address must use https (plain http only to this machine)."' ]] ||
  fail "the refusal says $(field settings.webhook.message text)"
[[ ! -e $QUARRY_HOME/Settings/webhook.json ]] || fail "a refused webhook was saved"
mail_type settings.webhook.url "http://bot:hook-pass@127.0.0.1:$hook_port/hook/hook-secret"
click settings.webhook.save
for _ in $(seq 100); do [[ $(field settings.webhook.message text 2>/dev/null) == '"Saved."' ]] && break; sleep 0.1; done
[[ $(field settings.webhook.message text) == '"Saved."' ]] || fail "Save says $(field settings.webhook.message text)"
[[ $(field settings.webhook.status text) == "\"Posting new leads to http://\\u2026@127.0.0.1:$hook_port/\\u2026.\"" ]] ||
  fail "the saved webhook shows as $(field settings.webhook.status text)"
[[ $(field settings.webhook.url text) == '""' ]] || fail "the field still holds the address"
grep -qF hook-pass "$dump" && fail "the webhook's password is on screen"
grep -qF hook-secret "$dump" && fail "the webhook's path is on screen"
"$quarryctl" webhook --json | grep -qF "127.0.0.1:$hook_port" || fail "quarryctl does not see the saved webhook"
mail_scroll_to settings.webhook.test
click settings.webhook.test
for _ in $(seq 100); do [[ -s $work/hook/post-0.json ]] && break; sleep 0.1; done
[[ -s $work/hook/post-0.json ]] || fail "no test post reached the receiver"
head -n 1 "$work/hook/post-0.json" | grep -qx "/hook/hook-secret" || fail "the post went to $(head -n 1 "$work/hook/post-0.json")"
for _ in $(seq 100); do [[ $(field settings.webhook.message text 2>/dev/null) == '"The webhook accepted the test post."' ]] && break; sleep 0.1; done
[[ $(field settings.webhook.message text) == '"The webhook accepted the test post."' ]] || fail "Send test says $(field settings.webhook.message text)"
shot 17-settings-webhook
a11y_check "the webhook card"
click settings.webhook.forget
for _ in $(seq 100); do [[ $(field settings.webhook.status text 2>/dev/null) == '"No webhook is saved."' ]] && break; sleep 0.1; done
[[ $(field settings.webhook.status text) == '"No webhook is saved."' ]] || fail "Forget left $(field settings.webhook.status text)"
[[ ! -e $QUARRY_HOME/Settings/webhook.json ]] || fail "Forget left webhook.json"
kill "$hook_pid" 2>/dev/null || true
wait "$hook_pid" 2>/dev/null || true

stop_app
stop_smtp
export QUARRY_EMAIL_ENDPOINT=$mail_saved_endpoint
unset QUARRY_SMTP_CA_FILE
