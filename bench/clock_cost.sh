#!/bin/bash
# What the running clock costs at each display scale: Quillora with the browser engine in a Wine
# session of its own at that DPI, every process it starts counted through a cgroup of the run's
# own (Wine's server and services and the browser included). Prints, per DPI, the CPU time of all
# of them over consecutive spans as % of one core (each span, then the median), and their
# proportional set size by kind.
# Usage: clock_cost.sh <bin directory> <browser engine directory> <work directory> <dpi>...
set -u
bin=$1
engine=$2
work=$3
shift 3
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-session.sh"

settle_seconds=15
span_seconds=20
spans=3
cgroup=/sys/fs/cgroup/cpuacct/quillora-cost-$$
rm -rf "$work"
mkdir -p "$work/app" "$cgroup"
cp "$bin/Quillora.exe" "$engine/node.dll" "$work/app/"
cp -r "$bin/html" "$work/app/"

program=
cleanup() {
    [ -n "$program" ] && kill -9 "$program" 2>/dev/null
    wine_session_stop
    echo $$ >/sys/fs/cgroup/cpuacct/cgroup.procs
    # What the browser's watchdog has not ended yet goes now; the cgroup goes once it is empty.
    xargs -r kill -9 <"$cgroup/cgroup.procs" 2>/dev/null
    for _ in $(seq 50); do rmdir "$cgroup" 2>/dev/null && break; sleep 0.1; done
}
trap cleanup EXIT
# This shell and all it starts from here on are the run's.
echo $$ >"$cgroup/cgroup.procs"

# "<MB> <count>": the proportional set size of the run's processes whose command line matches the
# pattern (or, inverted, does not), and how many there are; this script's own shells left out.
pss_of() {
    local invert=$1 pattern=$2 kb=0 n=0 pid line
    for pid in $(cat "$cgroup/cgroup.procs"); do
        line=$({ tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null) || continue
        grep -qF -- "$0" <<<"$line" && continue
        if grep -qE -- "$pattern" <<<"$line"; then [ "$invert" = yes ] && continue; else [ "$invert" = yes ] || continue; fi
        kb=$((kb + $(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)))
        n=$((n + 1))
    done
    echo "$((kb / 1024)) $n"
}
# Wine's own processes and the X server: on Windows, the system's.
wine_services='Xvfb|wineserver|services\.exe|explorer\.exe|winedevice\.exe|plugplay\.exe|rpcss\.exe|svchost\.exe|conhost\.exe|start\.exe|winemenubuilder'

echo "| DPI | window | CPU, % of one core, per ${span_seconds} s span | median | program + browser PSS | Wine's and X's PSS | processes (ours + Wine's and X's) |"
echo "|---|---|---|---|---|---|---|"
for dpi in "$@"; do
    unset QUILLORA_USE_DISPLAY
    wine_session_start 2560 1600 >/dev/null 2>&1
    wine_session_set_dpi "$dpi"
    wine "$work/app/Quillora.exe" >/dev/null 2>&1 &
    program=$!
    sleep "$settle_seconds"
    samples=()
    for _ in $(seq "$spans"); do
        before=$(cat "$cgroup/cpuacct.usage")
        sleep "$span_seconds"
        after=$(cat "$cgroup/cpuacct.usage")
        samples+=("$(awk -v a="$before" -v b="$after" -v s="$span_seconds" 'BEGIN { printf "%.1f", (b - a) / s / 1e7 }')")
    done
    median=$(printf '%s\n' "${samples[@]}" | sort -n | sed -n "$(((spans + 1) / 2))p")
    read -r ours ours_count <<<"$(pss_of yes "$wine_services")"
    read -r wines wines_count <<<"$(pss_of no "$wine_services")"
    size="$(((1115 * dpi + 48) / 96)) × $(((721 * dpi + 48) / 96))"
    echo "| $dpi | $size | ${samples[*]} | $median % | $ours MB | $wines MB | $ours_count + $wines_count |"
    kill -9 "$program" 2>/dev/null
    wait "$program" 2>/dev/null
    program=
    wine_session_stop
done
