#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# check-package.sh BUILD-DIR: makes the Debian package of a built tree with cpack, checks it
# with lintian (no errors allowed), and installs it into a scratch root to run both programs'
# --version and the man page from there.
set -euo pipefail
build=${1:?usage: check-package.sh BUILD-DIR}
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/pixelbay_*.deb | head -1)
echo "package: $deb" >&2
dpkg-deb --field "$deb" Package Version Depends >&2
if command -v lintian >/dev/null; then
    # Errors fail; warnings are shown. Running as root is lintian's own complaint, not ours.
    lintian --allow-root --fail-on error "$deb" >&2
else
    echo "package: lintian is not installed; not checked" >&2
fi
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
"$root/usr/bin/pixelbay-convert" --version >&2
QT_QPA_PLATFORM=offscreen "$root/usr/bin/pixelbay" --version >&2
MANPATH="$root/usr/share/man" man -P cat pixelbay-convert 2>/dev/null | grep -q -- '--skip-existing'
echo "package: ok" >&2
