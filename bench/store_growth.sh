#!/usr/bin/env bash
# How the lead store's everyday commands grow with a year of use: stores made by
# bench/large_store_file at 10k, 50k, 200k and 500k caught posts, and at each size the median
# wall time of N whole runs of `quarryctl help` (the start-up floor), `monitor star`,
# `leads inbox --limit 25` and `monitor feed --limit 25`, the peak memory of each (and of
# `monitor list`, `monitor get`, an account by its handle, the account list and an account's tag
# and note writes), and the CPU of
# one monitor run storing 60 new posts. Ratios are against the 10k figures of the same run;
# each aim is printed as met or missed. (The app's first rows and resident memory are measured by
# the app's own benchmark, not here.)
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

median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

: >"$scratch/results" >"$scratch/account-peaks"
for size in "${sizes[@]}"; do
    root=$scratch/root-$size
    "$writer" "$root" "$size" >/dev/null
    db=$(stat -c %s "$root/Monitors/monitor-store.sqlite")
    : >"$scratch/help" >"$scratch/star" >"$scratch/inbox" >"$scratch/feed" >"$scratch/run" >"$scratch/peak" \
        >"$scratch/peak-account"
    for ((i = 0; i < runs; i++)); do
        # Posts whose index is not a multiple of 5 are not starred yet.
        post=$(( 1900000000000000000 + 5 * (i + 1) * (size / (5 * (runs + 1))) + 1 ))
        # Monitor list and get and the account commands are measured for their peak memory only.
        author=author$(( (7919 * (i + 1)) % 10000 ))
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
            [[ $words == help ]] || echo "$kb ${words// /_}" >>"$scratch/peak"
            # Each account command's peak under one name, whatever account it named.
            case $words in
            leads\ account\ list*) echo "$kb leads_account_list" >>"$scratch/peak-account" ;;
            leads\ account\ tag*) echo "$kb leads_account_tag" >>"$scratch/peak-account" ;;
            leads\ account\ note*) echo "$kb leads_account_note" >>"$scratch/peak-account" ;;
            leads\ account*) echo "$kb leads_account_<handle>" >>"$scratch/peak-account" ;;
            esac
        done
        HOME=$scratch/home "$writer" --record-run "$root" >>"$scratch/run"
    done
    echo "$size $db $(median <"$scratch/help") $(median <"$scratch/star") $(median <"$scratch/inbox") $(median <"$scratch/feed") $(median <"$scratch/run") $(sort -n "$scratch/peak" | tail -1)" >>"$scratch/results"
    for name in "leads_account_<handle>" leads_account_list leads_account_tag leads_account_note; do
        echo "$size $name $(awk -v n="$name" '$2 == n { if ($1 > m) m = $1 } END { print m + 0 }' "$scratch/peak-account")"
    done >>"$scratch/account-peaks"
    rm -rf "$root"
done

awk -v runs="$runs" '
function verdict(ok) { return ok ? "met" : "missed" }
{ size[NR] = $1; db[NR] = $2; help[NR] = $3; star[NR] = $4; inbox[NR] = $5; feed[NR] = $6; run[NR] = $7; peak[NR] = $8; peakBy[NR] = $9 }
END {
    printf "medians of %d runs; times in ms, peak memory in MB; ratios against the %d-post store\n", runs, size[1]
    printf "%8s %9s %6s %14s %14s %14s %14s %8s\n", "posts", "db MB", "help", "monitor star", "leads inbox", "monitor feed", "run CPU (60)", "peak"
    for (i = 1; i <= NR; i++)
        printf "%8d %9.1f %6d %7d %5.2fx %7d %5.2fx %7d %5.2fx %7.0f %5.2fx %8.1f\n", size[i], db[i] / 1e6, help[i],
            star[i], star[i] / star[1], inbox[i], inbox[i] / inbox[1], feed[i], feed[i] / feed[1],
            run[i], run[i] / run[1], peak[i] / 1024
    n = NR
    split("star inbox feed", names, " ")
    for (k = 1; k <= 3; k++) {
        name = names[k]
        for (i = 1; i <= n; i++) { t[i] = (name == "star") ? star[i] : (name == "inbox") ? inbox[i] : feed[i] }
        label = (name == "star") ? "monitor star" : (name == "inbox") ? "leads inbox --limit 25" : "monitor feed --limit 25"
        printf "aim: %s at %d posts at most 1.5x its %d-post time: %.2fx, %s\n", label, size[n], size[1], t[n] / t[1], verdict(t[n] <= 1.5 * t[1])
        worst = 0
        for (i = 1; i <= n; i++) if (t[i] - help[i] > worst) worst = t[i] - help[i]
        printf "aim: %s at most 30 ms over quarryctl help at every size: worst %d ms over, %s\n", label, worst, verdict(worst <= 30)
    }
    printf "aim: one run storing 60 posts, CPU at %d posts at most 1.5x its %d-post CPU: %.2fx, %s\n", size[n], size[1], run[n] / run[1], verdict(run[n] <= 1.5 * run[1])
    gsub(/_/, " ", peakBy[n])
    printf "aim: peak memory of any command at %d posts at most 100 MB: %.1f MB (%s), %s\n", size[n], peak[n] / 1024, peakBy[n], verdict(peak[n] / 1024 <= 100)
}' "$scratch/results"

# The account commands' peaks, each on its own: at the largest size at most 100 MB.
awk -v last="${sizes[-1]}" '
$1 == last {
    name = $2
    gsub(/_/, " ", name)
    printf "aim: peak memory of %s at %d posts at most 100 MB: %.1f MB, %s\n", name, $1, $3 / 1024, ($3 / 1024 <= 100) ? "met" : "missed"
}' "$scratch/account-peaks"
