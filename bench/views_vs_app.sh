#!/bin/bash
# Views at the cost of tabs: N views of the clock page in one process (bench's views_bench, each a
# WebViewHost on a window of its own, as a host with many widgets makes them) beside N app windows
# of the same page in the machine's Chromium (one browser), side by side in one run, for N = 1, 2,
# 4 and 8. Prints each row's CPU and proportional set size by kind of process, then what each
# further view adds: its memory against what one more app window adds, and its CPU against the
# first view's whole cost.
# Usage: views_vs_app.sh <bin directory> <browser engine directory> <work directory>
set -u
bin=$1
engine=$2
work=$3
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-session.sh"

counts=(${QUILLORA_BENCH_VIEWS:-1 2 4 8})
QUILLORA_BENCH_SPANS=${QUILLORA_BENCH_SPANS:-3}
QUILLORA_BENCH_SETTLE=${QUILLORA_BENCH_SETTLE:-20}
rm -rf "$work"
mkdir -p "$work/app"
cp "$engine/views_bench.exe" "$engine/node.dll" "$work/app/"
cp -r "$bin/html" "$work/app/"
page_path="Z:$(tr / '\\' <<<"$work/app/html/index.html")"  # as Wine's drive Z: has it
page="file://$work/app/html/index.html"
window_size=1115,721
. "$root/bench/side_by_side.sh"

# N app windows of one browser: the first starts it; each one after hands its window to it (which
# keeps the first one's place). Then each is placed as views_bench places its views, so that none
# is wholly covered (the browser draws nothing for a window it finds covered).
app_windows() {
    local count=$1 windows=() i
    shift
    "$@" &
    local first=$!
    for i in $(seq 2 "$count"); do
        until [ "$(visible_windows | wc -l)" -ge $((i - 1)) ]; do sleep 0.1; done
        "$@"
    done
    until [ "$(visible_windows | wc -l)" -ge "$count" ]; do sleep 0.1; done
    mapfile -t windows < <(visible_windows)
    for i in "${!windows[@]}"; do xdotool windowmove "${windows[$i]}" $((100 + i * 24)) $((100 + i * 24)); done
    wait $first
}
visible_windows() { xdotool search --onlyvisible --class chromium 2>/dev/null; }

echo "Each for ${spans} spans of ${span_seconds} s after ${settle_seconds} s settling; CPU as % of one core; memory is proportional set size, Wine's and X's own processes left out (on Windows they are the system's)."
echo
echo "| | CPU per span | median | memory | processes |$(printf ' %s |' "${kinds[@]}")"
echo "|---|---|---|---|---|$(printf -- '---|%.0s' "${kinds[@]}")"
declare -A q_cpu=() q_mem=() a_cpu=() a_mem=()
for n in "${counts[@]}"; do
    plural=$([ "$n" = 1 ] || echo s)
    run "Quillora, $n view$plural in one process" wine "$work/app/views_bench.exe" "$n" "$page_path"
    q_cpu[$n]=$median q_mem[$n]=$memory
    run "Chromium, $n app window$plural" app_windows "$n" chromium "${chromium_profile[@]}" --app="$page" \
        --window-size="$window_size"
    a_cpu[$n]=$median a_mem[$n]=$memory
done
echo
echo "| further views | memory each | one more app window's | ratio (goal ≤ 1.2×) | CPU each | one more app window's | the first view's | ratio to the first view (goal ≤ 1.1×) |"
echo "|---|---|---|---|---|---|---|---|"
first=${counts[0]}
for n in "${counts[@]:1}"; do
    awk -v n="$n" -v f="$first" -v qm="${q_mem[$n]}" -v qm1="${q_mem[$first]}" -v am="${a_mem[$n]}" \
        -v am1="${a_mem[$first]}" -v qc="${q_cpu[$n]}" -v qc1="${q_cpu[$first]}" -v ac="${a_cpu[$n]}" \
        -v ac1="${a_cpu[$first]}" 'BEGIN {
            k = n - f; qeach = (qm - qm1) / k; aeach = (am - am1) / k; ceach = (qc - qc1) / k; aceach = (ac - ac1) / k
            printf "| further view, %d to %d | %.0f MB | %.0f MB | %.2f× | %.1f %% | %.1f %% | %.1f %% | %.2f× |\n",
                f, n, qeach, aeach, (aeach > 0 ? qeach / aeach : 0), ceach, aceach, qc1, (qc1 > 0 ? ceach / qc1 : 0)
        }'
done
