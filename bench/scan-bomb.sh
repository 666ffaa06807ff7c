#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scan-bomb.sh [RUNS] [WORKDIR]: times how long the converter takes to refuse the worst
# progressive JPEG of its kind: a 2 KB grey file of 64 scans that holds 16x16 pixels but
# declares 26000x26000, so that every scan runs over 676 megapixels with no data (a scan costs
# time over the whole picture whatever it holds). Prints each run's wall, user and system time
# and peak memory, then the load. The converter refuses it when scans times the picture's area
# pass its budget; without that bound each scan took about 0.1 s here, 500 scans about a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
work=${2:-$(mktemp -d)}
converter=${PIXELBAY_CONVERT:-build/pixelbay-convert}
mkdir -p "$work"

/usr/bin/python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
with open(work + '/small.pgm', 'wb') as f:
    f.write(b'P5\n16 16\n255\n' + bytes((x * 13 + y * 7) % 256 for y in range(16) for x in range(16)))
with open(work + '/scans.txt', 'w') as f:
    # The DC scan, then one scan for each AC coefficient: 64 scans.
    f.write('0: 0 0 0 0;\n' + ''.join(f'0: {k} {k} 0 0;\n' for k in range(1, 64)))
PY
cjpeg -grayscale -scans "$work/scans.txt" -outfile "$work/small.jpg" "$work/small.pgm"
/usr/bin/python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
data = bytearray(open(work + '/small.jpg', 'rb').read())
at = data.find(b'\xff\xc2')  # the progressive frame header: height, then width
data[at + 5:at + 7] = (26000).to_bytes(2, 'big')
data[at + 7:at + 9] = (26000).to_bytes(2, 'big')
open(work + '/bomb.jpg', 'wb').write(data)
PY
echo "scan bomb: $(stat -c %s "$work/bomb.jpg") bytes, 64 scans, 26000x26000 declared"
for ((i = 1; i <= runs; i++)); do
    /usr/bin/time -f "run $i: %e s wall, %U s user, %S s system, %M KB peak" \
        "$converter" -q --to bmp "$work/bomb.jpg" /dev/null 2>&1 | grep '^run' || true
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
