#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# check-sources.sh: the checks on the sources themselves, before anything is built: every C++
# file as clang-format (.clang-format) writes it, and the licence line in the first comment of
# every source file, script, build file and man page.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-format >/dev/null || { echo "check-sources: clang-format is missing" >&2; exit 1; }
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

missing=0
while IFS= read -r -d '' file; do
    case $file in
        *.cpp|*.h|*.sh|*.py|*.bash|*.fish|*.1|*/CMakeLists.txt|CMakeLists.txt|*.supp|.ci/run|\
        packaging/completion/_*) ;;
        *) continue ;;
    esac
    if ! head -n 3 "$file" | grep -q 'SPDX-License-Identifier: MIT'; then
        echo "check-sources: $file: no SPDX-License-Identifier line in its first comment" >&2
        missing=1
    fi
done < <(git ls-files -z)
[[ $missing -eq 0 ]] || exit 1
echo "check-sources: format and licence lines ok" >&2
