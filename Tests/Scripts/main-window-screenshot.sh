#!/bin/bash
# Starts the program on a virtual X display with an empty home, waits until its window shows something,
# saves a screenshot of the display, then ends the program with SIGTERM, which must quit it cleanly.
# Usage: main-window-screenshot.sh <Quillet executable> <screenshot.png>
set -euo pipefail

program=$1
screenshot=$2

if [ -z "${QUILLET_ON_VIRTUAL_DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1400x1000x24" env QUILLET_ON_VIRTUAL_DISPLAY=1 "$0" "$@"
fi

fail() {
    echo "main-window-screenshot: $*" >&2
    exit 1
}

home=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -rf "$home"
}
trap cleanup EXIT

export HOME=$home/home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/runtime
export QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" && mkdir -m 0700 "$XDG_RUNTIME_DIR"
mkdir -p "$(dirname "$screenshot")"
rm -f "$screenshot"

"$program" &
pid=$!

# Polls `check` every tenth of a second for up to a minute, failing early when the program has gone.
wait_for() {
    local what=$1
    shift
    for _ in $(seq 600); do
        if "$@"; then
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || fail "the program ended before $what"
        sleep 0.1
    done
    fail "timed out waiting for $what"
}

window_mapped() {
    xwininfo -name Quillet 2>/dev/null | grep -q 'Map State: IsViewable'
}
wait_for "its window" window_mapped

# A freshly mapped window may not have painted yet: a drawn window has far more than a handful of colours.
window_painted() {
    import -window root "$screenshot" 2>/dev/null || return 1
    local colours
    colours=$(identify -format '%k' "$screenshot" 2>/dev/null) || return 1
    [ "$colours" -gt 32 ]
}
wait_for "its window to be drawn" window_painted

[ -s "$screenshot" ] || fail "the screenshot is empty"
file --brief "$screenshot" | grep -q '^PNG image data' || fail "the screenshot is not a PNG"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "the program did not quit cleanly on SIGTERM (status $status)"
echo "main-window-screenshot: saved $screenshot"
