#!/usr/bin/env bash
# How the app's start grows with a year of use: stores made by bench/large_store_file at 10k,
# 50k, 200k and 500k caught posts, and at each size the median over N fresh starts of the
# Monitors tab (the app's composition root, offscreen, as the app bench starts it) of the time
# from the process's start to the first frame that shows the feed's rows, and of the resident
# memory then and 3 s later (when the window's other start-up reads are done); then the same of
# N starts that open the lead inbox (its first rows, and the resident memory then and 3 s later,
# when the detail pane of the lead it selects has been read too). Ratios are against the 10k
# figures of the same run; each aim is printed as met or missed.
#
# usage: bench/app_growth.sh [build folder] [N] [sizes...]
#   default build folder build/release, default N 5, default sizes 10000 50000 200000 500000
#   APP_GROWTH_STORES=folder keeps each store made there as root-<posts> and uses it again in
#   later runs (the runs mark rows seen in it), instead of making each afresh in a scratch folder.
set -euo pipefail

build=${1:-build/release}
runs=${2:-5}
shift $(( $# > 2 ? 2 : $# ))
sizes=("$@")
(( ${#sizes[@]} )) || sizes=(10000 50000 200000 500000)
tab=$build/bench/monitors_tab_bench
writer=$build/bench/large_store_file
for p in "$tab" "$writer"; do
    if [[ ! -x $p ]]; then
        echo "no $p (build it: cmake --preset release && cmake --build --preset release --target monitors_tab_bench large_store_file)" >&2
        exit 2
    fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

: >"$scratch/results"
for size in "${sizes[@]}"; do
    if [[ -n ${APP_GROWTH_STORES:-} ]]; then
        root=$APP_GROWTH_STORES/root-$size
        [[ -f $root/Monitors/monitor-store.sqlite ]] || "$writer" "$root" "$size" >/dev/null
    else
        root=$scratch/root-$size
        "$writer" "$root" "$size" >/dev/null
    fi
    mkdir -p "$root/home" "$root/config"
    db=$(stat -c %s "$root/Monitors/monitor-store.sqlite")
    if ! "$tab" --growth "$root" "$runs" >"$scratch/out" 2>"$scratch/err"; then
        echo "failed at $size posts: $(head -c 600 "$scratch/err")" >&2
        exit 1
    fi
    value() { awk -v k="$1" '$1 == k { print $2 }' "$scratch/out"; }
    echo "$size $db $(value rowsFrame) $(value rssMB) $(value rssSettledMB)" \
        "$(value inboxRowsFrame) $(value inboxRssMB) $(value inboxRssSettledMB)" >>"$scratch/results"
    [[ -n ${APP_GROWTH_STORES:-} ]] || rm -rf "$root"
done

awk -v runs="$runs" '
function verdict(ok) { return ok ? "met" : "missed" }
{ size[NR] = $1; db[NR] = $2; rows[NR] = $3; rss[NR] = $4; settled[NR] = $5
  irows[NR] = $6; irss[NR] = $7; isettled[NR] = $8 }
END {
    printf "medians of %d starts; times in ms, memory in MB; ratios against the %d-post store\n", runs, size[1]
    printf "%8s %9s %22s %18s %22s\n", "posts", "db MB", "first frame with rows", "resident then", "resident 3 s later"
    for (i = 1; i <= NR; i++)
        printf "%8d %9.1f %14.0f %6.2fx %10.0f %6.2fx %14.0f %6.2fx\n", size[i], db[i] / 1e6,
            rows[i], rows[i] / rows[1], rss[i], rss[i] / rss[1], settled[i], settled[i] / settled[1]
    printf "the lead inbox opened at start:\n"
    printf "%8s %9s %22s %18s %22s\n", "posts", "db MB", "first frame with rows", "resident then", "resident 3 s later"
    for (i = 1; i <= NR; i++)
        printf "%8d %9.1f %14.0f %6.2fx %10.0f %6.2fx %14.0f %6.2fx\n", size[i], db[i] / 1e6,
            irows[i], irows[i] / irows[1], irss[i], irss[i] / irss[1], isettled[i], isettled[i] / isettled[1]
    n = NR
    printf "aim: the first frame with rows at %d posts at most 1.5x its %d-post time: %.2fx, %s\n", size[n], size[1], rows[n] / rows[1], verdict(rows[n] <= 1.5 * rows[1])
    printf "aim: resident memory at %d posts at most 1.5x its %d-post figure: %.2fx at the first rows, %s; %.2fx 3 s later, %s\n", size[n], size[1], rss[n] / rss[1], verdict(rss[n] <= 1.5 * rss[1]), settled[n] / settled[1], verdict(settled[n] <= 1.5 * settled[1])
    printf "aim: the inbox'"'"'s first frame with rows at %d posts at most 1.5x its %d-post time: %.2fx, %s\n", size[n], size[1], irows[n] / irows[1], verdict(irows[n] <= 1.5 * irows[1])
    printf "aim: resident memory after opening the inbox at %d posts at most 1.5x its %d-post figure: %.2fx at its first rows, %s; %.2fx 3 s later, %s\n", size[n], size[1], irss[n] / irss[1], verdict(irss[n] <= 1.5 * irss[1]), isettled[n] / isettled[1], verdict(isettled[n] <= 1.5 * isettled[1])
}' "$scratch/results"
