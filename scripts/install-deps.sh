#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# install-deps.sh [build] [test]: installs the Debian 12 packages that Pixelbay needs for each
# purpose given (default: both), only those that are missing, and says which and why before
# it does. Runs apt-get as root, through sudo when needed.
#   build  building and running both programs
#   test   the test suite, the sanitizer and fuzz builds, the package check and the benchmarks
set -euo pipefail

declare -A why=(
    [build-essential]="C++ compiler" [cmake]="build" [ninja-build]="build"
    [pkg-config]="build" [libjpeg62-turbo-dev]="JPEG library"
    [liblcms2-dev]="colour profiles (Little CMS 2)" [qt6-base-dev]="the window"
    [libspng-dev]="reading PNG files (libspng)"
    [zlib1g-dev]="writing PNG files (zlib's deflate, run on bands in parallel)"
    [libswscale-dev]="resizing (libswscale's Lanczos filter)"
    [libavutil-dev]="resizing (libswscale's log level)"
    [libgif-dev]="GIF reader (giflib)" [libwebp-dev]="WebP reader (libwebp)"
    [libheif-dev]="HEIF/HEIC reader (libheif)"
    [webp]="tests' reference WebP decoder (dwebp)"
    [libheif-examples]="tests' reference HEIF decoder and encoder (heif-convert, heif-enc)"
    [libvips-tools]="benchmarks' resize peer (vipsthumbnail)"
    [fonts-dejavu-core]="the window's text"
    [googletest]="test suite" [libgtest-dev]="test suite" [libgmock-dev]="test suite"
    [clang]="fuzzing" [libclang-rt-14-dev]="fuzzing"
    [libjpeg-turbo-progs]="tests' reference coder (cjpeg, djpeg)"
    [imagemagick]="tests' and benchmarks' reference"
    [python3-pil]="tests' and benchmarks' reference (Pillow)"
    [xvfb]="window tests and screenshot on a virtual display"
    [xauth]="window tests and screenshot on a virtual display"
    [xdotool]="window tests and screenshot: driving the window"
    [openbox]="window tests: a window manager on the virtual display"
    [appstream]="checking the AppStream data" [lintian]="checking the Debian package"
    [bash-completion]="testing the bash completion" [clang-format]="checking the format"
    [libgs-common]="tests' Adobe RGB and CMYK ICC profiles"
    [man-db]="checking the manual pages format"
    [netpbm]="benchmarks' palette peer (pnmquant)" [bc]="benchmarks' sums (bench/epaper.sh)"
)
build=(build-essential cmake ninja-build pkg-config libjpeg62-turbo-dev liblcms2-dev
       libspng-dev zlib1g-dev libswscale-dev libavutil-dev libgif-dev libwebp-dev libheif-dev
       qt6-base-dev fonts-dejavu-core)
test=(googletest libgtest-dev libgmock-dev clang libclang-rt-14-dev libjpeg-turbo-progs
      imagemagick python3-pil xvfb xauth xdotool openbox appstream lintian bash-completion
      clang-format libgs-common man-db libvips-tools netpbm bc webp libheif-examples)

purposes=("$@")
[[ ${#purposes[@]} -eq 0 ]] && purposes=(build test)
packages=()
for purpose in "${purposes[@]}"; do
    case "$purpose" in
        build) packages+=("${build[@]}") ;;
        test) packages+=("${test[@]}") ;;
        *) echo "install-deps: unknown purpose '$purpose' (build or test)" >&2; exit 2 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "install-deps: these Debian packages are missing and will be installed with apt-get:" >&2
for p in "${missing[@]}"; do printf '  %-22s %s\n' "$p" "${why[$p]}" >&2; done
echo "  (run with --no-install to skip this, on a machine set up otherwise)" >&2
as_root=()
if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "install-deps: run as root or install sudo" >&2; exit 1; }
    as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
if ! "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
    "${as_root[@]}" apt-get update
    "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
