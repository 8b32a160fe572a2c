#!/usr/bin/env bash
# Installs the Debian package `make package` built on a fresh Debian 12 root, as a user would:
# `apt-get install ./quarry_<version>_<arch>.deb` without and then with Recommends, the installed
# programs started by a user (quarryctl --version, Quarry --version, the app once offscreen), an
# upgrade to a package of a higher version, then remove and purge. dpkg --verify stays clean,
# after purge nothing of the package is left on the system nor any program or library of ours in
# the user's home, and what the user's data folders hold stays.
#
# The root is made once with debootstrap and kept (QUARRY_DEBOOTSTRAP_CACHE, by default
# /var/cache/quarry-tests); each run lays a throw-away layer over it, in a mount namespace of its
# own, so the kept root stays fresh. Downloaded packages are kept beside it. With no debootstrap,
# no root rights or no Debian mirror, the test says so and skips (exit 0), unless
# QUARRY_REQUIRE_INSTALL_TEST=1.
#
# usage: tests/package/install-deb.sh [path/to/quarry_<version>_<arch>.deb]
#   default: the one package in build/release
set -euo pipefail

fail() { echo "install-deb: $*" >&2; exit 1; }
# Each stage as it ends, with the seconds since the start.
started=${QUARRY_INSTALL_TEST_STARTED:-$(date +%s)}
stage() { echo "install-deb: $* ($(($(date +%s) - started))s)" >&2; }
skip() {
    [[ ${QUARRY_REQUIRE_INSTALL_TEST:-0} == 1 ]] && fail "$*"
    echo "install-deb: skipped: $*" >&2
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

[[ $(id -u) == 0 ]] || skip "debootstrap, chroot and mounts need root"
command -v debootstrap >/dev/null || skip "debootstrap is not installed (scripts/install-deps --test)"

# The rest runs in a mount namespace of its own, which takes every mount with it when it ends.
if [[ -z ${QUARRY_INSTALL_TEST_NAMESPACE:-} ]]; then
    QUARRY_INSTALL_TEST_NAMESPACE=1 QUARRY_INSTALL_TEST_STARTED=$started \
        exec unshare --mount --propagation private bash "$0" "$deb"
fi

cache=${QUARRY_DEBOOTSTRAP_CACHE:-/var/cache/quarry-tests}
mirror=${QUARRY_DEBIAN_MIRROR:-http://deb.debian.org/debian}
security=${QUARRY_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}
base=$cache/bookworm
# What debootstrap downloads is checked against Debian's archive keys, never taken unchecked (the
# root's apt then checks with the keys debootstrap installed in it).
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
mkdir -p "$cache/archives/partial"

# The kept root: made when missing, its package lists refreshed when a day old. One run at a time
# changes it.
exec 9>"$cache/lock"
flock -w 1800 9 || fail "another run held $cache/lock for 30 minutes"
in_base() { chroot "$base" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$@"; }
refresh_lists() {
    cp /etc/resolv.conf "$base/etc/resolv.conf"
    mount --bind "$cache/archives" "$base/var/cache/apt/archives"
    local status=0
    in_base apt-get -q update >"$cache/update.log" 2>&1 || status=$?
    umount "$base/var/cache/apt/archives"
    return $status
}
if [[ ! -f $base/.made ]]; then
    rm -rf "$base" "$base.new"
    [[ -f $keyring ]] || skip "no Debian archive keys to check the download with ($keyring)"
    if ! debootstrap --variant=minbase --keyring="$keyring" bookworm "$base.new" "$mirror" \
        >"$cache/debootstrap.log" 2>&1; then
        rm -rf "$base.new"
        skip "debootstrap could not make a Debian 12 root from $mirror: $(tail -1 "$cache/debootstrap.log")"
    fi
    cat >"$base.new/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
EOF
    # Services that packages would start stay stopped in a root that is not running.
    printf '#!/bin/sh\nexit 101\n' >"$base.new/usr/sbin/policy-rc.d"
    chmod 755 "$base.new/usr/sbin/policy-rc.d"
    # A root thrown away after each run needs no fsync after every file dpkg unpacks.
    echo force-unsafe-io >"$base.new/etc/dpkg/dpkg.cfg.d/quarry-test-unsafe-io"
    mv "$base.new" "$base"
    refresh_lists || skip "the Debian mirror could not be read: $(tail -1 "$cache/update.log")"
    touch "$base/.made"
elif [[ -n $(find "$base/.made" -mmin +1440) ]]; then
    refresh_lists || skip "the Debian mirror could not be read: $(tail -1 "$cache/update.log")"
    touch "$base/.made"
fi

stage "the Debian 12 root is ready"

work=$(mktemp -d /var/tmp/quarry-install-test.XXXXXX)
root=
cleanup() {
    [[ -z $root ]] || umount -R "$root" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
# The package of a higher version, from the same tree: the same files, its control file's
# version raised, built again by dpkg-deb.
upgrade_version=$version+upgrade1
mkdir -p "$work/debs"
dpkg-deb -R "$deb" "$work/repack"
sed -i "s/^Version: .*/Version: $upgrade_version/" "$work/repack/DEBIAN/control"
dpkg-deb --root-owner-group -Zxz -b "$work/repack" \
    "$work/debs/quarry_${upgrade_version}_$arch.deb" >/dev/null
cp "$deb" "$work/debs/"
package=/tmp/debs/$(basename "$deb")
upgrade=/tmp/debs/quarry_${upgrade_version}_$arch.deb

user=quarry-tester
userhome=/home/$user
# A fresh root for each install: the kept one under a throw-away layer, with a user and the
# packages in its /tmp.
fresh_root() { # a name for it
    [[ -z $root ]] || umount -R "$root"
    root=$work/$1/root
    mkdir -p "$work/$1/upper" "$work/$1/overlay-work" "$root"
    mount -t overlay overlay \
        -o "lowerdir=$base,upperdir=$work/$1/upper,workdir=$work/$1/overlay-work" "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount --bind "$cache/archives" "$root/var/cache/apt/archives"
    mount -t tmpfs tmpfs "$root/tmp"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    cp -r "$work/debs" "$root/tmp/"
    as_root useradd --create-home --shell /bin/bash "$user"
}
as_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"; }
as_user() { chroot --userspec="$user:$user" "$root" env -i PATH=/usr/local/bin:/usr/bin:/bin \
    HOME="$userhome" LANG=C.UTF-8 "$@"; }
apt_get() { as_root apt-get -q -y -o Dpkg::Use-Pty=0 "$@" >>"$work/apt.log" 2>&1 ||
    fail "apt-get $*: $(tail -5 "$work/apt.log")"; }

installed_version() { as_root dpkg-query -W -f '${Status} ${Version}' quarry 2>/dev/null || true; }
verify() { # what dpkg says of the package's files, after $1
    local out
    out=$(as_root dpkg --verify quarry 2>&1) || fail "dpkg --verify after $1: $out"
    [[ -z $out ]] || fail "dpkg --verify after $1: $out"
}

# The installed programs, started by the user: both answer --version with the package's version,
# and the app runs once offscreen (no display, no session bus) until its window is drawn.
start_programs() { # the version they must say
    local want=$1 out
    out=$(as_user quarryctl --version) || fail "quarryctl --version failed"
    [[ $out == "quarryctl $want (build "* ]] || fail "quarryctl --version said: $out"
    out=$(as_user Quarry --version) || fail "Quarry --version failed"
    [[ $out == "Quarry $want (build "* ]] || fail "Quarry --version said: $out"
    out=$(as_user quarryctl run schedule search --at 08:00 2>&1) ||
        fail "quarryctl could not use its zone module: $out"
    rm -f "$root/tmp/dump.json"
    as_user env QT_QPA_PLATFORM=offscreen QUARRY_UI_DUMP=/tmp/dump.json QUARRY_SKIP_TERMS=1 \
        sh -c 'Quarry >/tmp/app.log 2>&1 & app=$!
            for _ in $(seq 300); do
                [ -s /tmp/dump.json ] && break
                kill -0 $app 2>/dev/null || break
                sleep 0.1
            done
            [ -s /tmp/dump.json ] || { kill $app 2>/dev/null; wait $app; exit 1; }
            kill $app; wait $app; true' ||
        fail "the app did not start: $(tail -5 "$root/tmp/app.log")"
    [[ ! -e $root$userhome/.local/bin && ! -e $root$userhome/.local/lib ]] ||
        fail "the app wrote programs into the home: $(find "$root$userhome/.local/bin" "$root$userhome/.local/lib" 2>/dev/null | head -3)"
}

# Without Recommends: Depends alone bring what the programs need, ca-certificates among them.
fresh_root without-recommends
apt_get install --no-install-recommends "$package"
[[ $(installed_version) == "install ok installed $version" ]] || fail "installed: $(installed_version)"
as_root dpkg-query -W -f '${Status}' ca-certificates | grep -q 'ok installed' ||
    fail "ca-certificates did not come with the package"
as_root dpkg-query -W -f '${Status}' xdg-utils 2>/dev/null | grep -q 'ok installed' &&
    fail "xdg-utils came without Recommends"
verify "the install without Recommends"
start_programs "$version"
stage "installed without Recommends, the programs started"

# With Recommends (xdg-utils), then the upgrade, remove and purge.
fresh_root with-recommends
apt_get install "$package"
as_root dpkg-query -W -f '${Status}' xdg-utils | grep -q 'ok installed' ||
    fail "xdg-utils did not come with the package's Recommends"
verify "the install with Recommends"
start_programs "$version"
stage "installed with Recommends, the programs started"
apt_get install "$upgrade"
[[ $(installed_version) == "install ok installed $upgrade_version" ]] ||
    fail "after the upgrade: $(installed_version)"
verify "the upgrade"
start_programs "$version"
stage "upgraded, the programs started"

# What the user's home held after the programs ran: the data folders, which stay.
home_files() { (cd "$root$userhome" && find . -mindepth 1 | LC_ALL=C sort); }
before=$(home_files)
grep -q . <<<"$before" || fail "the app wrote nothing into the home"

owned=$(as_root dpkg-query -L quarry | grep -v '^/\.$')
apt_get remove quarry
[[ $(installed_version) != *" installed "* ]] || fail "after remove: $(installed_version)"
[[ ! -e $root/usr/bin/Quarry && ! -e $root/usr/bin/quarryctl ]] || fail "remove left the programs"
apt_get purge quarry
[[ -z $(installed_version) || $(installed_version) == "unknown ok not-installed"* ]] ||
    fail "after purge: $(installed_version)"
while read -r path; do
    [[ -d $root$path && ! -L $root$path ]] && continue
    [[ ! -e $root$path && ! -L $root$path ]] || fail "purge left $path"
done <<<"$owned"
[[ ! -e $root/usr/lib/quarry && ! -e $root/usr/share/quarry && ! -e $root/usr/share/doc/quarry ]] ||
    fail "purge left a folder of ours: $(ls -d "$root"/usr/lib/quarry "$root"/usr/share/quarry "$root"/usr/share/doc/quarry 2>/dev/null)"

stage "removed and purged"

# The home after purge: every file it held stays, and none is a program or library of ours or a
# link to one.
after=$(home_files)
[[ $after == "$before" ]] || fail "purge changed the home: $(diff <(echo "$before") <(echo "$after") | head -5)"
while read -r path; do
    [[ -z $path ]] && continue
    file=$root$userhome/${path#./}
    if [[ -L $file ]]; then
        case $(readlink "$file") in
            */quarryctl | */Quarry | *libquarry*) fail "a link to a program of ours is left: $path" ;;
        esac
    elif [[ -f $file ]] && [[ $(head -c 4 "$file" | od -An -c | tr -d ' ') == 177ELF ]]; then
        fail "a program or library is left in the home: $path"
    fi
done <<<"$after"

echo "install-deb: $(basename "$deb") installs without and with Recommends, upgrades to" \
    "$upgrade_version and purges clean on Debian 12; the $(wc -l <<<"$after") files and folders" \
    "the app wrote into the home stay"
