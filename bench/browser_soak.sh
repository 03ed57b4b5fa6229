#!/bin/bash
# Weeks without drift, an hour at a time: a host of the browser engine (bench's views_bench) runs
# each scenario for a while, sampling itself every 30 s (private bytes, handles, GDI objects,
# windows, threads) while this script samples the browser (proportional set size and process
# count); then prints each one's slope after the first minutes, the browser's memory at the end
# against its figure then, and the browser processes left once the host is gone.
# Scenarios: clock (the clock page), reload (a page that reloads itself every 3 s), frames (inner
# frames of this site and of another coming and going every second), churn (a view destroyed and
# made again every 5 s).
# Run it alone: another browser on the machine shares pages with this one, and its proportional set
# size moves with it.
# Usage: browser_soak.sh <browser engine directory> <html directory> <work directory> <minutes>
#        <settled after minutes> [scenario...]
set -u
engine=$1
html=$2
work=$3
minutes=$4
settled=$5
shift 5
scenarios=("$@")
[ ${#scenarios[@]} -gt 0 ] || scenarios=(clock reload frames churn)
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-session.sh"

sample_seconds=30
rm -rf "$work"
mkdir -p "$work/app" "$work/site"
cp "$engine/views_bench.exe" "$engine/node.dll" "$work/app/"
cp -r "$html" "$work/app/html"
cat >"$work/app/html/reload.html" <<'PAGE'
<!doctype html><body style="font:40px sans-serif;background:#fff"><p id="t"></p><img id="i" width="400" height="300">
<script>t.textContent = new Date().toISOString();
const c = document.createElement('canvas'); c.width = 400; c.height = 300;
c.getContext('2d').fillRect(0, 0, Math.random() * 400, 300); i.src = c.toDataURL();
setTimeout(() => location.reload(), 3000)</script>
PAGE
cat >"$work/site/frame.html" <<'PAGE'
<!doctype html><body style="background:#def"><p id="t"></p><script>t.textContent = location.origin + ' ' + Date.now()</script>
PAGE
cp "$work/site/frame.html" "$work/app/html/frame.html"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/app/html/frames.html" <<PAGE
<!doctype html><body style="margin:0;background:#fff"><script>
const kept = [];
setInterval(() => {
  for (const source of ['frame.html', 'http://127.0.0.1:$port/frame.html']) {
    const frame = document.createElement('iframe');
    frame.src = source + '?' + Date.now();
    frame.width = 300; frame.height = 200;
    document.body.appendChild(frame);
    kept.push(frame);
  }
  while (kept.length > 4) kept.shift().remove();
}, 1000)</script>
PAGE

windows_path() { echo "Z:$(tr / '\\' <<<"$1")"; }

# The browser's processes of this run: their profile lies in its Wine prefix.
browser_pids() { pgrep -f -- "$WINEPREFIX/[^ ]*(quillora-browser-|Quillora/Browser Profile)" || true; }

# Least-squares slope per hour of column `column` over samples from `from` seconds on.
slope_per_hour() {
    awk -v c="$2" -v from="$3" -v scale="${4:-1}" '$1 >= from {
            n++; x = $1 / 3600; y = $c / scale; sx += x; sy += y; sxx += x * x; sxy += x * y }
        END { d = n * sxx - sx * sx; printf "%+.2f", (n > 2 && d > 0) ? (n * sxy - sx * sy) / d : 0 }' "$1"
}

# The mean of column `column` over the first three samples from `from` seconds on, or the last three.
mean_near() {
    awk -v c="$2" -v from="$3" -v last="$4" '$1 >= from { v[n++] = $c }
        END { s = 0; k = n < 3 ? n : 3; for (i = 0; i < k; i++) s += last ? v[n - 1 - i] : v[i]; printf "%.0f", k ? s / k : 0 }' "$1"
}

echo "Each scenario for $minutes min, sampled every $sample_seconds s; slopes over the samples after the first $settled min."
echo
echo "| scenario | host private bytes | handles | GDI objects | windows | threads | browser PSS, at $settled min → end | browser processes after $settled min | left after the host |"
echo "|---|---|---|---|---|---|---|---|---|"
for scenario in "${scenarios[@]}"; do
    case "$scenario" in
        clock) arguments=(1 "$(windows_path "$work/app/html/index.html")") ;;
        reload) arguments=(1 "$(windows_path "$work/app/html/reload.html")") ;;
        frames) arguments=(1 "$(windows_path "$work/app/html/frames.html")") ;;
        churn) arguments=(churn 5 "$(windows_path "$work/app/html/index.html")") ;;
        *) echo "unknown scenario: $scenario" >&2; exit 2 ;;
    esac
    host=$work/host-$scenario.txt browser=$work/browser-$scenario.txt
    : >"$host"
    : >"$browser"
    wine_session_start >/dev/null 2>&1
    server=
    if [ "$scenario" = frames ]; then
        python3 -m http.server --bind 127.0.0.1 --directory "$work/site" "$port" >/dev/null 2>&1 &
        server=$!
    fi
    QUILLORA_SOAK_SAMPLES=$(windows_path "$host") wine "$work/app/views_bench.exe" "${arguments[@]}" >/dev/null 2>&1 &
    started=$(date +%s)
    while [ $(($(date +%s) - started)) -lt $((minutes * 60)) ]; do
        sleep "$sample_seconds"
        pss=0 count=0
        for pid in $(browser_pids); do
            kb=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null || true)
            pss=$((pss + ${kb:-0}))
            count=$((count + 1))
        done
        echo "$(($(date +%s) - started)) $pss $count" >>"$browser"
    done
    # The host is ended at once, as a program that crashes is: its browser goes with it.
    wine taskkill /f /im views_bench.exe >/dev/null 2>&1
    left=$(browser_pids | wc -w)
    for _ in $(seq 100); do
        left=$(browser_pids | wc -w)
        [ "$left" = 0 ] && break
        sleep 0.1
    done
    [ -n "$server" ] && kill "$server"
    wine_session_stop >/dev/null 2>&1
    from=$((settled * 60))
    processes=$(awk -v from="$from" '$1 >= from { if (lo == "" || $3 < lo) lo = $3; if ($3 > hi) hi = $3 } END { print lo "–" hi }' "$browser")
    printf '| %s | %s MB/h | %s /h | %s /h | %s /h | %s /h | %s → %s MB (%s %%) | %s | %s |\n' "$scenario" \
        "$(slope_per_hour "$host" 2 "$from" 1048576)" "$(slope_per_hour "$host" 3 "$from")" \
        "$(slope_per_hour "$host" 4 "$from")" "$(slope_per_hour "$host" 5 "$from")" \
        "$(slope_per_hour "$host" 6 "$from")" \
        "$(($(mean_near "$browser" 2 "$from" 0) / 1024))" "$(($(mean_near "$browser" 2 "$from" 1) / 1024))" \
        "$(awk -v a="$(mean_near "$browser" 2 "$from" 0)" -v b="$(mean_near "$browser" 2 "$from" 1)" \
            'BEGIN { printf "%+.1f", (a > 0 ? (b - a) / a * 100 : 0) }')" "$processes" "$left"
done
echo
echo "Samples: $work/host-*.txt (seconds, private bytes, handles, GDI objects, windows, threads) and"
echo "$work/browser-*.txt (seconds, PSS in kB, processes)."
