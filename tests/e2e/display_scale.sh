#!/bin/bash
# The clock at 100 % and at display scales above: for each DPI, a Wine session of its own at that
# DPI, where the display-scale unit tests run again and Quillora with the browser engine shows a
# still page that writes its pixel ratio and layout size; the window's size and place are
# checked, its pixels against the browser's own rendering of the page at that scale (and, to show
# the comparison can tell, against the 100 % rendering stretched to the window's size), and the
# menu's size against its size at 100 %.
# Usage: display_scale.sh <bin directory> <browser engine directory> <work directory> <scripts directory>
set -u
bin=$1
engine=$2
work=$3
scripts=$4
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work/app/html"
. "$here/lib.sh"
. "$scripts/wine-session.sh"

cp "$bin/Quillora.exe" "$engine/node.dll" "$work/app/"
cp "$here/scale/index.html" "$work/app/html/"
chromium=$(command -v chromium || command -v chromium-browser)
# Room for the clock at 200 %, 2230 x 1442.
screen_width=2560
screen_height=1600

program=
compositor=
cleanup() {
    [ -n "$program" ] && kill -9 "$program" 2>/dev/null
    [ -n "$compositor" ] && kill "$compositor" 2>/dev/null
    wine_session_stop
}
trap cleanup EXIT

page_url="file://$work/app/html/index.html"
python3 "$here/reference_shot.py" "$chromium" "$page_url" 1115 721 1 "$work/reference-1.png" ||
    fail "the browser draws the page at 100 %"

window_visible() { [ "$(line_of visible "$(probe info)")" = 1 ]; }
# Differing pixels between the window's part of the screen and an image of its size.
window_differs_from() {
    import -window root -crop "${width}x${height}+${left}+${top}" +repage "$work/window-$dpi.png" 2>/dev/null
    compare -metric AE -fuzz 3% "$work/window-$dpi.png" "$1" null: 2>&1 | awk '{ printf "%d", $1 }'
}
# The window shows the page as the browser draws it at this scale: fewer than 1 pixel in 1000
# differ (anti-aliased edges may round apart).
shows_reference() {
    local differing
    differing=$(window_differs_from "$work/reference-$dpi.png")
    [ "${differing:-$((width * height))}" -lt $((width * height / 1000)) ]
}

declare -A menu_height
for dpi in 96 120 144 192; do
    echo "--- $dpi DPI"
    unset QUILLORA_USE_DISPLAY
    wine_session_start "$screen_width" "$screen_height"
    wine_session_set_dpi "$dpi"
    xcompmgr >/dev/null 2>&1 &
    compositor=$!

    tests=$(cd "$bin" && wine unit_tests.exe --gtest_filter='*DisplayScale*' 2>&1 | tr -d '\r')
    check "$dpi DPI: the display-scale unit tests pass" \
        bash -c 'grep -q "^\[  PASSED  \]" <<<"$1" && ! grep -q FAILED <<<"$1"' _ "$tests"
    grep -E '^\[  FAILED|Failure' <<<"$tests" | head -n 20 | sed 's/^/    /'

    scale=$(awk -v d="$dpi" 'BEGIN { printf "%g", d / 96 }')
    width=$(((1115 * dpi + 48) / 96))
    height=$(((721 * dpi + 48) / 96))
    python3 "$here/reference_shot.py" "$chromium" "$page_url" 1115 721 "$scale" "$work/reference-$dpi.png" ||
        fail "$dpi DPI: the browser draws the page at $scale"
    convert "$work/reference-1.png" -resize "${width}x${height}!" "$work/stretched-$dpi.png"

    QUILLORA_BROWSER_TRACE="$(winepath -w "$work/trace-$dpi.txt")" wine "$work/app/Quillora.exe" >/dev/null 2>&1 &
    program=$!
    check "$dpi DPI: the window appears" wait_for 60 window_visible
    left=$(((screen_width - width) / 2))
    top=$(((screen_height - height) / 2))
    check "$dpi DPI: the window is the clock's size at that scale, centred" \
        same "$(line_of main "$(probe info)")" "$left $top $width $height"
    check "$dpi DPI: the window shows the page as the browser draws it at $scale" wait_for 60 shows_reference
    if [ "$dpi" != 96 ]; then
        stretched=$(window_differs_from "$work/stretched-$dpi.png")
        note "differing pixels: $(window_differs_from "$work/reference-$dpi.png") of $((width * height));" \
            "against the 100 % rendering stretched: $stretched"
        check "$dpi DPI: which a stretched 100 % rendering does not" \
            test "${stretched:-0}" -gt $((width * height / 100))
    fi

    # The menu is the system's, drawn at the system's size for this DPI: it grows with the scale
    # (by at least half of it: Wine's menu borders and spacing do not grow; a menu left at its
    # 100 % size would not grow at all).
    right_press_menu $((left + width / 2)) $((top + height / 2))
    read -r _ _ _ menu_height[$dpi] <<<"$menu_rect"
    xdotool key Escape
    note "menu height: ${menu_height[$dpi]:-none}"
    if [ "$dpi" != 96 ]; then
        check "$dpi DPI: the menu is drawn at the system's size for that scale" \
            test "$((${menu_height[$dpi]:-0} * 2 * 96))" -ge "$((${menu_height[96]:-0} * (96 + dpi)))"
    fi

    # Through the screencast, as at 100 %: the browser draws at the system's scale.
    trace=$(cat "$work/trace-$dpi.txt" 2>/dev/null)
    check "$dpi DPI: frames come from the screencast" contains "$trace" '"method":"Page.screencastFrame"'
    check "$dpi DPI: and not from screenshots" lacks "$trace" 'Page.captureScreenshot'

    kill -9 "$program" 2>/dev/null
    wait "$program" 2>/dev/null
    program=
    kill "$compositor" 2>/dev/null
    compositor=
    wine_session_stop
done
finish
