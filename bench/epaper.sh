#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# bench/epaper.sh: pictures for colour e-paper and adaptive palettes, as bench/README.md's epaper
# section describes: the simulated Spectra 6 panel's mean CIEDE2000 beside an npm e-paper
# converter, the time of every dither on the 20 MP photo beside ImageMagick, and --refine's
# blurred PSNR beside ImageMagick and pnmquant.
#
#   bench/epaper.sh --images DIR [--peer DIR] [--runs N] [WORKDIR]
#
# DIR holds big-src.jpg and mid-src.jpg (make-images.sh); the two other panel photos come from
# the same wallpaper package (/usr/share/backgrounds). --peer: a folder where
# `npm install @aitjcize/epaper-image-convert@0.1.20` was run (outside the repository; it
# needs libcairo2-dev, libpango1.0-dev and librsvg2-dev to build its canvas module).
set -euo pipefail

die() { echo "bench/epaper.sh: $*" >&2; exit 2; }
repo=$(cd "$(dirname "$0")/.." && pwd)
images="" peer="" runs=5 work=""
while [ $# -gt 0 ]; do
    case $1 in
        --images) [ $# -ge 2 ] || die "--images needs a directory"; images=$2; shift 2 ;;
        --peer) [ $# -ge 2 ] || die "--peer needs a directory"; peer=$2; shift 2 ;;
        --runs) [ $# -ge 2 ] || die "--runs needs a number"; runs=$2; shift 2 ;;
        -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) die "unknown option $1" ;;
        *) [ -z "$work" ] || die "one WORKDIR only"; work=$1; shift ;;
    esac
done
[ -n "$images" ] && [ -f "$images/big-src.jpg" ] && [ -f "$images/mid-src.jpg" ] ||
    die "give --images DIR with big-src.jpg and mid-src.jpg (see bench/README.md)"
[[ $runs =~ ^[0-9]+$ ]] && [ "$runs" -ge 1 ] || die "--runs needs a positive number"
convert=$repo/build/pixelbay-convert
sim=$repo/build/pixelbay-panel-sim
[ -x "$convert" ] && [ -x "$sim" ] || die "build first (build/pixelbay-convert, build/pixelbay-panel-sim)"
work=${work:-${TMPDIR:-/tmp}/pixelbay-epaper}
mkdir -p "$work"
cd "$work"

# The median of the wall times of `runs` runs of a command, in seconds.
median() {
    local times=()
    for _ in $(seq "$runs"); do
        /usr/bin/time -f %e -o time.txt "$@" >/dev/null 2>&1 || die "failed: $*"
        times+=("$(cat time.txt)")
    done
    printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

cat > spectra6.txt <<'PALETTE'
#000000 #020202
#ffffff #bec8c8
#ffff00 #cdca00
#ff0000 #871300
#ffffff #bec8c8
#0000ff #05409e
#00ff00 #27663c
PALETTE

echo "== simulated Spectra 6 panel, 800x480: mean CIEDE2000 (blur 1.5 px, linear light)"
photos="bird:$images/big-src.jpg ladybird:$images/mid-src.jpg"
photos+=" fossa:/usr/share/backgrounds/Fossa_by_Jasper_Roks.jpg"
photos+=" paint:/usr/share/backgrounds/Painting-Colors_by__herobrine7gamer.jpg"
names=""
for p in $photos; do
    name=${p%%:*}
    [ -f "${p#*:}" ] || die "${p#*:} is missing (make-images.sh installs it)"
    "$convert" --overwrite --resize 800x480 --fit cover "${p#*:}" "$name.bmp"
    /usr/bin/convert "$name.bmp" "$name.png"
    names+=" $name"
done
score() {  # PHOTO OUTPUT: the mean CIEDE2000 of OUTPUT (any format ImageMagick reads)
    /usr/bin/convert "$2" -type TrueColor BMP3:score.bmp
    "$sim" "$1.bmp" score.bmp spectra6.txt | cut -d' ' -f1
}
ours() {  # LABEL ARGS...: our converter with ARGS on every photo
    local label=$1 line="" sum=0
    shift
    for n in $names; do
        "$convert" --overwrite --palette spectra6.txt "$@" "$n.bmp" out.bmp
        local s
        s=$(score "$n" out.bmp)
        line+=" $s"
        sum=$(echo "$sum + $s" | bc -l)
    done
    printf '%-40s%s  mean %.2f\n' "$label" "$line" "$(echo "$sum / 4" | bc -l)"
}
echo "photos:$names"
ours "written colours, sRGB (before)" --match written --no-linear
ours "appearances, sRGB values" --no-linear
ours "appearances, linear light (default)"
for d in atkinson jjn stucki burkes sierra sierra-lite blue-noise; do
    ours "appearances, linear, $d" --dither "$d"
done
if [ -n "$peer" ]; then
    cli=$peer/node_modules/@aitjcize/epaper-image-convert/src/cli.js
    [ -f "$cli" ] || die "$cli is missing"
    for preset in balanced soft dynamic; do
        for method in rgb lab; do
            line="" sum=0
            for n in $names; do
                node "$cli" "$n.png" peer.png -f png -d 800x480 --palette-preset spectra6 \
                    -p "$preset" --color-method "$method" >/dev/null 2>&1
                s=$(score "$n" peer.png)
                line+=" $s"
                sum=$(echo "$sum + $s" | bc -l)
            done
            printf '%-40s%s  mean %.2f\n' "peer $preset $method" "$line" "$(echo "$sum / 4" | bc -l)"
        done
    done
    echo "time, the ladybird at 800x480: ours $(median "$convert" --overwrite --palette spectra6.txt ladybird.bmp out.bmp) s," \
         "peer $(median node "$cli" ladybird.png peer.png -f png -d 800x480 --palette-preset spectra6 -p balanced) s"
fi

echo "== every dither, the 20 MP photo as a 24-bit BMP to epaper7 (median of $runs)"
[ -f big.bmp ] || djpeg -bmp "$images/big-src.jpg" > big.bmp
/usr/bin/python3 "$repo/bench/palette_quality.py" palette epaper7 epaper7.png
echo "ImageMagick -dither FloydSteinberg -remap: $(median /usr/bin/convert big.bmp -dither FloydSteinberg -remap epaper7.png BMP3:im.bmp) s"
for d in fs atkinson jjn stucki burkes sierra sierra-lite bayer blue-noise none; do
    /usr/bin/time -f %M -o mem.txt "$convert" --overwrite --palette epaper7 --dither "$d" big.bmp out.bmp
    echo "$d: $(median "$convert" --overwrite --palette epaper7 --dither "$d" big.bmp out.bmp) s, $(cat mem.txt) KB"
done
echo "fs --linear: $(median "$convert" --overwrite --palette epaper7 --linear big.bmp out.bmp) s"

echo "== --refine at 16 colours: blurred PSNR (1.5 px) and seconds"
cp big.bmp photo.bmp
"$convert" --overwrite "$images/mid-src.jpg" ladybird-full.bmp
for f in photo ladybird-full; do
    "$convert" --overwrite --bits 4 "$f.bmp" plain.bmp
    "$convert" --overwrite --bits 4 --refine "$f.bmp" refined.bmp
    /usr/bin/convert "$f.bmp" -colors 16 BMP3:im.bmp
    line="$f:"
    for o in plain refined im; do
        line+=" $o $(/usr/bin/python3 "$repo/bench/palette_quality.py" psnr "$f.bmp" "$o.bmp" | cut -d' ' -f1)"
    done
    if command -v pnmquant >/dev/null; then
        bmptopnm "$f.bmp" 2>/dev/null > in.ppm
        pnmquant -fs 16 in.ppm 2>/dev/null > pq.ppm
        /usr/bin/convert pq.ppm BMP3:pq.bmp
        line+=" pnmquant $(/usr/bin/python3 "$repo/bench/palette_quality.py" psnr "$f.bmp" pq.bmp | cut -d' ' -f1)"
    fi
    echo "$line; time plain $(median "$convert" --overwrite --bits 4 "$f.bmp" plain.bmp) s, refined $(median "$convert" --overwrite --bits 4 --refine "$f.bmp" refined.bmp) s"
done
