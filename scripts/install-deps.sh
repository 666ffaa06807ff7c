#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Pixelbay need, only those
# that are missing. Runs apt-get as root, through sudo when needed.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    libjpeg62-turbo-dev qt6-base-dev fonts-dejavu-core
    googletest libgtest-dev libgmock-dev
    clang libclang-rt-14-dev
    libjpeg-turbo-progs imagemagick python3-pil xvfb xauth xdotool
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

as_root=()
if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "install-deps: run as root or install sudo" >&2; exit 1; }
    as_root=(sudo)
fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
if ! "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
    "${as_root[@]}" apt-get update
    "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
