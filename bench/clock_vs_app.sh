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
# The frames the contender being measured has shown so far; empty when they are not counted.
frames_now() {
    [ "$page_kind" = animation ] || return 0
    case "$contender" in
        quillora) grep -c '"method":"Page.screencastFrame"' "$trace" 2>/dev/null ;;
        app) xdotool search --name '^frames [0-9]+$' getwindowname 2>/dev/null | head -n1 | sed 's/^frames //' ;;
    esac
}
[ "$page_kind" = animation ] && counting_frames=1
. "$root/bench/side_by_side.sh"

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
