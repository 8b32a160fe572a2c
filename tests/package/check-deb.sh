#!/usr/bin/env bash
# Reads the Debian package `make package` built and starts what it installs: its files under
# /usr, its dependencies, its desktop entry; then, extracted into a temporary root, the
# installed quarryctl (--version, completion) and the installed app's windowless pass.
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
for file in /usr/bin/Quarry /usr/bin/quarryctl /usr/lib/quarry/libquarry-zones.so \
    /usr/share/applications/quarry.desktop /usr/share/icons/hicolor/scalable/apps/quarry.svg \
    /usr/share/quarry/terms.md /usr/share/bash-completion/completions/quarryctl \
    /usr/share/zsh/site-functions/_quarryctl /usr/share/fish/vendor_completions.d/quarryctl.fish \
    /usr/share/man/man1/quarryctl.1.gz; do
    grep -qx "$file" <<<"$listing" || fail "missing $file"
done
if grep -v '^/usr\(/\|$\)' <<<"$listing" | grep -qv '^/$'; then
    fail "files outside /usr: $(grep -v '^/usr' <<<"$listing" | grep -v '^/$' | head -3)"
fi

# Dependencies: the shared libraries' packages (from dpkg-shlibdeps) and the run-time modules.
depends=$(dpkg-deb -f "$deb" Depends)
for package in libc6 libcurl4 libssl3 libqt6core6 libqt6quick6 qml6-module-qtquick-controls \
    qml6-module-qtquick-layouts qt6-qpa-plugins fonts-inter fonts-dejavu-core \
    fonts-material-design-icons-iconfont; do
    grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

entry=$root/usr/share/applications/quarry.desktop
grep -qx 'Exec=/usr/bin/Quarry' "$entry" || fail "desktop entry: $(grep Exec "$entry")"
grep -qx 'Icon=quarry' "$entry" || fail "desktop entry has no icon"
grep -qx 'Type=Application' "$entry" || fail "desktop entry type"
zcat "$root/usr/share/man/man1/quarryctl.1.gz" | grep -q '^\.TH QUARRYCTL 1' || fail "manual page"

home=$root/home
mkdir -p "$home/home"
run() { env -i PATH=/usr/bin:/bin HOME="$home/home" QUARRY_HOME="$home/support" "$@"; }

out=$(run "$root/usr/bin/quarryctl" --version) || fail "quarryctl --version failed"
[[ $out == "quarryctl $version (build "* ]] || fail "quarryctl --version said: $out"
run "$root/usr/bin/quarryctl" completion bash | cmp -s - "$root/usr/share/bash-completion/completions/quarryctl" ||
    fail "the installed bash completion is not the program's"

# The windowless pass, with no display: it finds its zone module beside its bin folder.
run "$root/usr/bin/Quarry" --fire-due || fail "Quarry --fire-due failed"
if grep -rqs "libquarry-zones" "$home/support/Logs" 2>/dev/null; then
    grep -rs "libquarry-zones" "$home/support/Logs" | head -3 >&2
    fail "the zone module was not found"
fi
out=$(run "$root/usr/bin/quarryctl" run schedule search --at 08:00 2>&1) ||
    fail "quarryctl could not use its zone module: $out"
echo "check-deb: $(basename "$deb") is whole"
