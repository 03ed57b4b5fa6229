#!/bin/bash
# How soon the clock is first on screen, beside what a user would otherwise pick, in one run,
# alternating: Quillora with the browser engine (under Wine, in a fresh session whose prefix is
# ready), and the same page in the machine's Chromium `--app` window (a fresh profile), each on a
# display of its own. The screen is sampled from the start until it has been still for a while;
# the first frame is the first sample that shows the window's area as it ends up (the clock's hands
# may differ: a few per cent of the area). Prints each start's time, the medians with their
# spreads, and the ratio of Quillora's to the app window's.
# Usage: first_frame.sh <bin directory> <browser engine directory> <work directory>
set -u
bin=$1
engine=$2
work=$3
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-session.sh"

rounds=${QUILLORA_BENCH_ROUNDS:-3}
watch_seconds=${QUILLORA_BENCH_WATCH:-12}
# The window's area as Quillora places it at 96 DPI on 1920 x 1080; the app window is put there.
area=1115x721+402+179
pixels=$((1115 * 721))
# A sample this close to the last one shows the same clock (the hands aside).
same_below=$((pixels * 3 / 100))
sandbox=()
[ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)  # the Linux sandbox cannot run as root

rm -rf "$work"
mkdir -p "$work/app"
cp "$bin/Quillora.exe" "$engine/node.dll" "$work/app/"
cp -r "$bin/html" "$work/app/"
page="file://$work/app/html/index.html"

display=
contender=
cleanup() {
    [ -n "$contender" ] && kill -9 "$contender" 2>/dev/null
    pkill -9 -f -- "--user-data-dir=$work/profile" 2>/dev/null
    wine_session_stop >/dev/null 2>&1
    [ -n "$display" ] && kill "$display" 2>/dev/null
    contender= display= WINE_SESSION_XVFB= WINEPREFIX=
}
trap cleanup EXIT

now() { date +%s.%N; }

# Samples the window's area from `start` on for watch_seconds; prints the seconds from `start` to
# the first sample that looks like the last one.
first_frame_after() {
    local start=$1 samples=$work/samples i=0 times=()
    rm -rf "$samples"
    mkdir -p "$samples"
    local until_time
    until_time=$(awk -v s="$start" -v w="$watch_seconds" 'BEGIN { printf "%.3f", s + w }')
    while awk -v t="$(now)" -v u="$until_time" 'BEGIN { exit !(t < u) }'; do
        times+=("$(now)")
        import -window root -crop "$area" -depth 8 "rgb:$samples/$i.rgb" 2>/dev/null || cp /dev/null "$samples/$i.rgb"
        i=$((i + 1))
    done
    local last=$((i - 1)) n differing
    for ((n = 0; n < last; n++)); do
        differing=$(compare -metric AE -fuzz 10% -size "${area%%+*}" -depth 8 "rgb:$samples/$n.rgb" \
            "rgb:$samples/$last.rgb" null: 2>&1 >/dev/null) || true
        [[ $differing =~ ^[0-9]+$ ]] && [ "$differing" -lt "$same_below" ] && break
    done
    rm -rf "$samples"
    awk -v t="${times[$n]}" -v s="$start" 'BEGIN { printf "%.2f", t - s }'
}

quillora() {
    wine_session_start >/dev/null 2>&1
    local start
    start=$(now)
    wine "$work/app/Quillora.exe" >/dev/null 2>&1 &
    contender=$!
    first_frame_after "$start"
    cleanup
}

app_window() {
    local n=90
    while [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ]; do n=$((n + 1)); done
    Xvfb :$n -screen 0 1920x1080x24 -noreset -nolisten tcp >/dev/null 2>&1 &
    display=$!
    export DISPLAY=:$n
    until xdpyinfo >/dev/null 2>&1; do sleep 0.1; done
    rm -rf "$work/profile"
    local start
    start=$(now)
    chromium --user-data-dir="$work/profile" --no-first-run --no-default-browser-check "${sandbox[@]}" \
        --app="$page" --window-size=1115,721 --window-position=402,179 >/dev/null 2>&1 &
    contender=$!
    first_frame_after "$start"
    cleanup
}

# "median (low .. high)" of the numbers given.
spread() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "%.2f s (%.2f .. %.2f)", v[int((NR + 1) / 2)], v[1], v[NR] }'; }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

quillora_times=() app_times=()
for ((round = 1; round <= rounds; round++)); do
    quillora_times+=("$(quillora)")
    app_times+=("$(app_window)")
    echo "round $round: Quillora ${quillora_times[-1]} s, app window ${app_times[-1]} s"
done
q=$(median "${quillora_times[@]}")
a=$(median "${app_times[@]}")
echo
echo "| first frame of the page on screen, from the program's start | $(spread "${quillora_times[@]}") |" \
    "$(spread "${app_times[@]}") | $(awk -v q="$q" -v a="$a" 'BEGIN { printf "%.2fx", (a > 0 ? q / a : 0) }') |" \
    "$(awk -v q="$q" -v a="$a" 'BEGIN { print (a > 0 && q / a <= 1.2) ? "<= 1.2x met" : "<= 1.2x NOT met" }') |"
