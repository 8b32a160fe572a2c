#!/usr/bin/env bash
# Peak memory of `quarryctl monitor list --json` over the large lead store (50 monitors, 50,000
# caught posts, 10,000 leads), against jq and Python reading the same file and printing its
# monitors, in the same run. Each figure is the maximum resident set size, also as a multiple
# of the file's size; the best of N runs of each, interleaved.
#
# usage: bench/store_peak_memory.sh [build folder] [N]
#   default build folder build/release, default N 3
set -euo pipefail

build=${1:-build/release}
runs=${2:-3}
program=$build/cli/quarryctl
writer=$build/bench/large_store_file
for p in "$program" "$writer"; do
    if [[ ! -x $p ]]; then
        echo "no $p (build it: cmake --preset release && cmake --build --preset release --target quarryctl large_store_file)" >&2
        exit 2
    fi
done
for p in jq python3; do
    if ! type -P "$p" >/dev/null; then
        echo "no $p on the PATH" >&2
        exit 2
    fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home"
file=$("$writer" "$scratch/root" 50000 --exchange)
size=$(stat -c %s "$file")

# Maximum resident set size of one run of the words, in kilobytes; the words must succeed.
peak() {
    /usr/bin/time -f %M -o "$scratch/rss" "$@" >"$scratch/out" 2>"$scratch/err" || {
        echo "failed: $* ($(head -c 300 "$scratch/err"))" >&2
        exit 1
    }
    cat "$scratch/rss"
}

best_q= best_j= best_p=
for ((i = 0; i < runs; i++)); do
    q=$(HOME=$scratch/home QUARRY_HOME=$scratch/root peak "$program" monitor list --json)
    j=$(peak jq -c .monitors "$file")
    p=$(peak python3 -c 'import json, sys; print(json.dumps(json.load(open(sys.argv[1]))["monitors"]))' "$file")
    best_q=$(( ${best_q:-q} < q ? ${best_q:-q} : q ))
    best_j=$(( ${best_j:-j} < j ? ${best_j:-j} : j ))
    best_p=$(( ${best_p:-p} < p ? ${best_p:-p} : p ))
done

awk -v s="$size" -v q="$best_q" -v j="$best_j" -v p="$best_p" -v n="$runs" 'BEGIN {
    printf "store file: %.1f MB; best of %d runs each\n", s / 1e6, n
    printf "quarryctl monitor list --json: %7.1f MB max RSS, %.2fx the file (aim: at most 2x)\n", q * 1024 / 1e6, q * 1024 / s
    printf "jq -c .monitors:               %7.1f MB max RSS, %.2fx the file\n", j * 1024 / 1e6, j * 1024 / s
    printf "python3 json.load:             %7.1f MB max RSS, %.2fx the file\n", p * 1024 / 1e6, p * 1024 / s
}'
