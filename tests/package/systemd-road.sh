#!/usr/bin/env bash
# The installed package on a booted Debian 12 desktop: a root made with debootstrap is booted
# with `systemd-nspawn -b` (systemd as PID 1, logind, a lingering user and their user manager,
# the session bus of dbus-user-session), the package installed with apt, and, as that user, on
# Xvfb with dunst as the notification server: `quarryctl monitor launchd install` enables the
# timer, the timer's pass runs a due monitor over the fake Grok CLI and the loopback judge, the
# lead's mail reaches a loopback mail server, its notice shows in dunst, the notice's action
# (invoked with dunstctl) starts the app over D-Bus and the app opens that lead. Then the package
# is purged and the runner's next start is skipped quietly, since its program is gone.
#
# The root is made once and kept (QUARRY_DEBOOTSTRAP_CACHE, by default /var/cache/quarry-tests);
# each run boots a throw-away layer over it, in a mount namespace of its own, and removes
# everything it made. With no root rights, no debootstrap or systemd-nspawn, or no Debian mirror,
# the test says so and skips (exit 0), unless QUARRY_REQUIRE_SYSTEMD_ROAD=1.
#
# usage: tests/package/systemd-road.sh [quarry_<version>_<arch>.deb] [test build folder]
#   defaults: the one package in build/release, and build/debug (for the fakes)
set -euo pipefail
[[ -z ${QUARRY_ROAD_TRACE:-} ]] || set -x

started=${QUARRY_ROAD_STARTED:-$(date +%s)}
fail() { echo "systemd-road: FAIL: $*" >&2; exit 1; }
stage() { echo "systemd-road: $* ($(($(date +%s) - started))s)" >&2; }
skip() {
    [[ ${QUARRY_REQUIRE_SYSTEMD_ROAD:-0} == 1 ]] && fail "$*"
    echo "systemd-road: skipped: $*" >&2
    exit 0
}

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
deb=${1:-}
if [[ -z $deb ]]; then
    shopt -s nullglob
    found=("$repo"/build/release/quarry_*.deb)
    shopt -u nullglob
    [[ ${#found[@]} -eq 1 ]] || fail "expected one quarry_*.deb in build/release (run make package)"
    deb=${found[0]}
fi
[[ -f $deb ]] || fail "no package at $deb"
deb=$(realpath "$deb")
build=$(realpath "${2:-$repo/build/debug}")
fakes=$build/tests/fakes
for needed in "$fakes/fake-grok" "$fakes/fake-services" "$fakes/fake-smtp-server"; do
    [[ -x $needed ]] || fail "missing $needed (build the tests first)"
done
[[ -d $repo/tests/fakes/acp-peer/node_modules ]] || fail "the ACP peer's modules are missing (scripts/install-deps --test)"
node=$(realpath "$(command -v node)") || fail "node is not installed (scripts/install-deps --test)"

[[ $(id -u) == 0 ]] || skip "debootstrap, mounts and systemd-nspawn need root"
command -v debootstrap >/dev/null || skip "debootstrap is not installed (scripts/install-deps --test)"
command -v systemd-nspawn >/dev/null || skip "systemd-nspawn is not installed (scripts/install-deps --test)"

# Everything below runs in a mount namespace of its own, which takes its mounts with it.
if [[ -z ${QUARRY_ROAD_NAMESPACE:-} ]]; then
    QUARRY_ROAD_NAMESPACE=1 QUARRY_ROAD_STARTED=$started \
        exec unshare --mount --propagation private bash "$0" "$deb" "$build"
fi

cache=${QUARRY_DEBOOTSTRAP_CACHE:-/var/cache/quarry-tests}
mirror=${QUARRY_DEBIAN_MIRROR:-http://deb.debian.org/debian}
security=${QUARRY_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}
base=$cache/bookworm-desktop
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
mkdir -p "$cache/archives/partial"

# The kept root: systemd, the session bus, Xvfb and dunst; made when missing, its package lists
# refreshed when a day old. One run at a time changes it. What debootstrap downloads is checked
# against Debian's archive keys.
exec 9>"$cache/lock"
flock -w 1800 9 || fail "another run held $cache/lock for 30 minutes"
in_base() { chroot "$base" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"; }
with_archives() {
    cp /etc/resolv.conf "$base/etc/resolv.conf"
    mount --bind "$cache/archives" "$base/var/cache/apt/archives"
    local status=0
    "$@" || status=$?
    umount "$base/var/cache/apt/archives"
    return $status
}
if [[ ! -f $base/.made ]]; then
    rm -rf "$base" "$base.new"
    [[ -f $keyring ]] || skip "no Debian archive keys to check the download with ($keyring)"
    if ! debootstrap --variant=minbase --keyring="$keyring" \
        --include=systemd,systemd-sysv,dbus,dbus-user-session,libpam-systemd \
        bookworm "$base.new" "$mirror" >"$cache/debootstrap-desktop.log" 2>&1; then
        rm -rf "$base.new"
        skip "debootstrap could not make a Debian 12 root from $mirror: $(tail -1 "$cache/debootstrap-desktop.log")"
    fi
    cat >"$base.new/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
EOF
    echo force-unsafe-io >"$base.new/etc/dpkg/dpkg.cfg.d/quarry-test-unsafe-io"
    mv "$base.new" "$base"
    # The desktop the user sits at: a display, a notification server, and xwd for screenshots.
    with_archives in_base apt-get -q update >"$cache/update-desktop.log" 2>&1 ||
        skip "the Debian mirror could not be read: $(tail -1 "$cache/update-desktop.log")"
    with_archives in_base apt-get -q -y -o Dpkg::Use-Pty=0 install --no-install-recommends \
        xvfb xauth x11-apps dunst >>"$cache/update-desktop.log" 2>&1 ||
        fail "the desktop packages did not install: $(tail -3 "$cache/update-desktop.log")"
    in_base useradd --create-home --shell /bin/bash --uid 1000 tester
    # The user lingers: their manager starts at boot, as after a log-in.
    mkdir -p "$base/var/lib/systemd/linger"
    touch "$base/var/lib/systemd/linger/tester"
    # Nothing asks for a console log-in or the network's own set-up in this root.
    in_base systemctl mask console-getty.service systemd-networkd.service \
        systemd-resolved.service >/dev/null 2>&1 || true
    touch "$base/.made"
elif [[ -n $(find "$base/.made" -mmin +1440) ]]; then
    with_archives in_base apt-get -q update >"$cache/update-desktop.log" 2>&1 ||
        skip "the Debian mirror could not be read: $(tail -1 "$cache/update-desktop.log")"
    touch "$base/.made"
fi
flock -u 9
stage "the Debian 12 desktop root is ready"

work=$(mktemp -d /var/tmp/quarry-systemd-road.XXXXXX)
root=$work/root
nspawn_pid=""
leader=""
services_pid=""
smtp_pid=""
stop_pid() { # pid
    [[ -n $1 ]] || return 0
    kill "$1" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
cleanup() {
    local status=$?
    if ((status != 0)) && [[ -d $work ]]; then
        echo "--- the pass's log" >&2
        tail -n 20 "$root/home/tester/.local/share/Quarry/Logs/quarry.log" >&2 2>/dev/null || true
        echo "--- the container's boot" >&2
        tail -n 20 "$work/boot.log" >&2 2>/dev/null || true
        # QUARRY_ROAD_KEEP names a folder that gets the user's logs and the road's files.
        if [[ -n ${QUARRY_ROAD_KEEP:-} ]]; then
            mkdir -p "$QUARRY_ROAD_KEEP"
            cp -r "$root/home/tester/.local/share/Quarry/Logs" "$root/home/tester/road" \
                "$work/smtp" "$work/boot.log" "$QUARRY_ROAD_KEEP/" 2>/dev/null || true
            [[ -z $leader ]] || inside journalctl --no-pager -b >"$QUARRY_ROAD_KEEP/journal.txt" 2>&1 || true
        fi
    fi
    # SIGTERM asks the container's systemd to shut down; it is killed after 30 s.
    if [[ -n $nspawn_pid ]]; then
        kill -TERM "$nspawn_pid" 2>/dev/null || true
        for _ in $(seq 300); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$nspawn_pid" 2>/dev/null || true
        wait "$nspawn_pid" 2>/dev/null || true
    fi
    stop_pid "$services_pid"
    stop_pid "$smtp_pid"
    umount -R "$root" 2>/dev/null || true
    rm -rf "$work"
    exit $status
}
trap cleanup EXIT

# The throw-away layer, with the package, the fake Grok CLI (a program with no library but the C
# library's), node and the scripted ACP agent it runs, in /opt/quarry-road.
mkdir -p "$work/upper" "$work/overlay-work" "$root"
mount -t overlay overlay -o "lowerdir=$base,upperdir=$work/upper,workdir=$work/overlay-work" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
opt=$root/opt/quarry-road
mkdir -p "$opt/bin"
cp "$deb" "$opt/"
cp "$fakes/fake-grok" "$opt/fake-grok"
# A node of the C library's and C++ runtime's libraries alone is copied; any other comes from the
# root's own packages.
if ldd "$node" | awk '{print $1}' | grep -qvE '^(linux-vdso|libdl|libstdc\+\+|libm|libgcc_s|libpthread|libc|/lib64/ld-linux-x86-64)\.so'; then
    node=""
else
    cp "$node" "$opt/bin/node"
fi
cp -r "$repo/tests/fakes/acp-peer" "$opt/acp-peer"

# The hosted stand-ins on the host's loopback, which the container shares: the judge, and the
# mail server with its own certificate authority.
"$fakes/fake-services" "$work/services.txt" "$work/services-summary.json" >"$work/services.log" 2>&1 &
services_pid=$!
"$fakes/fake-smtp-server" "$work/smtp" >"$work/smtp.log" 2>&1 &
smtp_pid=$!
for _ in $(seq 100); do [[ -s $work/services.txt && -s $work/smtp/server.txt ]] && break; sleep 0.1; done
[[ -s $work/services.txt && -s $work/smtp/server.txt ]] || fail "the loopback stand-ins did not start"
judge=$(awk '$1 == "judge" { print $2 }' "$work/services.txt")
smtp_port=$(awk '$1 == "port" { print $2 }' "$work/smtp/server.txt")
cp "$(awk '$1 == "ca" { print $2 }' "$work/smtp/server.txt")" "$opt/mail-ca.pem"
chmod 644 "$opt/mail-ca.pem"

# Boot: systemd as PID 1 of the container, with no registration on a host manager.
systemd-nspawn --quiet --register=no --keep-unit -D "$root" -M "quarry-road-$$" -b \
    --console=pipe >"$work/boot.log" 2>&1 </dev/null &
nspawn_pid=$!
leader=""
for _ in $(seq 300); do
    # The container's PID 1, once nspawn's own intermediate child has handed over to it.
    leader=$( (ps -o pid=,comm= --ppid "$nspawn_pid" 2>/dev/null || true) | awk '$2 == "systemd" { print $1; exit }')
    [[ -n $leader ]] && break
    sleep 0.1
done
# A machine that cannot boot a container (no cgroups for it, say) is not the package's fault.
[[ -n $leader ]] || skip "systemd-nspawn could not boot the root here: $(tail -3 "$work/boot.log")"
inside() { nsenter --target "$leader" --mount --uts --ipc --net --pid -- \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
user_env=(HOME=/home/tester USER=tester LOGNAME=tester SHELL=/bin/bash LANG=C.UTF-8
    PATH=/home/tester/.local/bin:/usr/local/bin:/usr/bin:/bin XDG_RUNTIME_DIR=/run/user/1000
    DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus DISPLAY=:5)
as_user() { nsenter --target "$leader" --mount --uts --ipc --net --pid --setuid 1000 \
    --setgid 1000 -- env -i "${user_env[@]}" sh -c 'cd /home/tester && exec "$@"' sh "$@"; }
booted=""
for _ in $(seq 600); do
    state=$(inside systemctl is-system-running 2>/dev/null || true)
    [[ $state == running || $state == degraded ]] && { booted=$state; break; }
    sleep 0.1
done
[[ -n $booted ]] || skip "the container's systemd did not finish booting here (state: ${state:-none})"
for _ in $(seq 300); do
    inside systemctl is-active --quiet user@1000.service && inside test -S /run/user/1000/bus && break
    sleep 0.1
done
inside systemctl is-active --quiet user@1000.service || fail "the lingering user's manager did not start"
inside test -S /run/user/1000/bus || fail "the user's session bus socket is missing"
stage "booted with systemd ($booted), the user's manager and session bus are up"

inside apt-get -q -y -o Dpkg::Use-Pty=0 install "/opt/quarry-road/$(basename "$deb")" \
    >"$work/apt.log" 2>&1 || fail "apt-get install: $(tail -5 "$work/apt.log")"
[[ -x $root/usr/bin/quarryctl && -x $root/usr/bin/Quarry ]] || fail "the package's programs are missing"
if inside dpkg-query -W -f '${Status}' libglib2.0-bin 2>/dev/null | grep -q 'ok installed'; then
    echo "systemd-road: note: libglib2.0-bin came with the package" >&2
fi
# The libraries the fake Grok CLI was linked with, from the root's own packages (the host is
# Debian 12 too), and Debian's node when the host's cannot be copied.
fake_packages=()
while read -r library; do
    owner=$(dpkg -S "$library" 2>/dev/null || dpkg -S "$(realpath "$library")" 2>/dev/null ||
        dpkg -S "${library#/usr}" 2>/dev/null || true)
    [[ -n $owner ]] || fail "no package holds $library, which the fake Grok CLI needs"
    fake_packages+=("${owner%%:*}")
done < <(ldd "$fakes/fake-grok" | awk '$3 ~ /^\// { print $3 }')
[[ -n $node ]] || fake_packages+=(nodejs)
inside apt-get -q -y -o Dpkg::Use-Pty=0 install --no-install-recommends \
    $(printf '%s\n' "${fake_packages[@]}" | sort -u) >>"$work/apt.log" 2>&1 ||
    fail "apt-get install of the fakes' libraries: $(tail -5 "$work/apt.log")"
stage "installed $(basename "$deb") with apt"

# The user's desktop: a display, dunst on the session bus, and the fake Grok CLI where the product
# looks for it. The app and the runner are started by the user's manager and the session bus, so
# what they need of the test is in the manager's environment.
as_user mkdir -p /home/tester/.local/bin /home/tester/road
cat >"$root/home/tester/.local/bin/grok" <<'EOF'
#!/bin/sh
PATH=/opt/quarry-road/bin:$PATH FAKE_GROK_ACP_PEER=/opt/quarry-road/acp-peer/peer.mjs \
    FAKE_GROK_LOG=/home/tester/road/fake-grok.jsonl FAKE_GROK_STATE=/home/tester/road/fake-grok-state.json \
    ACP_PEER_SCENARIO=turn ACP_PEER_SETTINGS=/home/tester/road/peer.json \
    exec /opt/quarry-road/fake-grok "$@"
EOF
chmod 755 "$root/home/tester/.local/bin/grok"
chown -R 1000:1000 "$root/home/tester"
out=$(as_user grok --version 2>&1) || fail "the fake Grok CLI does not start in the root: $out"
as_user sh -c 'Xvfb :5 -screen 0 1366x768x24 -nolisten tcp >/home/tester/road/xvfb.log 2>&1 &'
for _ in $(seq 100); do inside test -S /tmp/.X11-unix/X5 && break; sleep 0.1; done
inside test -S /tmp/.X11-unix/X5 || fail "Xvfb did not start: $(cat "$root/home/tester/road/xvfb.log")"
as_user sh -c 'dunst >/home/tester/road/dunst.log 2>&1 &'
for _ in $(seq 100); do as_user dunstctl is-paused >/dev/null 2>&1 && break; sleep 0.1; done
as_user dunstctl is-paused >/dev/null 2>&1 || fail "dunst did not start: $(cat "$root/home/tester/road/dunst.log")"
dump=/home/tester/road/dump.json
desktop_env=(DISPLAY=:5 QUARRY_UI_DUMP=$dump QUARRY_SMTP_CA_FILE=/opt/quarry-road/mail-ca.pem
    QT_QUICK_BACKEND=software)
as_user env "${desktop_env[@]}" dbus-update-activation-environment --systemd DISPLAY \
    QUARRY_UI_DUMP QUARRY_SMTP_CA_FILE QT_QUICK_BACKEND ||
    fail "the session bus did not take the desktop's environment"
stage "Xvfb and dunst run on the user's session bus"

# A monitor due now, its search scripted, the mail server saved, then the runner installed.
fit=$(( (($(date +%s%3N) - 60000 - 1288834974657)) << 22 ))
python3 - "$root/home/tester/road/peer.json" "$fit" <<'PY'
import json, sys
answer = json.dumps({"posts": [{"handle": "@road_founder", "text": "Founders looking for a designer this week",
                                "url": "https://x.com/road_founder/status/" + sys.argv[2], "likes": "3"}],
                     "sampled": 1})
voice = json.dumps({"voice": "Short, dry and specific.", "offer": "Hand-made widgets",
                    "styleAnchors": ["Ship it."]})
json.dump({"ACP_PEER_ANSWER_RULES": json.dumps([{"contains": "STRICT harvest executor", "answer": answer},
                                                {"contains": "You distill how this person adds value", "answer": voice}])},
          open(sys.argv[1], "w"))
PY
chown 1000:1000 "$root/home/tester/road/peer.json"
# The user allowed notices when the app asked (the answer it keeps in the user's defaults).
mkdir -p "$root/home/tester/.config/Quarry"
echo '{"quarry.notifications.authorization": "authorized"}' >"$root/home/tester/.config/Quarry/defaults.json"
chown -R 1000:1000 "$root/home/tester/.config"
out=$(as_user quarryctl monitor create --name "Road" --find "founders looking for a designer" \
    --email-delivery instant --json 2>&1) ||
    fail "monitor create: $out"
monitor=$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])["monitor"]["id"])' "$out")
out=$(as_user env QUARRY_SMTP_PASSWORD=s3cret-mail-pass quarryctl email smtp set --host 127.0.0.1 \
    --port "$smtp_port" --security starttls --username mailer --from road@example.org \
    --to me@example.org 2>&1) || fail "email smtp set: $out"
store=$root/home/tester/.local/share/Quarry/Monitors/monitor-store.sqlite
python3 - "$store" "$monitor" <<'PY' || fail "the monitor could not be made due"
import datetime, json, sqlite3, sys
db = sqlite3.connect(sys.argv[1], timeout=30)
row = db.execute("SELECT body FROM monitors WHERE key = ?", (sys.argv[2],)).fetchone()
monitor = json.loads(row[0])
monitor["createdAt"] = (datetime.datetime.now(datetime.timezone.utc)
                        - datetime.timedelta(days=2)).strftime("%Y-%m-%dT%H:%M:%SZ")
monitor["schedule"] = {"kind": "daily", "timezoneIdentifier": "UTC", "hour": 0, "minute": 0,
                       "adaptive": False}
with db:
    db.execute("UPDATE monitors SET body = ? WHERE key = ?",
               (json.dumps(monitor, indent=2, sort_keys=True), sys.argv[2]))
PY
out=$(as_user env QUARRY_JUDGE_ENDPOINT="$judge" QUARRY_JUDGE_TOKEN=road-judge-token \
    quarryctl monitor launchd install 2>&1) || fail "launchd install: $out"
as_user systemctl --user is-active --quiet com.quarry.monitor-runner.timer ||
    fail "the timer is not active after install: $out"
stage "the runner is installed and its timer active"

# The timer's first elapse (OnActiveSec, within its randomised delay) runs the pass.
service=com.quarry.monitor-runner.service
for _ in $(seq 1500); do
    [[ $(as_user systemctl --user show -P ExecMainExitTimestampMonotonic "$service") != 0 ]] && break
    sleep 0.1
done
result=$(as_user systemctl --user show -P Result "$service")
[[ $(as_user systemctl --user show -P ExecMainExitTimestampMonotonic "$service") != 0 ]] ||
    fail "the timer did not start the runner within 150 s"
[[ $result == success ]] || fail "the timer's pass ended with $result: $(tail -5 "$root/home/tester/.local/share/Quarry/Logs/com.quarry.monitor-runner.err.log")"
grep -q "fire-due done: fired=1" "$root/home/tester/.local/share/Quarry/Logs/quarry.log" ||
    fail "the pass fired no monitor"
stage "the timer fired one pass"

for _ in $(seq 100); do [[ -s $work/smtp/message-1.eml ]] && break; sleep 0.1; done
[[ -s $work/smtp/message-1.eml ]] || fail "no mail reached the mail server"
grep -q "road_founder" "$work/smtp/message-1.eml" || fail "the mail is not the lead's"
stage "the lead's mail was received"

for _ in $(seq 100); do [[ $(as_user dunstctl count displayed) -ge 1 ]] && break; sleep 0.1; done
[[ $(as_user dunstctl count displayed) -ge 1 ]] || fail "dunst shows no notice: $(as_user dunstctl history)"
shots=${QUARRY_ROAD_SHOTS:-$work/shots}
mkdir -p "$shots"
shot() { # name
    as_user xwd -root -silent -display :5 >"$work/$1.xwd" || return 0
    convert "xwd:$work/$1.xwd" "$shots/$1.png" 2>/dev/null || true
}
grep -q "fire-due done: fired=1 notified=1" "$root/home/tester/.local/share/Quarry/Logs/quarry.log" ||
    fail "the pass does not count its notice as delivered"
shot notice
stage "the notice is shown in dunst"

# The notice's action: dunst invokes it, the relay on the session bus starts the app, which opens
# the lead once its first-run screens are through (the terms, then onboarding, skipped).
query=$repo/tests/e2e/dump-query.py
as_user dunstctl action 0 || fail "dunstctl action failed"
for _ in $(seq 600); do [[ -s $root$dump ]] && break; sleep 0.1; done
[[ -s $root$dump ]] || fail "the app did not start from the notice's action"
# Xvfb's abstract socket is reached from the host, whose network the container shares.
click() { # objectName
    local at
    at=$("$query" "$root$dump" center "$1") || fail "no $1 to click"
    local window
    window=$(DISPLAY=:5 xdotool search --onlyvisible --name '^Quarry$' | head -n 1)
    # shellcheck disable=SC2086
    DISPLAY=:5 xdotool mousemove --window "$window" $at click 1
}
"$query" "$root$dump" wait shown termsConsent.accept 30 || fail "the app did not show its terms"
shot first-run-terms
click termsConsent.agree
for _ in $(seq 50); do [[ $("$query" "$root$dump" field termsConsent.accept enabled) == true ]] && break; sleep 0.1; done
click termsConsent.accept
"$query" "$root$dump" wait gone termsConsent.accept 20 || fail "the terms stayed after Accept"
"$query" "$root$dump" wait shown onboarding.handle 20 || fail "the app did not show onboarding"
click onboarding.handle
window=$(DISPLAY=:5 xdotool search --onlyvisible --name '^Quarry$' | head -n 1)
DISPLAY=:5 xdotool type --window "$window" --delay 20 "@roaduser"
DISPLAY=:5 xdotool key --window "$window" Return
"$query" "$root$dump" wait shown onboarding.enter 60 || fail "onboarding did not learn the voice"
click onboarding.enter
"$query" "$root$dump" wait gone onboarding.enter 20 || fail "onboarding did not end"
"$query" "$root$dump" wait shown "inbox.row.$fit" 30 || "$query" "$root$dump" wait shown "monitors.row.$fit" 5 ||
    fail "the app did not open the lead: $("$query" "$root$dump" texts | head -20 | tr '\n' '|')"
shot opened-lead
stage "the notice's action opened the lead in the app"

# Purged, the user's units stay; their next start is skipped, not a failure.
inside apt-get -q -y -o Dpkg::Use-Pty=0 purge quarry >>"$work/apt.log" 2>&1 ||
    fail "apt-get purge: $(tail -5 "$work/apt.log")"
[[ ! -e $root/usr/bin/quarryctl ]] || fail "purge left quarryctl"
as_user systemctl --user start "$service" || true
[[ $(as_user systemctl --user show -P ConditionResult "$service") == no ]] ||
    fail "the runner's start was not skipped after purge"
state=$(as_user systemctl --user is-failed "$service" || true)
[[ $state != failed ]] || fail "the runner failed after purge"
stage "after purge the runner's start is skipped quietly"
echo "systemd-road: the timer fired, the mail was received, the notice shown, its action opened" \
    "the lead, and after purge the runner stays quiet" >&2
