#!/usr/bin/env bash
# How the lead store's everyday commands grow with a year of use: stores made by
# bench/large_store_file at 10k, 50k, 200k and 500k caught posts, and at each size the median
# wall time of N whole runs of `quarryctl help` (the start-up floor), `monitor star`,
# `leads inbox --limit 25` and `monitor feed --limit 25`, the peak memory of each (and of
# `monitor list`, `monitor get`, an account by its handle, the account list and an account's tag
# and note writes, and, once per size, of every other command that reads or writes the store:
# see `peak_only`), the median wall time and peak memory of `leads show`, `leads archive`,
# `leads unarchive` and `leads tag` on one lead, and the CPU of
# one monitor run storing 60 new posts. Ratios are against the 10k figures of the same run;
# each aim is printed as met or missed, the peak memory aim for each command at the largest
# size. (The app's first rows and resident memory are measured by the app's own benchmark, not
# here; a monitor run as a whole process needs a Grok CLI and is measured by its CPU alone.)
#
# Every fifth post of each store is a lead (100,000 leads at 500k posts), and its 10,000 authors
# have more posts each as the store grows: the inbox's page then lists longer accounts; the
# table gives each store's leads.
#
# usage: bench/store_growth.sh [build folder] [N] [sizes...]
#   default build folder build/release, default N 5, default sizes 10000 50000 200000 500000
set -euo pipefail

build=${1:-build/release}
runs=${2:-5}
shift $(( $# > 2 ? 2 : $# ))
sizes=("$@")
(( ${#sizes[@]} )) || sizes=(10000 50000 200000 500000)
program=$build/cli/quarryctl
writer=$build/bench/large_store_file
for p in "$program" "$writer"; do
    if [[ ! -x $p ]]; then
        echo "no $p (build it: cmake --preset release && cmake --build --preset release --target quarryctl large_store_file)" >&2
        exit 2
    fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home"

# "<milliseconds> <max RSS kB>" of one run of the words over the store at $root.
measure() {
    local start=$EPOCHREALTIME
    HOME=$scratch/home QUARRY_HOME=$root /usr/bin/time -f %M -o "$scratch/rss" "$@" \
        >"$scratch/out" 2>"$scratch/err" || {
        echo "failed: $* ($(head -c 300 "$scratch/err"))" >&2
        exit 1
    }
    local end=$EPOCHREALTIME
    echo "$(( (${end/./} - ${start/./}) / 1000 )) $(cat "$scratch/rss")"
}

# Measured for their peak memory alone, once per size, after the timed runs (in this order: the
# writes last, the monitor deleted one that the timed runs do not use). A word "@small" stands for
# a small exchange file.
peak_only=(
    "backend hello --json" "doctor --json" "doctor harvest-stats --json"
    "doctor token-stats --json" "app status --json" "self --json" "context pack --json"
    "audit --mode pipeline --json" "monitor feed monitor-1 --unseen-only --json"
    "monitor unseen --json" "monitor audit preview monitor-1 --json" "leads pipeline audit --json"
    "leads inbox --mode digest --json" "leads inbox --mode digest"
    "leads inbox --mode triage --json"
    "leads show 1900000000000000005 --json" "leads export --state all"
    "leads export --state all --limit 100000" "leads export --json"
    "leads export --state all --limit 100000 --json" "leads account list --json"
    "leads account author5 --json" "contact history @author5 --json" "grok cost --json"
    "__complete 3 quarryctl monitor get" "store export --output @out" "store export"
    "monitor update monitor-1 --schedule twice_daily --json"
    "monitor create --name Extra --find roasters --json" "monitor delete monitor-49 --yes --json"
    "monitor hide 1900000000000000011 --json" "leads tag 1900000000000000005 --set hot --json"
    "leads archive 1900000000000000005 --json" "leads replied 1900000000000000005 --note hi --json"
    "store import @small --json"
)
small=$("$writer" "$scratch/small" 1000 --exchange)

# As `measure`, for a command that may end with a failure status of its own.
measure_any() {
    local start=$EPOCHREALTIME status=0
    HOME=$scratch/home QUARRY_HOME=$root /usr/bin/time -f %M -o "$scratch/rss" "$@" \
        >"$scratch/out" 2>"$scratch/err" || status=$?
    # A usage slip, a failure to start, a crash or a signal is no measurement.
    if ((status > 1)); then
        echo "failed: $* ($(head -c 300 "$scratch/err"))" >&2
        exit 1
    fi
    local end=$EPOCHREALTIME
    echo "$(( (${end/./} - ${start/./}) / 1000 )) $(tail -1 "$scratch/rss")"
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

: >"$scratch/results"
for size in "${sizes[@]}"; do
    root=$scratch/root-$size
    "$writer" "$root" "$size" >/dev/null
    db=$(stat -c %s "$root/Monitors/monitor-store.sqlite")
    leads=$(python3 -c 'import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT count(*) FROM leads").fetchone()[0])' "$root/Monitors/monitor-store.sqlite")
    : >"$scratch/help" >"$scratch/star" >"$scratch/inbox" >"$scratch/feed" >"$scratch/run" >"$scratch/peak"
    for c in show archive unarchive tag; do : >"$scratch/lead-$c-ms" >"$scratch/lead-$c-kb"; done
    for ((i = 0; i < runs; i++)); do
        # Posts whose index is not a multiple of 5 are not starred yet.
        post=$(( 1900000000000000000 + 5 * (i + 1) * (size / (5 * (runs + 1))) + 1 ))
        # Monitor list and get and the account commands are measured for their peak memory only.
        # A store of fewer than 10,000 posts has one author per post.
        authors=$(( size < 10000 ? size : 10000 ))
        author=author$(( (7919 * (i + 1)) % authors ))
        for words in "help" "monitor star $post --json" "leads inbox --limit 25 --json" \
            "monitor feed --limit 25 --json" "monitor list --json" "monitor get monitor-1 --json" \
            "leads account $author --json" "leads account list --json" \
            "leads account tag $author --set bench$i --json" \
            "leads account note $author bench-note-$i --json"; do
            read -r ms kb < <(measure "$program" $words)
            case $words in
            help) echo "$ms" >>"$scratch/help" ;;
            monitor\ star*) echo "$ms" >>"$scratch/star" ;;
            leads\ inbox*) echo "$ms" >>"$scratch/inbox" ;;
            monitor\ feed*) echo "$ms" >>"$scratch/feed" ;;
            esac
            # Each account command's peak under one name, whatever account it named.
            label=$words
            case $words in
            leads\ account\ list*) label="leads account list" ;;
            leads\ account\ tag*) label="leads account tag" ;;
            leads\ account\ note*) label="leads account note" ;;
            leads\ account*) label="leads account <handle>" ;;
            esac
            [[ $words == help ]] || echo "$kb ${label// /\~}" | tee -a "$scratch/peak-timed-$size" >>"$scratch/peak"
        done
        # Posts whose index is a multiple of 5 are leads: each is archived, unarchived, tagged.
        lead=$(( 1900000000000000000 + 5 * (i + 1) * (size / (5 * (runs + 1))) ))
        for c in show archive unarchive tag; do
            words="leads $c $lead --json"
            [[ $c == tag ]] && words="leads tag $lead --set hot,q3 --json"
            read -r ms kb < <(measure "$program" $words)
            echo "$ms" >>"$scratch/lead-$c-ms"
            echo "$kb" >>"$scratch/lead-$c-kb"
        done
        HOME=$scratch/home "$writer" --record-run "$root" >>"$scratch/run"
    done
    : >"$scratch/peak-$size"
    for label in "${peak_only[@]}"; do
        words=${label//@small/$small}
        words=${words//@out/$scratch/export.json}
        # Commands whose own answer is a failure (a blocked doctor) still count.
        read -r _ kb < <(measure_any "$program" $words)
        echo "$kb ${label// /\~}" | tee -a "$scratch/peak-$size" >>"$scratch/peak"
    done
    rm -f "$scratch/export.json"
    last=$size
    leadFigures=""
    for c in show archive unarchive tag; do
        leadFigures+=" $(median <"$scratch/lead-$c-ms") $(sort -n "$scratch/lead-$c-kb" | tail -1)"
    done
    echo "$size $db $(median <"$scratch/help") $(median <"$scratch/star") $(median <"$scratch/inbox") $(median <"$scratch/feed") $(median <"$scratch/run") $(sort -n "$scratch/peak" | tail -1)$leadFigures $leads" >>"$scratch/results"
    rm -rf "$root"
done

awk -v runs="$runs" '
function verdict(ok) { return ok ? "met" : "missed" }
{ size[NR] = $1; db[NR] = $2; help[NR] = $3; star[NR] = $4; inbox[NR] = $5; feed[NR] = $6; run[NR] = $7; peak[NR] = $8; peakBy[NR] = $9
  for (c = 0; c < 4; c++) { leadMs[NR, c] = $(10 + 2 * c); leadKb[NR, c] = $(11 + 2 * c) }
  leads[NR] = $18 }
END {
    printf "medians of %d runs; times in ms, peak memory in MB; ratios against the %d-post store\n", runs, size[1]
    printf "%8s %8s %9s %6s %14s %14s %14s %14s %8s\n", "posts", "leads", "db MB", "help", "monitor star", "leads inbox", "monitor feed", "run CPU (60)", "peak"
    for (i = 1; i <= NR; i++)
        printf "%8d %8d %9.1f %6d %7d %5.2fx %7d %5.2fx %7d %5.2fx %7.0f %5.2fx %8.1f\n", size[i], leads[i], db[i] / 1e6, help[i],
            star[i], star[i] / star[1], inbox[i], inbox[i] / inbox[1], feed[i], feed[i] / feed[1],
            run[i], run[i] / run[1], peak[i] / 1024
    n = NR
    split("star inbox feed", names, " ")
    for (k = 1; k <= 3; k++) {
        name = names[k]
        for (i = 1; i <= n; i++) { t[i] = (name == "star") ? star[i] : (name == "inbox") ? inbox[i] : feed[i] }
        label = (name == "star") ? "monitor star" : (name == "inbox") ? "leads inbox --json --limit 25 (every fifth post a lead, " leads[n] " leads)" : "monitor feed --limit 25"
        printf "aim: %s at %d posts at most 1.5x its %d-post time: %.2fx, %s\n", label, size[n], size[1], t[n] / t[1], verdict(t[n] <= 1.5 * t[1])
        worst = 0
        for (i = 1; i <= n; i++) if (t[i] - help[i] > worst) worst = t[i] - help[i]
        printf "aim: %s at most 30 ms over quarryctl help at every size: worst %d ms over, %s\n", label, worst, verdict(worst <= 30)
    }
    printf "aim: one run storing 60 posts, CPU at %d posts at most 1.5x its %d-post CPU: %.2fx, %s\n", size[n], size[1], run[n] / run[1], verdict(run[n] <= 1.5 * run[1])
    gsub(/~/, " ", peakBy[n])
    printf "aim: peak memory of any command at %d posts at most 100 MB: %.1f MB (%s), %s\n", size[n], peak[n] / 1024, peakBy[n], verdict(peak[n] / 1024 <= 100)
    split("show archive unarchive tag", leadNames, " ")
    printf "%8s", "posts"
    for (c = 0; c < 4; c++) printf " %22s", "leads " leadNames[c + 1] " ms/MB"
    printf "\n"
    for (i = 1; i <= n; i++) {
        printf "%8d", size[i]
        for (c = 0; c < 4; c++) printf " %7d %5.2fx %6.1f MB", leadMs[i, c], leadMs[i, c] / leadMs[1, c], leadKb[i, c] / 1024
        printf "\n"
    }
    for (c = 0; c < 4; c++) {
        printf "aim: leads %s peak memory at %d posts at most 100 MB: %.1f MB, %s\n", leadNames[c + 1], size[n], leadKb[n, c] / 1024, verdict(leadKb[n, c] / 1024 <= 100)
        printf "aim: leads %s wall time at %d posts at most 1.5x its %d-post time: %.2fx, %s\n", leadNames[c + 1], size[n], size[1], leadMs[n, c] / leadMs[1, c], verdict(leadMs[n, c] <= 1.5 * leadMs[1, c])
    }
}' "$scratch/results"
# Each command's own peak at the largest size (the timed ones at their largest run there).
awk -v size="$last" 'function verdict(ok) { return ok ? "met" : "missed" }
    { if (!($2 in kb) || $1 > kb[$2]) kb[$2] = $1; if (!($2 in order)) order[$2] = NR }
    END {
        n = 0
        for (w in order) names[++n] = w
        for (i = 2; i <= n; i++) for (j = i; j > 1 && order[names[j - 1]] > order[names[j]]; j--) {
            t = names[j]; names[j] = names[j - 1]; names[j - 1] = t
        }
        for (i = 1; i <= n; i++) {
            w = names[i]; mb = kb[w] / 1024; label = w; gsub(/~/, " ", label)
            printf "aim: peak memory of %s at %d posts at most 100 MB: %.1f MB, %s\n", label, size, mb, verdict(mb <= 100)
        }
    }' "$scratch/peak-timed-$last" "$scratch/peak-$last"

# The first change over an older build's exchange file at the largest size (a star, which reads
# no more than it changes) converts it into the database, built aside and moved into place
# whole: its time and peak memory.
last=${sizes[-1]}
root=$scratch/convert-$last
"$writer" "$root" "$last" --exchange >/dev/null
read -r ms kb < <(measure "$program" monitor star 1900000000000000001)
[[ -f $root/Monitors/monitor-store.sqlite && ! -e $root/Monitors/monitor-store.json ]] || {
    echo "the conversion at $last posts left no database" >&2
    exit 1
}
awk -v size="$last" -v ms="$ms" -v kb="$kb" 'BEGIN {
    printf "conversion of the exchange file at %d posts: %d ms, peak %.1f MB\n", size, ms, kb / 1024
    printf "aim: conversion peak memory at %d posts at most 100 MB: %.1f MB, %s\n", size, kb / 1024, kb / 1024 <= 100 ? "met" : "missed"
}'
