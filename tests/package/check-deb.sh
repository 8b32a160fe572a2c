#!/usr/bin/env bash
# Reads the Debian package `make package` built and starts what it installs: its files under
# /usr, its dependencies, Debian's own checks (lintian, hardening-check, appstreamcli,
# desktop-file-validate), both manual pages; then, extracted into a temporary root, the installed
# quarryctl (--version, completion), the installed app's windowless pass, one version number
# everywhere, and the app started as /usr/bin/Quarry (the package laid over /usr in a mount
# namespace of its own) with a fresh home: it writes nothing into ~/.local and offers no update.
#
# usage: tests/package/check-deb.sh [path/to/quarry_<version>_<arch>.deb]
#   default: the one package in build/release
set -euo pipefail

fail() { echo "check-deb: $*" >&2; exit 1; }

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
deb=${1:-}
if [[ -z $deb ]]; then
    shopt -s nullglob
    found=("$repo"/build/release/quarry_*.deb)
    [[ ${#found[@]} -eq 1 ]] || fail "expected one quarry_*.deb in build/release (run make package)"
    deb=${found[0]}
fi
[[ -f $deb ]] || fail "no package at $deb"

version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[[ $(basename "$deb") == "quarry_${version}_${arch}.deb" ]] || fail "named $(basename "$deb")"
[[ $(dpkg-deb -f "$deb" Package) == quarry ]] || fail "package name"

# Every file the product installs, under /usr.
listing=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
for file in /usr/bin/Quarry /usr/bin/quarryctl /usr/lib/quarry/modules/libquarry-zones.so \
    /usr/share/applications/com.quarry.Quarry.desktop \
    /usr/share/metainfo/com.quarry.Quarry.metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/quarry.svg \
    /usr/share/quarry/terms.md /usr/share/bash-completion/completions/quarryctl \
    /usr/share/zsh/vendor-completions/_quarryctl /usr/share/fish/vendor_completions.d/quarryctl.fish \
    /usr/share/man/man1/quarryctl.1.gz /usr/share/man/man1/Quarry.1.gz \
    /usr/share/doc/quarry/copyright /usr/share/doc/quarry/changelog.gz; do
    grep -qx "$file" <<<"$listing" || fail "missing $file"
done
if grep -v '^/usr\(/\|$\)' <<<"$listing" | grep -qv '^/$'; then
    fail "files outside /usr: $(grep -v '^/usr' <<<"$listing" | grep -v '^/$' | head -3)"
fi

# Dependencies: the shared libraries' packages (from dpkg-shlibdeps) and the run-time modules.
depends=$(dpkg-deb -f "$deb" Depends)
for package in libc6 libcurl4 libssl3 libqt6core6 libqt6quick6 qml6-module-qtquick-controls \
    qml6-module-qtquick-layouts qml6-module-qtquick-window qt6-qpa-plugins fonts-inter \
    fonts-dejavu-core fonts-material-design-icons-iconfont ca-certificates; do
    grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
done
# No view imports Quick Dialogs.
grep -q qml6-module-qtquick-dialogs <<<"$depends" && fail "Depends names an unused module"
[[ $(dpkg-deb -f "$deb" Recommends) == xdg-utils ]] ||
    fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"
[[ -z $(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'postinst|postrm|preinst|prerm') ]] ||
    fail "the package has maintainer scripts"

# Debian's own checks: no lintian error or warning at its default level.
tags=$(lintian --no-cfg --suppress-tags-from-file /dev/null "$deb" 2>&1 | grep -E '^[EW]: ' || true)
[[ -z $tags ]] || fail "lintian: $tags"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

head -1 "$root/usr/share/doc/quarry/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable format"
zcat "$root/usr/share/doc/quarry/changelog.gz" | head -1 | grep -q "^quarry ($version) " ||
    fail "the changelog's first entry is not $version"

entry=$root/usr/share/applications/com.quarry.Quarry.desktop
grep -qx 'Exec=/usr/bin/Quarry' "$entry" || fail "desktop entry: $(grep Exec "$entry")"
grep -qx 'Icon=quarry' "$entry" || fail "desktop entry has no icon"
grep -qx 'Type=Application' "$entry" || fail "desktop entry type"
grep -qx 'StartupNotify=true' "$entry" || fail "desktop entry without StartupNotify"
grep -q '^Keywords=.' "$entry" || fail "desktop entry without Keywords"
out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
[[ -z $out ]] || fail "desktop-file-validate: $out"
metainfo=$root/usr/share/metainfo/com.quarry.Quarry.metainfo.xml
out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
# With the network too (it fetches every URL it names), and no address on a placeholder domain.
out=$(appstreamcli validate "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
if grep -Eq '[a-z0-9-]+\.(invalid|example|test|localhost)\b|example\.(com|org|net)' "$metainfo"; then
    fail "the metainfo names a placeholder address"
fi
grep -q '<launchable type="desktop-id">com.quarry.Quarry.desktop</launchable>' "$metainfo" ||
    fail "the metainfo does not launch the desktop entry"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo lacks release $version"

# Every shipped program carries Debian's hardening (Debian 12's set: control-flow protection is
# not among its flags, and objects it links without it leave the program unmarked).
for program in "$root/usr/bin/Quarry" "$root/usr/bin/quarryctl"; do
    out=$(hardening-check --nocfprotection "$program") || fail "hardening-check: $out"
done

# The programs find their zone module through their RUNPATH, the module folder beside their bin
# folder, and name no other search path; the module names none and carries its SONAME.
for program in "$root/usr/bin/Quarry" "$root/usr/bin/quarryctl"; do
    dynamic=$(readelf -d "$program")
    grep -q 'Library runpath: \[\$ORIGIN/../lib/quarry/modules\]$' <<<"$dynamic" ||
        fail "$(basename "$program") RUNPATH: $(grep -E 'R(UN)?PATH' <<<"$dynamic")"
    if grep -q '(RPATH)' <<<"$dynamic"; then fail "$(basename "$program") has an RPATH"; fi
done
dynamic=$(readelf -d "$root/usr/lib/quarry/modules/libquarry-zones.so")
grep -q 'Library soname: \[libquarry-zones.so\]' <<<"$dynamic" || fail "the zone module's SONAME"
if grep -qE '\((RUN)?PATH\)' <<<"$dynamic"; then fail "the zone module has a search path"; fi

# Both manual pages: dated, with the program's version, absolute FILES, every setting variable.
for page in quarryctl Quarry; do
    text=$(zcat "$root/usr/share/man/man1/$page.1.gz")
    upper=${page^^}
    grep -qE "^\.TH $upper 1 \"[0-9]{4}-[0-9]{2}-[0-9]{2}\" \"[A-Za-z]+ $version\"" <<<"$text" ||
        fail "$page(1) heading: $(head -1 <<<"$text")"
    files=$(sed -n '/^\.SH FILES/,/^\.SH/p' <<<"$text" | grep -A1 '^\.T[PQ]' | grep '^\.I ' || true)
    [[ -n $files ]] || fail "$page(1) has no FILES"
    if grep -v '^\.I [/~]' <<<"$files" | grep -q .; then
        fail "$page(1) names a relative file: $(grep -v '^\.I [/~]' <<<"$files" | head -1)"
    fi
    grep -q 'QUARRY_SMTP_CA_FILE' <<<"$text" || fail "$page(1) lacks QUARRY_SMTP_CA_FILE"
    out=$(groff -man -Tutf8 -ww -z <<<"$text" 2>&1) || fail "groff on $page(1): $out"
    [[ -z $out ]] || fail "groff on $page(1): $out"
done

home=$root/home
mkdir -p "$home/home"
run() { env -i PATH=/usr/bin:/bin HOME="$home/home" QUARRY_HOME="$home/support" "$@"; }

# One version: the package's, quarryctl's, the contract's binary version and the app's (which
# its About shows), the app answering without a display.
out=$(run "$root/usr/bin/quarryctl" --version) || fail "quarryctl --version failed"
[[ $out == "quarryctl $version (build "* ]] || fail "quarryctl --version said: $out"
out=$(run "$root/usr/bin/quarryctl" backend hello --json) || fail "quarryctl backend hello failed"
grep -qE "\"binaryVersion\": ?\"$version\"" <<<"$out" || fail "backend hello said: ${out:0:200}"
out=$(run "$root/usr/bin/Quarry" --version) || fail "Quarry --version failed without a display"
[[ $out == "Quarry $version (build "* ]] || fail "Quarry --version said: $out"
out=$(run "$root/usr/bin/Quarry" --help) || fail "Quarry --help failed without a display"
[[ $out == "Usage: Quarry "* ]] || fail "Quarry --help said: $out"
run "$root/usr/bin/quarryctl" completion bash | cmp -s - "$root/usr/share/bash-completion/completions/quarryctl" ||
    fail "the installed bash completion is not the program's"

# The windowless pass, with no display: it finds its zone module beside its bin folder, through
# its RUNPATH.
run "$root/usr/bin/Quarry" --fire-due || fail "Quarry --fire-due failed"
if grep -rqs "libquarry-zones" "$home/support/Logs" 2>/dev/null; then
    grep -rs "libquarry-zones" "$home/support/Logs" | head -3 >&2
    fail "the zone module was not found"
fi
out=$(run "$root/usr/bin/quarryctl" run schedule search --at 08:00 2>&1) ||
    fail "quarryctl could not use its zone module: $out"
# The app as the package installs it, /usr/bin/Quarry, from the package laid over /usr in a
# mount namespace of its own: with a fresh home it writes nothing into ~/.local, and the quarryctl
# an older build copied into a home is replaced by a link to the packaged one; its updater is off
# and the window offers no update (read from its UI dump).
start_packaged_app() { # home, then the log line to wait for besides the updater's
    local home=$1 wait_for=$2
    env -i PATH=/usr/bin:/bin HOME="$home/home" QUARRY_HOME="$home/support" \
        QT_QPA_PLATFORM=offscreen QUARRY_UI_DUMP="$home/dump.json" QUARRY_SKIP_TERMS=1 \
        unshare --mount --propagation private sh -c '
            mount -t overlay overlay -o lowerdir="$1/usr:/usr" /usr || exit 3
            /usr/bin/Quarry & app=$!
            for _ in $(seq 600); do
                grep -qs "updated by your package manager" "$2/support/Logs/quarry.log" &&
                    grep -qs "$3" "$2/support/Logs/quarry.log" && [ -s "$2/dump.json" ] && break
                sleep 0.1
            done
            sleep 1
            kill $app; wait $app || true' sh "$root" "$home" "$wait_for" ||
        fail "the app could not be started as /usr/bin/Quarry"
    grep -q 'UpdateManager.*Quarry is updated by your package manager' "$home/support/Logs/quarry.log" ||
        fail "the updater was not off: $(grep UpdateManager "$home/support/Logs/quarry.log" | head -3)"
    [[ -s $home/dump.json ]] || fail "the app wrote no UI dump"
    if python3 "$repo/tests/e2e/dump-query.py" "$home/dump.json" has updateButton.pill; then
        fail "the app offers an update"
    fi
}

fresh=$root/fresh
mkdir -p "$fresh/home"
start_packaged_app "$fresh" "UpdateManager"
[[ ! -e $fresh/home/.local ]] || fail "the app wrote into ~/.local: $(find "$fresh/home/.local" | head -5)"

older=$root/older
mkdir -p "$older/home/.local/bin" "$older/home/.local/lib/quarry"
cp "$root/usr/bin/quarryctl" "$older/home/.local/bin/quarryctl"
cp "$root/usr/lib/quarry/modules/libquarry-zones.so" "$older/home/.local/lib/quarry/"
start_packaged_app "$older" "quarryctl an older build copied"
grep -q "replaced the quarryctl an older build copied to $older/home/.local/bin/quarryctl with a link to /usr/bin/quarryctl" \
    "$older/support/Logs/quarry.log" ||
    fail "the old copy was not retired: $(grep -i quarryctl "$older/support/Logs/quarry.log" | head -3)"
[[ $(readlink "$older/home/.local/bin/quarryctl") == /usr/bin/quarryctl ]] ||
    fail "~/.local/bin/quarryctl is not a link to /usr/bin/quarryctl"
[[ ! -e $older/home/.local/lib/quarry ]] ||
    fail "the old zone module stayed: $(find "$older/home/.local/lib/quarry")"
echo "check-deb: $(basename "$deb") is whole"
