# What the side-by-side benchmarks share: each contender runs alone in a cgroup of the run's own
# (every process it starts is counted), on a virtual display of its own, and is measured over
# consecutive spans once settled. Sourced after `work` and `root` are set and wine-session.sh is.
# A benchmark that counts frames sets `counting_frames` and defines `frames_now`.
settle_seconds=${QUILLORA_BENCH_SETTLE:-15}
span_seconds=${QUILLORA_BENCH_SPAN:-20}
spans=${QUILLORA_BENCH_SPANS:-5}
cgroup_root=/sys/fs/cgroup/cpuacct
ticks_per_second=$(getconf CLK_TCK)
counting_frames=${counting_frames:-}
declare -F frames_now >/dev/null || frames_now() { :; }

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
        *Quillora.exe* | *views_bench.exe*) echo program ;;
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
    if [ -n "$counting_frames" ]; then
        echo "| $name | $spans_cpu | $median % | $fps | $own_mb MB | $own_count |$cells"
    else
        echo "| $name | $spans_cpu | $median % | $own_mb MB | $own_count |$cells"
    fi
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

