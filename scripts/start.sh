#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# start.sh [--no-install] [FILE...]: installs what building and running need (and only that;
# it says what before it does), builds Pixelbay without its tests and starts the window
# program with any files given. --no-install skips the installing, for machines set up
# otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ "${1:-}" == "--no-install" ]]; then
    shift
else
    scripts/install-deps.sh build
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIXELBAY_BUILD_TESTS=OFF >/dev/null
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
