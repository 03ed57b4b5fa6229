#!/bin/bash
# End-to-end with the browser engine: Quillora.exe beside the engine's node.dll shows the real
# clock page, rendered by the host's Chromium; the browser comes back when it dies, and never
# outlives the program.
# Usage: browser_clock.sh <bin directory> <browser engine directory> <work directory> [user package .zip]
set -u
bin=$1
engine=$2
work=$3
package=${4:-}
rm -rf "$work"
mkdir -p "$work/app"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

cp "$bin/Quillora.exe" "$engine/node.dll" "$work/app/"
cp -r "$bin/html" "$work/app/"

program=
xcompmgr >/dev/null 2>&1 &
compositor=$!
trap 'kill $compositor 2>/dev/null; [ -n "$program" ] && kill -9 $program 2>/dev/null' EXIT

desktop=51,102,204
# The window's place, and the dial's centre on the screen.
window_visible() { [ "$(line_of visible "$(probe info)")" = 1 ]; }
# Where the window is now (centred on the screen Wine reports), and the dial's centre.
place_window() {
    read -r left top _ <<<"$(line_of main "$(probe info)")"
    centre_x=$((left + 557))
    centre_y=$((top + 360))
}

# This run's browser processes and their watchdog: their profile lies in this run's Wine prefix, so
# another run's browser on the same machine is neither counted, stopped nor killed.
own_profile="$WINEPREFIX/[^ ]*(quillora-browser-|Quillora/Browser Profile)"
# The browser's main process (its watchdog's command line holds the same flags).
browser_main() { pgrep -f -- "^[^ ]*/chrom[^ ]* .*--remote-debugging-pipe.*$own_profile" | head -n1; }
# The processes that hold a listening TCP socket.
listening_pids() {
    local inodes
    inodes=$(awk 'NR > 1 && $4 == "0A" { print "socket:[" $10 "]" }' /proc/net/tcp /proc/net/tcp6 | sort -u)
    [ -n "$inodes" ] || return 0
    find /proc/[0-9]*/fd -maxdepth 1 -type l -printf '%h %l\n' 2>/dev/null |
        awk -v inodes="$inodes" 'BEGIN { n = split(inodes, list, "\n"); for (i = 1; i <= n; i++) wanted[list[i]] = 1 }
            $2 in wanted { split($1, path, "/"); print path[3] }' | sort -u
}
# The program's processes and its browser's, watchdog included.
own_pids() { { pgrep -f -- "$own_profile"; pgrep -f -- 'Quillora\.exe'; } | sort -u; }
browser_gone() { ! pgrep -f -- "$own_profile" >/dev/null; }
profiles_gone() { [ -z "$(find "$WINEPREFIX/drive_c/users" -maxdepth 4 -name 'quillora-browser-*' 2>/dev/null)" ]; }
# The face between the marks just past three o'clock, beyond the hands' reach: light and opaque.
face_shown() {
    local r g b
    IFS=, read -r r g b <<<"$(pixel $((centre_x + 276)) $((centre_y + 14)))"
    [ "${r:-0}" -gt 220 ] && [ "${g:-0}" -gt 215 ] && [ "${b:-0}" -gt 200 ]
}
# The rim at nine o'clock: dark.
rim_shown() {
    local r g b
    IFS=, read -r r g b <<<"$(pixel $((centre_x - 307)) $centre_y)"
    [ "${r:-255}" -lt 90 ] && [ "${g:-255}" -lt 90 ] && [ "${b:-255}" -lt 120 ]
}
start_program() {
    env "$@" wine "$work/app/Quillora.exe" >/dev/null 2>&1 &
    program=$!
}
program_ended() { ! kill -0 "$program" 2>/dev/null; }
wait_program() {
    if wait_for 30 program_ended; then
        wait "$program"
        exit_code=$?
    else
        kill -9 "$program"
        exit_code=timeout
    fi
    program=
}
# A menu that does not come is a failed check, not a script that stops on its missing position.
quit_through_menu() {
    if right_press_menu "$centre_x" $((centre_y + 100)); then
        click_menu_item "$menu_rect" 3 3
    else
        fail "the right button brings the menu"
    fi
}

# --- The clock page on the screen -------------------------------------------------------------------
start_program QUILLORA_BROWSER_TRACE="$(winepath -w "$work/trace.txt")"
check "the window appears" wait_for 60 window_visible
hsetroot -solid '#3366cc' >/dev/null 2>&1
place_window
check "the page's face appears within a minute" wait_for 60 face_shown
# Right of the dial, beyond its shadow: the page is transparent there.
beside_dial_shows_desktop() { [ "$(pixel $((centre_x + 420)) "$centre_y")" = "$desktop" ]; }
check "the desktop shows where the page is transparent" wait_for 5 beside_dial_shows_desktop
check "the rim is drawn where the page draws it" rim_shown
screenshot browser-clock.png
dial() { LC_ALL=C import -window root -crop "560x560+$((centre_x - 280))+$((centre_y - 280))" -depth 8 rgb:- 2>/dev/null | md5sum; }
first=$(dial)
dial_changed() { [ "$(dial)" != "$first" ]; }
check "the second hand moves" wait_for 5 dial_changed
# A screen reader's client in another process (Wine's) reads the clock: named with its time, to the
# minute, over the weekday and the date; a minute later, the new time.
# One look by the client, bounded: Wine's client now and then never returns (seen once in a
# helper's 14 runs), which then counts as finding nothing.
screen_reader() { timeout -k 5 20 wine "$bin/uia_client.exe" QuilloraMainWindow 2>/dev/null | tr -d '\r'; }
clock_time() { screen_reader | sed -n 's/^ *50006 graphic \([0-9]\{1,2\}:[0-9][0-9].*\)$/\1/p'; }
tree=$(screen_reader)
note "what a screen reader finds: $(tr '\n' '|' <<<"$tree")"
first_time=$(clock_time)
check "a screen reader finds the clock named with its time" bash -c '[ -n "$1" ]' _ "$first_time"
check "and the weekday and the date as its texts" \
    bash -c '[ "$(grep -c "^ *50020 text ." <<<"$1")" -ge 2 ]' _ "$tree"
# Asked every few seconds: the time changes once a minute.
time_moved_on() {
    local now
    now=$(clock_time)
    [ -n "$now" ] && [ "$now" != "$first_time" ] && return 0
    sleep 2
    return 1
}
check "a minute later, the new time" wait_for 75 time_moved_on
check "frames come from the browser" contains "$(cat "$work/trace.txt")" '"method":"Page.screencastFrame"'
check "no process of the program or its browser listens on a TCP port" \
    same "$(comm -12 <(listening_pids) <(own_pids) | tr '\n' ' ')" ""
check "and no DevToolsActivePort file names one" \
    same "$(find "$WINEPREFIX/drive_c/users" -path '*quillora-browser-*' -name DevToolsActivePort 2>/dev/null)" ""

# --- Drag over the page -----------------------------------------------------------------------------
xdotool mousemove "$centre_x" $((centre_y + 120))
wait_for 5 pointer_over_clock
xdotool mousedown 1
for _ in $(seq 10); do
    xdotool mousemove_relative -- 10 5
    sleep 0.05
done
xdotool mouseup 1
moved_by_drag() { [ "$(line_of main "$(probe info)")" = "$((left + 100)) $((top + 50)) 1115 721" ]; }
check "a drag moves the window by the mouse's distance" wait_for 5 moved_by_drag
place_window

# --- The browser stops answering: the window does not, and the browser is replaced ----------------
before=$(browser_main)
kill -STOP -- "-$before"
asked=$(probe ask 30)
check "a call that waits for the hung browser answers within its bound" \
    bash -c '[ "$1" = 1 ] && [ "$2" -ge 2500 ] && [ "$2" -lt 10000 ]' _ "$(line_of answered "$asked")" "$(line_of milliseconds "$asked")"
note "$(tr '\n' ' ' <<<"$asked")"
check "and the window goes on answering its messages" same "$(line_of responsive "$(probe responsive 1)")" "1"
browser_replaced() {
    local now
    now=$(browser_main)
    [ -n "$now" ] && [ "$now" != "$before" ]
}
check "a browser that stops answering is ended and started again" wait_for 30 browser_replaced
stopped_gone() { ! kill -0 "$before" 2>/dev/null; }
check "and the stopped one is gone" wait_for 15 stopped_gone
first=$(dial)
check "the clock goes on with the new browser" wait_for 30 dial_changed

# --- The browser dies: it comes back with the page ----------------------------------------------------
before=$(browser_main)
kill -9 "$before"
check "a killed browser is started again" wait_for 30 browser_replaced
check "and the clock is back, where the window now is" wait_for 30 face_shown

# --- Quit from the menu: nothing of the browser is left ---------------------------------------------
quit_through_menu
wait_program
check "the quit item ends the program with exit code 0" same "$exit_code" "0"
check "no browser process outlives the program" wait_for 15 browser_gone
check "no temporary profile is left" wait_for 15 profiles_gone
lasting_profile() { find "$WINEPREFIX/drive_c/users" -maxdepth 5 -path '*/AppData/Local/Quillora/Browser Profile' -type d; }
check "the browser's lasting profile stays, in the user's local application data" \
    test -n "$(lasting_profile)"

# --- Closed from outside, as at the end of a session ------------------------------------------------
start_program
check "the window comes up once more" wait_for 60 window_visible
place_window
check "with its clock" wait_for 60 face_shown
probe close
wait_program
check "a window closed from outside ends the program with exit code 0" same "$exit_code" "0"
check "and leaves no browser" wait_for 15 browser_gone
check "and no profile" wait_for 15 profiles_gone

# --- Killed outright ------------------------------------------------------------------------------
start_program
check "the window comes up again" wait_for 60 window_visible
place_window
check "the clock comes up again" wait_for 60 face_shown
kill -9 "$program"
wait "$program" 2>/dev/null
program=
check "a killed program leaves no browser" wait_for 15 browser_gone
check "and no profile" wait_for 15 profiles_gone

# --- No browser -------------------------------------------------------------------------------------
start_program QUILLORA_BROWSER=/nonexistent/chromium
box=$(probe box 30)
check "a box says where the engine looked" contains "$box" "/nonexistent/chromium"
check "and which variable to set" contains "$box" "QUILLORA_BROWSER"
screenshot no-browser.png
close_box_with_return
check "then the window shows without a view" wait_for 30 window_visible
quit_through_menu
wait_program
check "and quitting still gives exit code 0" same "$exit_code" "0"

# --- A browser that sends bad data ----------------------------------------------------------------
# Text that is not JSON, an unknown message, a frame that is not a PNG, a frame larger than the
# view and a JSON array, then a good frame of one colour (tests/e2e/fake_browser.py).
start_program QUILLORA_BROWSER="$here/fake_browser.py"
check "with a misbehaving browser the window appears" wait_for 60 window_visible
place_window
good_frame_shown() { [ "$(pixel "$centre_x" "$centre_y")" = "34,153,68" ]; }
check "bad data is dropped and the good frame after it is shown" wait_for 30 good_frame_shown
acks=$(cat "$(find "$WINEPREFIX/drive_c/users" -path '*Quillora/Browser Profile/acks' 2>/dev/null | head -n1)" 2>/dev/null)
check "every frame, good or bad, is acknowledged" same "$acks" "3"
check "the program still answers" window_visible
quit_through_menu
wait_program
check "and quits with exit code 0" same "$exit_code" "0"

# --- The user package, unpacked into an empty folder and run as it is ------------------------------
if [ -n "$package" ]; then
    rm -rf "$work/app"
    mkdir -p "$work/app"
    (cd "$work/app" && cmake -E tar xf "$package")
    check "the package holds the program, the browser engine, the page, the README, the licence and how to run it" \
        same "$(cd "$work/app" && find . -type f | LC_ALL=C sort | tr '\n' ' ')" \
        "./HOW-TO-RUN.txt ./LICENSE ./Quillora.exe ./README.md ./html/index.html ./node.dll "
    start_program
    check "the unpacked program shows the clock" wait_for 60 window_visible
    place_window
    check "with its face drawn by the browser" wait_for 60 face_shown
    quit_through_menu
    wait_program
    check "and quits through its menu with exit code 0" same "$exit_code" "0"
fi

echo "screenshots: $work/browser-clock.png $work/no-browser.png"
finish
