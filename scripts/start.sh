#!/usr/bin/env bash
# Installs what is missing, builds Pixelbay and starts the window program with any files given.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    cat >&2 <<MSG
start: there is no display here, so the window cannot open. Either run it under a virtual one:
    xvfb-run -a build/pixelbay [FILE...]
or convert from the command line:
    build/pixelbay-convert --help
MSG
    exit 1
fi
exec build/pixelbay "$@"
