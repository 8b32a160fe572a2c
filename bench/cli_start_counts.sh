#!/usr/bin/env bash
# What the start of quarryctl costs, in figures that load on the machine does not move: the
# instructions each command runs (callgrind), how many of them the dynamic loader runs, and the
# loader's own figures (LD_DEBUG: libraries loaded, symbol and relative relocations).
# `true` is measured in the same run as the reference; cli_cold_start.sh gives the times.
#
# usage: bench/cli_start_counts.sh [path/to/quarryctl] [N]
#   default program build/release/cli/quarryctl, default N 3 callgrind runs (the median is shown)
set -euo pipefail

program=${1:-build/release/cli/quarryctl}
runs=${2:-3}
truth=$(type -P true)
if [[ ! -x $program ]]; then
    echo "no quarryctl at $program (build it: cmake --preset release && cmake --build build/release --target quarryctl)" >&2
    exit 2
fi
if ! command -v valgrind >/dev/null 2>&1; then
    echo "valgrind is missing (scripts/install-deps installs it)" >&2
    exit 2
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs the words on a fresh home, without their output.
on_fresh_home() {
    local home=$scratch/home-$RANDOM$RANDOM
    mkdir -p "$home/home"
    HOME=$home/home QUARRY_HOME=$home/root "$@" >/dev/null 2>&1 || true
    rm -rf "$home"
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

# "<all instructions> <instructions in the dynamic loader>" of one callgrind run. The loader's
# share is the self cost of every function in its object, read from the raw output: object and
# function names are given once and then referred to by number, and the line after a `calls=`
# line is the callee's cost, not the caller's.
instructions() {
    local out=$scratch/callgrind.out
    on_fresh_home valgrind --tool=callgrind --callgrind-out-file="$out" "$@"
    awk '
        function object(s, id) {
            sub(/^c?ob=/, "", s)
            if (!match(s, /^\([0-9]+\)/)) return s
            id = substr(s, 1, RLENGTH)
            if (length(s) > RLENGTH) names[id] = substr(s, RLENGTH + 2)
            return id
        }
        /^summary:/ { total = $2 }
        /^ob=/ { current = object($0); next }
        /^cob=/ { object($0); next }
        /^calls=/ { callee = 1; next }
        /^[0-9+*-]/ { if (callee) callee = 0; else self[current] += $2 }
        END {
            for (o in self) if (names[o] ~ /\/ld-linux[^\/]*$/) loader += self[o]
            printf "%d %d\n", total, loader
        }' "$out"
    rm -f "$out"
}

# "<libraries> <symbol relocations> <relative relocations> <from cache>" at the end of the run.
relocations() {
    local log=$scratch/ld.log
    on_fresh_home env LD_DEBUG=statistics,files LD_DEBUG_OUTPUT="$log" "$@"
    cat "$log".* | awk '
        /file=.*\[0\];  generating link map/ { objects++ }
        /final number of relocations:/ { symbol = $NF }
        /final number of relocations from cache:/ { cached = $NF }
        /number of relative relocations:/ { relative = $NF }
        END { printf "%d %d %d %d\n", objects, symbol, relative, cached }'
    rm -f "$log".*
}

report() {
    local name=$1
    shift
    local totals=() loaders=()
    for ((i = 0; i < runs; i++)); do
        read -r total loader < <(instructions "$@")
        totals+=("$total")
        loaders+=("$loader")
    done
    local total loader
    total=$(printf '%s\n' "${totals[@]}" | median)
    loader=$(printf '%s\n' "${loaders[@]}" | median)
    read -r objects symbol relative cached < <(relocations "$@")
    echo "$name $total $loader $objects $symbol $relative $cached"
}

{
    report true "$truth"
    report help "$program" help
    report list "$program" monitor list --json
} >"$scratch/figures"

awk -v n="$runs" '
    { name[NR] = $1; total[NR] = $2; loader[NR] = $3; objects[NR] = $4
      symbol[NR] = $5; relative[NR] = $6; cached[NR] = $7 }
    END {
        label["true"] = "true"; label["help"] = "quarryctl help"
        label["list"] = "quarryctl monitor list --json"
        printf "instructions: median of %d callgrind runs each\n", n
        for (i = 1; i <= NR; i++) {
            printf "%-30s %11d instructions (%.1fx true, +%d), %d in the dynamic loader (%.0f %%)\n",
                label[name[i]] ":", total[i], total[i] / total[1], total[i] - total[1],
                loader[i], total[i] ? 100 * loader[i] / total[i] : 0
        }
        print "dynamic loader (LD_DEBUG): libraries loaded besides the program, relocations of all"
        for (i = 1; i <= NR; i++) {
            printf "%-30s %3d libraries, %6d symbol relocations (%d from cache), %6d relative\n",
                label[name[i]] ":", objects[i], symbol[i], cached[i], relative[i]
        }
    }' "$scratch/figures"
