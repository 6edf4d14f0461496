#!/bin/bash
# Runs a test program in a window system of its own: a virtual X display, a private home and XDG folders, no
# desktop session (so file dialogs are Qt's own), and the program's exit status passed on.
# Usage: on-virtual-display.sh <program> [arguments...]
set -euo pipefail

if [ -z "${QUILLET_ON_VIRTUAL_DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1400x1000x24" env QUILLET_ON_VIRTUAL_DISPLAY=1 "$0" "$@"
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

export HOME=$home/home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache
export XDG_RUNTIME_DIR=$home/runtime
export QT_QPA_PLATFORM=xcb
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION QT_QPA_PLATFORMTHEME GNOME_DESKTOP_SESSION_ID KDE_FULL_SESSION
mkdir -p "$HOME" && mkdir -m 0700 "$XDG_RUNTIME_DIR"

status=0
"$@" || status=$?
exit "$status"
