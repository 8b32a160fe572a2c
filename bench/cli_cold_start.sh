#!/usr/bin/env bash
# Cold start of quarryctl against `true` in the same run: `quarryctl help` and
# `quarryctl monitor list --json`, each on a fresh empty home, N runs of each, interleaved so
# that load on the machine touches all three alike. Prints each median and the median of the
# paired differences from the `true` run beside it, in milliseconds. Time is noisy here:
# bench/cli_start_counts.sh gives the instruction and relocation counts of the same commands.
#
# usage: bench/cli_cold_start.sh [path/to/quarryctl] [N]
#   default program build/release/cli/quarryctl, default N 200
set -euo pipefail

program=${1:-build/release/cli/quarryctl}
runs=${2:-200}
# The program, not the shell builtin: a fork and exec like the others.
truth=$(type -P true)
if [[ ! -x $program ]]; then
    echo "no quarryctl at $program (build it: cmake --preset release && cmake --build build/release --target quarryctl)" >&2
    exit 2
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Microseconds of one run of the words, on a fresh home, without its output.
elapsed() {
    local home=$scratch/home-$RANDOM$RANDOM
    mkdir -p "$home/home"
    local start=$EPOCHREALTIME
    HOME=$home/home QUARRY_HOME=$home/root "$@" >/dev/null 2>&1 || true
    local end=$EPOCHREALTIME
    rm -rf "$home"
    echo $(( (${end/./} - ${start/./}) ))
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

: >"$scratch/true" >"$scratch/help" >"$scratch/list"
for ((i = 0; i < runs; i++)); do
    elapsed "$truth" >>"$scratch/true"
    elapsed "$program" help >>"$scratch/help"
    elapsed "$program" monitor list --json >>"$scratch/list"
done

t=$(median <"$scratch/true")
h=$(median <"$scratch/help")
l=$(median <"$scratch/list")
dh=$(paste "$scratch/help" "$scratch/true" | awk '{ print $1 - $2 }' | median)
dl=$(paste "$scratch/list" "$scratch/true" | awk '{ print $1 - $2 }' | median)
awk -v t="$t" -v h="$h" -v l="$l" -v dh="$dh" -v dl="$dl" -v n="$runs" 'BEGIN {
    printf "runs per command: %d\n", n
    printf "true:                          median %.2f ms\n", t / 1000
    printf "quarryctl help:                median %.2f ms, +%.2f ms over true (aim: within 5 ms)\n", h / 1000, dh / 1000
    printf "quarryctl monitor list --json: median %.2f ms, +%.2f ms over true (aim: within 15 ms)\n", l / 1000, dl / 1000
}'
