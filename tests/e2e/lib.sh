# Shared by the end-to-end scripts: named checks, the probe in the Wine session, screen pixels.
# Expects $bin (the probe's directory) and $work.
failures=0

note() { echo "  $*"; }
pass() { echo "ok   $1"; }
fail() {
    echo "FAIL $1"
    failures=$((failures + 1))
}
# check <name> <command...>: one named check.
check() {
    local name=$1
    shift
    if "$@"; then pass "$name"; else fail "$name"; fi
}
same() {
    [ "$1" = "$2" ] && return 0
    note "expected '$2'"
    note "     got '$1'"
    return 1
}
contains() {
    grep -qF -- "$2" <<<"$1" && return 0
    note "expected to find '$2' in:"
    sed 's/^/    /' <<<"$1"
    return 1
}
lacks() {
    grep -qF -- "$2" <<<"$1" || return 0
    note "did not expect '$2'"
    return 1
}

# Passed on line by line: what a probe running in the background prints can be waited for while it
# runs (tr would hold it in its buffer until the probe ends).
probe() { wine "$bin/window_probe.exe" "$@" 2>/dev/null | sed -u 's/\r//g'; }
line_of() { grep "^$1 " <<<"$2" | head -n1 | cut -d' ' -f2-; }

# The colour of a screen pixel as "r,g,b".
pixel() {
    LC_ALL=C import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
        sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p'
}
screenshot() { import -window root "$work/$1"; }

# wait_for <seconds> <command...>: runs the command until it succeeds, at most until the deadline.
# Every wait is for a condition: a slow machine only takes longer, a fast one does not wait.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# Wine gives a layered window's X window the shape of its frame's opaque pixels a moment after
# they show; until then X hands a press there to the desktop, which the program never sees. A press
# on the clock waits until X has the clock under the pointer.
pointer_over_clock() { [ "$(window_under_pointer)" = Quillora ]; }
# The name of X's window under the pointer; empty over the desktop.
window_under_pointer() {
    xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p' | xargs -r xdotool getwindowname 2>/dev/null
}
in_menu_mode() { [ "$(line_of in-menu "$(probe info)")" = 1 ]; }
# right_press_menu <x> <y>: a right press on the clock there, held until the menu it brings shows
# and the program tracks it, then released, as from a hand (under Wine a release already waiting
# when the menu starts may close it at once). Sets menu_rect to the menu's "x y w h"; when no menu
# comes it is empty, and the program's window state and a screenshot (no-menu.png) tell why.
right_press_menu() {
    xdotool mousemove "$1" "$2"
    wait_for 5 pointer_over_clock
    xdotool mousedown 3
    menu_rect=$(line_of menu "$(probe menu 30)")
    [ "$menu_rect" = none ] && menu_rect=
    [ -n "$menu_rect" ] && wait_for 5 in_menu_mode
    xdotool mouseup 3
    [ -n "$menu_rect" ] && return 0
    note "no menu; X's window under the pointer: $(window_under_pointer); the program's windows:" \
        "$(probe info | tr '\n' ' ')"
    # With the stand-in engine: whether the press reached the program at all (the host hands it on).
    [ -s "$work/engine.log" ] && note "the engine's last calls: $(tail -n 4 "$work/engine.log" | tr '\n' ';')"
    screenshot no-menu.png
    return 1
}
# A key goes to the window Wine has made the foreground, and reaches it only while X has the
# keyboard on it. Wine arranges both as a box shows, but not always (X kept the keyboard on the
# window under the pointer, and the key went to the desktop). A click on the box, beside its
# text, makes it the foreground as a hand would; the pointer then stays over it. While a box of
# the program shows, it is the only shown window titled so.
close_box_with_return() {
    local box X Y WIDTH HEIGHT SCREEN WINDOW
    box=$(xdotool search --onlyvisible --name '^Quillora$' | head -n1)
    if [ -n "$box" ]; then
        eval "$(xdotool getwindowgeometry --shell "$box")"
        xdotool mousemove $((X + 8)) $((Y + 8)) click 1
    fi
    xdotool key Return
}
# click_menu_item <x y w h> <position> <count>: clicks the item at a position of a menu of `count`
# items.
click_menu_item() {
    local x y w h
    read -r x y w h <<<"$1"
    xdotool mousemove $((x + w / 2)) $((y + h * (2 * $2 - 1) / (2 * $3))) click 1
}

finish() {
    [ "$failures" -eq 0 ] || { echo "$failures checks failed"; exit 1; }
    echo "all checks passed"
}
