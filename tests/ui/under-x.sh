#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# under-x.sh PROGRAM [ARGS...]: runs PROGRAM on the X display that xvfb-run opened, under the
# openbox window manager and with Qt's X11 platform, as the window runs on a user's desktop.
#   xvfb-run -a -s "-screen 0 1280x1024x24" tests/ui/under-x.sh build/pixelbay_ui_x11_tests
set -euo pipefail
[[ -n "${DISPLAY:-}" ]] || { echo "under-x.sh: no DISPLAY (run it through xvfb-run)" >&2; exit 1; }

# The server answers before anything is started on it (on a loaded machine it may take a while).
for _ in $(seq 100); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.1
done
wm=""
trap '[[ -z "$wm" ]] || { kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true; }' EXIT
# The window manager is there once it answers for the desktops it manages; one that gave up at
# its start is started again, twice at most.
for _ in 1 2 3; do
    openbox --sm-disable &
    wm=$!
    for _ in $(seq 100); do
        xdotool get_num_desktops >/dev/null 2>&1 && break
        kill -0 "$wm" 2>/dev/null || break
        sleep 0.1
    done
    xdotool get_num_desktops >/dev/null 2>&1 && break
    kill "$wm" 2>/dev/null || true
    wait "$wm" 2>/dev/null || true
    wm=""
done
[[ -n "$wm" ]] || { echo "under-x.sh: openbox did not start" >&2; exit 1; }

QT_QPA_PLATFORM=xcb "$@"
