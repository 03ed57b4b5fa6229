#!/bin/bash
# The running clock beside what a user would otherwise pick, in one run, one after another, each
# alone on a virtual display of its own: Quillora with the browser engine (under Wine), the same
# page in the machine's Chromium `--app` window, and the same page in a headless Chromium that
# nobody watches (the browser's floor). Every process each one starts is counted through a cgroup
# of the run's own. Prints for each the CPU time of all of them over consecutive spans as % of one
# core (each span and the median), the CPU and the proportional set size by kind of process, and
# the ratios of Quillora to the app window (over each span's pair, and of the medians).
# QUILLORA_BENCH_PAGE=animation puts a page with a full-window CSS animation in the clock's place
# and adds the frames per second each shows: Quillora's as the screencast frames its engine took
# (from its trace), the app window's as the page's own animation frames (the page counts them in
# its title, once a second).
# Usage: clock_vs_app.sh <bin directory> <browser engine directory> <work directory>
set -u
bin=$1
engine=$2
work=$3
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-session.sh"

settle_seconds=${QUILLORA_BENCH_SETTLE:-15}
span_seconds=${QUILLORA_BENCH_SPAN:-20}
spans=${QUILLORA_BENCH_SPANS:-5}
cgroup_root=/sys/fs/cgroup/cpuacct
ticks_per_second=$(getconf CLK_TCK)
rm -rf "$work"
mkdir -p "$work/app"
cp "$bin/Quillora.exe" "$engine/node.dll" "$work/app/"
cp -r "$bin/html" "$work/app/"
page="file://$work/app/html/index.html"
page_kind=${QUILLORA_BENCH_PAGE:-clock}
if [ "$page_kind" = animation ]; then
    cat >"$work/app/html/index.html" <<'EOF'
<!doctype html><style>html,body{margin:0;height:100%}div{height:100%;animation:a 1s linear infinite}
@keyframes a{from{background:rgb(0,0,0)}to{background:rgb(255,255,255)}}</style><div></div>
<script>let n=0;const f=()=>{n++;requestAnimationFrame(f)};requestAnimationFrame(f);
setInterval(()=>document.title='frames '+n,1000)</script>
EOF
fi
trace=$work/trace.txt
# The page's window as Quillora makes it at 96 DPI.
window_size=1115,721
sandbox=()
[ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)  # the Linux sandbox cannot run as root
chromium_profile=(--user-data-dir="$work/profile" --no-first-run --no-default-browser-check "${sandbox[@]}")

cgroup=
cleanup() {
    [ -n "$cgroup" ] || return 0
    echo $$ >"$cgroup_root/cgroup.procs"
    wine_session_stop
    xargs -r kill -9 <"$cgroup/cgroup.procs" 2>/dev/null
    for _ in $(seq 50); do rmdir "$cgroup" 2>/dev/null && break; sleep 0.1; done
    cgroup=
}
trap cleanup EXIT

# The kind of a process by its command line: the program, Wine's and X's (on Windows, the
# system's), the browser's main, GPU, renderer and utility processes, and the rest.
wine_services='Xvfb|wineserver|services\.exe|explorer\.exe|winedevice\.exe|plugplay\.exe|rpcss\.exe|svchost\.exe|conhost\.exe|start\.exe|winemenubuilder|xcompmgr'
kind_of() {
    case "$1" in
        *Quillora.exe*) echo program ;;
        *--type=renderer*) echo renderer ;;
        *--type=gpu-process*) echo gpu ;;
        *--type=utility*) echo utility ;;
        *--type=zygote* | *crashpad*) echo other ;;
        *chromium*) echo browser ;;
        *) if grep -qE -- "$wine_services" <<<"$1"; then echo wine; else echo other; fi ;;
    esac
}
kinds=(program browser gpu renderer utility other wine)

# "<pid> <kind> <CPU ticks>" for each of the cgroup's processes but this script's own shells.
snapshot() {
    local pid line
    for pid in $(cat "$cgroup/cgroup.procs"); do
        line=$({ tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null) || continue
        [ -n "$line" ] || continue
        grep -qF -- "$0" <<<"$line" && continue
        awk -v pid="$pid" -v kind="$(kind_of "$line")" \
            '{ sub(/.*\) /, ""); print pid, kind, $12 + $13 }' "/proc/$pid/stat" 2>/dev/null
    done
}

# Runs the command line given (in this cgroup), lets it settle, and measures it: prints the
# table's row and sets `median` to the median CPU % and `spans_cpu` to each span's.
measure() {
    local name=$1
    shift
    "$@" >/dev/null 2>&1 &
    disown
    sleep "$settle_seconds"
    local samples=() before after first second i kind frames_before frames_after rates=()
    declare -A by_kind=()
    for _ in $(seq "$spans"); do
        first=$(snapshot)
        frames_before=$(frames_now)
        before=$(cat "$cgroup/cpuacct.usage")
        sleep "$span_seconds"
        after=$(cat "$cgroup/cpuacct.usage")
        frames_after=$(frames_now)
        second=$(snapshot)
        if [ -n "$frames_before" ] && [ -n "$frames_after" ]; then
            rates+=("$(awk -v a="$frames_before" -v b="$frames_after" -v s="$span_seconds" 'BEGIN { printf "%.1f", (b - a) / s }')")
        fi
        samples+=("$(awk -v a="$before" -v b="$after" -v s="$span_seconds" 'BEGIN { printf "%.1f", (b - a) / s / 1e7 }')")
        # Each process's ticks over the span (one new since its start counts from 0), by kind.
        while read -r kind ticks; do
            by_kind[$kind]=$((${by_kind[$kind]:-0} + ticks))
        done < <(awk 'NR == FNR { start[$1] = $3; next } { print $2, $3 - start[$1] }' <(echo "$first") <(echo "$second"))
    done
    median=$(printf '%s\n' "${samples[@]}" | sort -n | sed -n "$(((spans + 1) / 2))p")
    spans_cpu="${samples[*]}"
    local fps="-"
    if [ ${#rates[@]} -gt 0 ]; then
        fps="$(printf '%s\n' "${rates[@]}" | sort -n | sed -n "$(((${#rates[@]} + 1) / 2))p") (${rates[*]})"
    fi
    # Memory and count by kind, once settled and measured.
    declare -A pss=() count=()
    local pid line kb
    for pid in $(cat "$cgroup/cgroup.procs"); do
        line=$({ tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null) || continue
        [ -n "$line" ] || continue
        grep -qF -- "$0" <<<"$line" && continue
        kind=$(kind_of "$line")
        kb=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
        pss[$kind]=$((${pss[$kind]:-0} + ${kb:-0}))
        count[$kind]=$((${count[$kind]:-0} + 1))
    done
    local cells="" own_mb=0 own_count=0
    for kind in "${kinds[@]}"; do
        local mb=$((${pss[$kind]:-0} / 1024)) cpu
        cpu=$(awk -v t="${by_kind[$kind]:-0}" -v hz="$ticks_per_second" -v s="$((span_seconds * spans))" \
            'BEGIN { printf "%.1f", t / hz / s * 100 }')
        cells+=" ${cpu} %, ${mb} MB, ${count[$kind]:-0} |"
        if [ "$kind" != wine ]; then
            own_mb=$((own_mb + mb))
            own_count=$((own_count + ${count[$kind]:-0}))
        fi
    done
    memory=$own_mb
    if [ "$page_kind" = animation ]; then
        echo "| $name | $spans_cpu | $median % | $fps | $own_mb MB | $own_count |$cells"
    else
        echo "| $name | $spans_cpu | $median % | $own_mb MB | $own_count |$cells"
    fi
}

# The frames the contender being measured has shown so far; empty when they are not counted.
frames_now() {
    [ "$page_kind" = animation ] || return 0
    case "$contender" in
        quillora) grep -c '"method":"Page.screencastFrame"' "$trace" 2>/dev/null ;;
        app) xdotool search --name '^frames [0-9]+$' getwindowname 2>/dev/null | head -n1 | sed 's/^frames //' ;;
    esac
}

# One contender in a fresh cgroup, with a display of its own, and a Wine prefix when it is
# Quillora (a Windows program).
run() {
    cgroup=$cgroup_root/quillora-vs-app-$$
    mkdir -p "$cgroup"
    echo $$ >"$cgroup/cgroup.procs"
    if [ "$2" = wine ]; then
        wine_session_start >/dev/null 2>&1
    else
        local n=90
        while [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ]; do n=$((n + 1)); done
        Xvfb :$n -screen 0 1920x1080x24 -noreset -nolisten tcp >/dev/null 2>&1 &
        disown
        export DISPLAY=:$n
        until xdpyinfo >/dev/null 2>&1; do sleep 0.1; done
    fi
    rm -rf "$work/profile"
    measure "$@"
    cleanup
}

echo "Each for ${spans} spans of ${span_seconds} s after ${settle_seconds} s settling; CPU as % of one core; memory is proportional set size, Wine's and X's own processes left out (on Windows they are the system's)."
echo
if [ "$page_kind" = animation ]; then
    echo "The page: a full-window CSS animation; frames per second as the median of the spans (each span's)."
    echo
    echo "| | CPU per span | median | frames per second | memory | processes |$(printf ' %s |' "${kinds[@]}")"
    echo "|---|---|---|---|---|---|$(printf -- '---|%.0s' "${kinds[@]}")"
else
    echo "| | CPU per span | median | memory | processes |$(printf ' %s |' "${kinds[@]}")"
    echo "|---|---|---|---|---|$(printf -- '---|%.0s' "${kinds[@]}")"
fi
contender=quillora
[ "$page_kind" = animation ] && export QUILLORA_BROWSER_TRACE="Z:$trace"  # a path of Wine's drive Z:
run "Quillora (browser engine)" wine "$work/app/Quillora.exe"
unset QUILLORA_BROWSER_TRACE
quillora_cpu=$median quillora_spans=$spans_cpu quillora_memory=$memory
contender=app
run "the page in Chromium's --app window" chromium "${chromium_profile[@]}" --app="$page" --window-size="$window_size"
app_cpu=$median app_spans=$spans_cpu app_memory=$memory
contender=headless
run "the page in headless Chromium, nobody watching" chromium "${chromium_profile[@]}" --headless=new \
    --window-size="$window_size" "$page"
echo
awk -v q="$quillora_spans" -v a="$app_spans" -v qc="$quillora_cpu" -v ac="$app_cpu" -v qm="$quillora_memory" \
    -v am="$app_memory" 'BEGIN {
        n = split(q, qs, " "); split(a, as, " ")
        lo = 1e9; hi = 0
        for (i = 1; i <= n; i++) { r = as[i] > 0 ? qs[i] / as[i] : 0; if (r < lo) lo = r; if (r > hi) hi = r }
        printf "Quillora / app window: CPU %.2f× (medians; %.2f–%.2f× span by span), memory %.2f×\n",
            (ac > 0 ? qc / ac : 0), lo, hi, (am > 0 ? qm / am : 0)
    }'
