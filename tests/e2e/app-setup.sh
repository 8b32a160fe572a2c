# Sourced by app.sh: two first starts of the Grok set-up gate, each in a fresh home of its own
# with the terms skipped and no grok where the app looks for it.
#  1. The chooser, whose Check now answers what it looked for and where, its two other lanes
#     and the X API lane; then a signed-in grok appears in ~/.local/bin and,
#     with no click, the gate gives way to onboarding within about 8 s.
#  2. A grok that is not signed in: the sign-in screen, until a sign-in outside the app.
#  3. The simulated installer (QUARRY_SETUP_SIM=probe_failed): "Set it up for me", the consent
#     sheet with the exact command, "Install", and the failure screen with its code and message.
# The main road's home and PATH are put back afterwards.

setup_saved_env=("$HOME" "$XDG_CONFIG_HOME" "$QUARRY_HOME" "$PATH")
# Everything but the main road's own grok.
setup_path=$work/bin:/usr/local/bin:/usr/bin:/bin

setup_fresh_home() {
  export HOME=$work/$1/home XDG_CONFIG_HOME=$work/$1/config QUARRY_HOME=$work/$1/support
  mkdir -p "$HOME/.local/bin"
  export PATH=$HOME/.local/bin:$setup_path QUARRY_SKIP_TERMS=1
}
shows_text() { grep -qxF -- "$1" <<<"$("$query" "$dump" texts)"; }
# A window that has only just been mapped may miss the first click: press again until $2 shows.
click_until() {
  for _ in 1 2 3; do
    click "$1"
    for _ in $(seq 20); do "$query" "$dump" has "$2" && return 0; sleep 0.1; done
  done
  fail "$2 did not show after pressing $1"
}

step="set-up without grok: the chooser"
stop_app
setup_fresh_home setup-chooser
start_app
wait_for shown setup.setUpForMe
sleep 0.5
for text in "One quick setup" \
  "One quick setup, then Quarry hunts X for your buyers around the clock and drafts replies in your voice." \
  "It runs on Grok Build on this computer — free with your existing X/Grok access. No API keys, no extra subscription. Searches, the posts to judge and the replies to draft go to Grok and X, and to a judge, reply or mail service only where one is set up. Your monitors, leads and voice stay on this computer." \
  "Set it up for me" "I'd rather:" "Do it myself" "Let my AI agent do it" \
  "Already installed? We'll detect it automatically." "Check now" "https://docs.x.ai/docs/grok-cli"; do
  shows_text "$text" || fail "the chooser lacks \"$text\""
done
"$query" "$dump" has termsConsent.accept && fail "the terms showed though skipped"
"$query" "$dump" has setup.chooser.error && fail "an error banner with no error"
shot 12-setup-chooser
a11y_check "the set-up chooser"
# The documentation link goes to the browser (here the URL sink).
click setup.chooser.docs
for _ in $(seq 50); do grep -qxF "https://docs.x.ai/docs/grok-cli" "$QUARRY_URL_SINK" 2>/dev/null && break; sleep 0.1; done
grep -qxF "https://docs.x.ai/docs/grok-cli" "$QUARRY_URL_SINK" || fail "the docs link opened nothing"

step="set-up without grok: Check now answers what it looked for and where"
"$query" "$dump" has setup.checkResult && fail "an answer shows before any check"
click setup.checkNow
wait_for shown setup.checkResult
for _ in $(seq 100); do [[ $(field setup.checkResult text) == '"Checked at '* ]] && break; sleep 0.1; done
[[ $(field setup.checkResult text) =~ ^\"Checked\ at\ [0-9:]+:\ no\ grok\ command\ found\.\ Looked\ through\ your\ login\ shell\ \(.+\)\ and\ in\ [0-9]+\ common\ folders ]] ||
  fail "Check now says $(field setup.checkResult text)"
sleep 0.3
shot 12b-setup-check-now

step="set-up without grok: the manual and the agent lanes, and back"
click setup.doItMyself
wait_for shown setup.manual.step3
sleep 0.3
shows_text "curl -fsSL https://x.ai/cli/install.sh | bash" || fail "no install command"
# Another screen: its own Check again answers again.
"$query" "$dump" has setup.checkResult && fail "the chooser's answer stayed on the lane"
click setup.manual.checkAgain
wait_for shown setup.checkResult
for _ in $(seq 100); do [[ $(field setup.checkResult text) == '"Checked at '* ]] && break; sleep 0.1; done
[[ $(field setup.checkResult text) == '"Checked at '*'no grok command found.'* ]] ||
  fail "Check again says $(field setup.checkResult text)"
shot 13-setup-manual
a11y_check "the do-it-myself lane"
click setup.manual.back
wait_for shown setup.aiAgent
sleep 0.3
click setup.aiAgent
wait_for shown setup.agent.copy
sleep 0.3
click setup.agent.copy
for _ in $(seq 50); do shows_text "Copied" && break; sleep 0.1; done
shows_text "Copied" || fail "Copy agent prompt does not say Copied"
[[ $(xclip -selection clipboard -o 2>/dev/null | wc -l) == 16 ]] || fail "the clipboard lacks the 17-line prompt"
shot 14-setup-agent
a11y_check "the agent lane"
click setup.agent.back
wait_for shown setup.setUpForMe

step="set-up without grok: the X API lane offers the key card, and Continue waits for a verified key"
click setup.xApi
wait_for shown setup.xApi.continue
wait_for shown settings.xApi.token
sleep 0.3
[[ $(field setup.xApi.continue enabled) == false ]] || fail "Continue is enabled with no verified key"
"$query" "$dump" has settings.xApi.howTo && fail "the lane links to a guide it cannot show"
shows_text "Continue with the X API" || fail "no Continue with the X API"
shot 14b-setup-x-api
a11y_check "the X API lane"
click setup.xApi.back
wait_for shown setup.setUpForMe

step="a signed-in grok appears and the gate gives way to onboarding by itself"
cp "$fakes/fake-grok" "$HOME/.local/bin/grok"
appeared=$SECONDS
wait_for shown onboarding.handle
(( SECONDS - appeared <= 10 )) || fail "onboarding came after $((SECONDS - appeared)) s"
shot 15-onboarding-handle
stop_app

step="a grok that is not signed in: the sign-in screen, until the user signs in"
setup_fresh_home setup-sign-in
cp "$fakes/fake-grok" "$HOME/.local/bin/grok"
echo '{"signedIn": false}' >"$work/setup-sign-in/grok-scenario.json"
export FAKE_GROK_SCENARIO=$work/setup-sign-in/grok-scenario.json
export FAKE_GROK_STATE=$work/setup-sign-in/grok-state.json
start_app
wait_for shown setup.authRequired.checkAgain
sleep 0.5
# The two-line title reads as two lines.
for text in "Grok Build is installed," "but it is not signed in yet" \
  "Run grok, finish browser sign-in with your X/Grok account, then check again." \
  "grok" "OR" "grok login" "Open sign-in" "Check again"; do
  shows_text "$text" || fail "the sign-in screen lacks \"$text\""
done
"$query" "$dump" has setup.authRequired.error && fail "an error banner with no error"
shot 18-setup-sign-in
a11y_check "the sign-in screen"
# The user signs in in a terminal of their own.
"$HOME/.local/bin/grok" login >/dev/null 2>&1 </dev/null
signed_in=$SECONDS
wait_for shown onboarding.handle
(( SECONDS - signed_in <= 10 )) || fail "onboarding came after $((SECONDS - signed_in)) s"
stop_app
unset FAKE_GROK_SCENARIO FAKE_GROK_STATE

step="the simulated installer: consent, install, and the failure screen"
setup_fresh_home setup-install
export QUARRY_SETUP_SIM=probe_failed
start_app
wait_for shown setup.setUpForMe
click_until setup.setUpForMe setup.consent.install
sleep 0.3
# "Cancel" goes back to the chooser; closing the sheet by its scrim leaves the guided lane,
# whose "Install Grok Build" asks again.
click setup.consent.cancel
wait_for shown setup.setUpForMe
click setup.setUpForMe
wait_for shown setup.consent.install
sleep 0.3
xdotool mousemove --window "$(window_id)" 20 700 click 1
wait_for gone setup.consent.install
wait_for shown setup.guided.install
sleep 0.3
click setup.guided.install
wait_for shown setup.consent.install
sleep 0.3
[[ $(field setup.consent.command text) == '"curl -fsSL https://x.ai/cli/install.sh | bash"' ]] ||
  fail "the sheet shows another command: $(field setup.consent.command text)"
shows_text "Quarry will run xAI's official installer on this computer:" || fail "no consent lead"
shot 16-setup-consent
a11y_check "the install consent sheet"
click setup.consent.install
wait_for shown setup.guided.failed
sleep 0.3
[[ $(field setup.guided.error.code text) == '"GROK_RUN_FAILED"' ]] || fail "another code"
[[ $(field setup.guided.error.message text) == '"Simulated install completed but grok --version failed."' ]] ||
  fail "another message: $(field setup.guided.error.message text)"
shows_text "Install didn't finish" || fail "no failure title"
for name in setup.guided.retry setup.guided.doItMyself setup.guided.aiAgent; do
  wait_for shown "$name"
done
shot 17-setup-install-failed
a11y_check "the failed install"
stop_app
unset QUARRY_SETUP_SIM QUARRY_SKIP_TERMS

HOME=${setup_saved_env[0]} XDG_CONFIG_HOME=${setup_saved_env[1]}
QUARRY_HOME=${setup_saved_env[2]} PATH=${setup_saved_env[3]}
export HOME XDG_CONFIG_HOME QUARRY_HOME PATH
