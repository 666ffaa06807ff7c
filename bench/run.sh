#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# bench/run.sh: whole-process conversions of pixelbay-convert beside its peers, in one run on one
# machine. See bench/README.md for how to get the photographs and what each section measures.
#
#   bench/run.sh --images DIR [--pil-ops FILE] [--converter FILE] [--baseline FILE] [--runs N]
#                [--only SECTION,...] [WORKDIR]
#
# DIR holds big-src.jpg (as make-images.sh writes it). WORKDIR receives the derived workloads (kept between
# runs) and the outputs; default ${TMPDIR:-/tmp}/pixelbay-bench. Sections: bmp bmp-read quant
# palette jpeg-read jpeg-write stream panorama batch photo resize (all by default).
set -euo pipefail

die() { echo "bench/run.sh: $*" >&2; exit 2; }
note() { echo "bench/run.sh: $*" >&2; }

repo=$(cd "$(dirname "$0")/.." && pwd)
images=${PIXELBAY_BENCH_IMAGES:-}
pil_ops=${PIXELBAY_PIL_OPS:-}
converter=${PIXELBAY_CONVERT:-$repo/build/pixelbay-convert}
baseline=${PIXELBAY_BASELINE:-}
runs=5
only=""
work=""

while [ $# -gt 0 ]; do
    case $1 in
        --images) [ $# -ge 2 ] || die "--images needs a directory"; images=$2; shift 2 ;;
        --pil-ops) [ $# -ge 2 ] || die "--pil-ops needs a file"; pil_ops=$2; shift 2 ;;
        --converter) [ $# -ge 2 ] || die "--converter needs a file"; converter=$2; shift 2 ;;
        --baseline) [ $# -ge 2 ] || die "--baseline needs a file"; baseline=$2; shift 2 ;;
        --runs) [ $# -ge 2 ] || die "--runs needs a number"; runs=$2; shift 2 ;;
        --only) [ $# -ge 2 ] || die "--only needs a list of sections"; only=$2; shift 2 ;;
        -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) die "unknown option $1" ;;
        *) [ -z "$work" ] || die "one WORKDIR only"; work=$1; shift ;;
    esac
done

[ -n "$images" ] || die "give the photographs with --images DIR (see bench/README.md)"
[ -f "$images/big-src.jpg" ] || die "$images must hold big-src.jpg (see bench/README.md)"
[[ $runs =~ ^[0-9]+$ ]] && [ "$runs" -ge 1 ] || die "--runs needs a positive number"
[ "$runs" -ge 5 ] || note "fewer than 5 runs: medians are rough"
work=${work:-${TMPDIR:-/tmp}/pixelbay-bench}
mkdir -p "$work"
work=$(cd "$work" && pwd)

sections="bmp bmp-read quant palette jpeg-read jpeg-write stream panorama batch photo resize png"
if [ -n "$only" ]; then
    for s in ${only//,/ }; do
        [[ " $sections " == *" $s "* ]] || die "unknown section $s (sections: $sections)"
    done
    sections=${only//,/ }
fi
wanted() { [[ " $sections " == *" $1 "* ]]; }

for tool in /usr/bin/time djpeg cjpeg jpegtran; do
    command -v "$tool" >/dev/null || die "$tool is missing (apt-get install time libjpeg-turbo-progs)"
done
magick=/usr/bin/convert
mogrify=/usr/bin/mogrify
have_magick=0; [ -x "$magick" ] && [ -x "$mogrify" ] && have_magick=1
have_pil=0
if [ -n "$baseline" ] && [ ! -x "$baseline" ]; then die "no program $baseline"; fi
if [ -n "$pil_ops" ]; then
    [ -f "$pil_ops" ] || die "no file $pil_ops"
    /usr/bin/python3 -c 'import PIL' 2>/dev/null || die "/usr/bin/python3 lacks Pillow (python3-pil)"
    have_pil=1
else
    note "no --pil-ops FILE: Pillow is left out"
fi
have_ours=0
if [ -x "$converter" ]; then have_ours=1; else note "$converter is not built: only peers are timed"; fi

# ---- workloads, derived once and kept -------------------------------------------------------

derive() { # TARGET COMMAND...: runs the command when TARGET is missing
    local target=$1; shift
    [ -s "$target" ] && return 0
    "$@" || die "could not make $target"
    [ -s "$target" ] || die "could not make $target"
}
mkdir -p "$work/in" "$work/out"
big_bmp=$work/in/big.bmp
big_q90=$work/in/big-q90.jpg
derive "$big_bmp" djpeg -bmp -outfile "$big_bmp" "$images/big-src.jpg"
derive "$big_q90" cjpeg -quality 90 -outfile "$big_q90" "$big_bmp"
photos=$work/in/photos
if wanted batch; then
    # 20 photographs of 4.1 megapixels: crops of the big photo at different places, cut
    # losslessly, so every file has its own content.
    mkdir -p "$photos"
    for i in $(seq 0 19); do
        x=$(( (i % 5) * 864 )) y=$(( (i / 5) * 560 ))
        f=$(printf '%s/photo%02d.jpg' "$photos" $((i + 1)))
        derive "$f" jpegtran -crop "2560x1600+$x+$y" -copy none -outfile "$f" "$images/big-src.jpg"
    done
fi
read -r big_w big_h < <(head -c 26 "$big_bmp" | od -An -tu4 -j18 -w8)
big_bytes=$(stat -c %s "$big_bmp")

# ---- measuring ------------------------------------------------------------------------------

# A case is a list of tools; each tool has a label, an output to clear before each run, and a
# command. Each round runs every tool once; the order rotates from round to round, so that no
# tool always runs first or always after the same peer. One untimed round warms the caches.
labels=() outputs=() commands=()
case_begin() { # TITLE
    labels=() outputs=() commands=()
    printf '\n== %s\n' "$1"
}
add() { # LABEL OUTPUT COMMAND...
    local label=$1 output=$2; shift 2
    labels+=("$label"); outputs+=("$output"); commands+=("$(printf '%q ' "$@")")
}

clear_output() { # PATH: a file, or a directory whose contents go
    if [ -d "$1" ]; then find "$1" -mindepth 1 -delete; else rm -f "$1"; fi
}

run_once() { # INDEX: prints "seconds kilobytes"
    local i=$1 memfile=$work/time.out start end
    clear_output "${outputs[$i]}"
    eval "local -a cmd=(${commands[$i]})"
    start=$EPOCHREALTIME
    if ! /usr/bin/time -f %M -o "$memfile" "${cmd[@]}" >/dev/null 2>"$work/stderr.out"; then
        echo "bench/run.sh: ${labels[$i]} failed: ${commands[$i]}" >&2
        sed 's/^/    /' "$work/stderr.out" >&2
        echo "fail 0"
        return
    fi
    end=$EPOCHREALTIME
    echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }') $(tail -n1 "$memfile")"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "fail"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A time_of mem_of
case_run() {
    local n=${#labels[@]} round i k j
    local -a times mems
    for ((i = 0; i < n; i++)); do times[i]=""; mems[i]=0; run_once "$i" >/dev/null; done
    for ((round = 0; round < runs; round++)); do
        for ((k = 0; k < n; k++)); do
            i=$(( (k + round) % n ))
            read -r t m < <(run_once "$i")
            [ "$t" = fail ] && continue
            times[i]+="$t"$'\n'
            [ "$m" -gt "${mems[i]}" ] && mems[i]=$m
        done
    done
    printf '%-26s %10s %9s %11s\n' tool "median s" "peak MB" "$ratio_header"
    local ours_t=""
    for ((j = 0; j < n; j++)); do
        local t; t=$(printf '%s' "${times[j]}" | median)
        time_of[${labels[j]}]=$t
        mem_of[${labels[j]}]=${mems[j]}
        [ $j -eq 0 ] && ours_t=$t
        local ratio="-"
        if [ "$t" != fail ] && [ "$ours_t" != fail ]; then
            ratio=$(awk -v a="$ours_t" -v b="$t" 'BEGIN { printf "%.2f", a / b }')
        fi
        printf '%-26s %10s %9s %11s\n' "${labels[j]}" "$t" \
            "$(awk -v k="${mems[j]}" 'BEGIN { printf "%.0f", k / 1024 }')" "$ratio"
    done
}

# target LABEL_A FACTOR LABEL_B TEXT: time(A) at most FACTOR x time(B).
target() {
    local a=${time_of[$1]:-fail} b=${time_of[$3]:-fail}
    if [ "$a" = fail ] || [ "$b" = fail ]; then printf '  target %s: not measured\n' "$4"; return; fi
    awk -v a="$a" -v b="$b" -v f="$2" -v text="$4" 'BEGIN {
        printf "  target %s: %.2fx %s\n", text, a / b, (a <= f * b) ? "met" : "MISSED" }'
}
# memory_target LABEL LIMIT_KB TEXT
memory_target() {
    local m=${mem_of[$1]:-0}
    [ "${time_of[$1]:-fail}" = fail ] && { printf '  target %s: not measured\n' "$3"; return; }
    awk -v m="$m" -v l="$2" -v text="$3" 'BEGIN {
        printf "  target %s: %.0f MB of %.0f MB %s\n", text, m / 1024, l / 1024, (m <= l) ? "met" : "MISSED" }'
}

ours=pixelbay-convert
ratio_header="ours/tool"
if [ $have_ours -eq 0 ]; then
    ratio_header="first/tool"
    add() { # without our converter every row is a peer; the ratio column compares to the first
        local label=$1 output=$2; shift 2
        [ "$label" = "$ours" ] || [[ $label == "$ours "* ]] && return 0
        labels+=("$label"); outputs+=("$output"); commands+=("$(printf '%q ' "$@")")
    }
fi

echo "pixelbay bench: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) processors, $runs runs per tool"
echo "load average before the run: $(cut -d' ' -f1-3 /proc/loadavg) (figures need an idle machine)"
echo "big photo ${big_w}x${big_h} ($((big_bytes / 1000000)) MB as 24-bit BMP)"
[ $have_ours -eq 1 ] && echo "converter: $converter ($("$converter" --version 2>/dev/null || echo '?'))"

out=$work/out
if wanted bmp; then
    case_begin "bmp: 24-bit BMP read and written again as 24-bit BMP"
    add "$ours" "$out/ours.bmp" "$converter" "$big_bmp" "$out/ours.bmp"
    add cp "$out/cp.bmp" cp "$big_bmp" "$out/cp.bmp"
    [ $have_magick -eq 1 ] && add imagemagick "$out/im.bmp" "$magick" "$big_bmp" "BMP3:$out/im.bmp"
    case_run
    target "$ours" 5 cp "ours <= 5 x cp"
    target "$ours" 0.2 imagemagick "ours <= 0.2 x imagemagick"
fi

if wanted bmp-read; then
    # The big photo as other programs write BMP files: RLE8 after a reduction to 256 colours, and
    # 32 bits with bit-field masks and an (opaque) alpha channel in a V5 header, as ImageMagick
    # writes every picture with alpha.
    [ $have_magick -eq 1 ] || die "the bmp-read section needs ImageMagick to make its inputs"
    big_rle8=$work/in/big-rle8.bmp
    big_bf32=$work/in/big-bf32.bmp
    derive "$big_rle8" "$magick" "$big_bmp" +dither -colors 256 -compress RLE "BMP3:$big_rle8"
    derive "$big_bf32" "$magick" "$big_bmp" -alpha set "BMP:$big_bf32"
    read -r rle_bits rle_comp < <(od -An -tu2 -j28 -N4 "$big_rle8" | awk '{ print $1, $2 }')
    read -r bf_bits bf_comp < <(od -An -tu2 -j28 -N4 "$big_bf32" | awk '{ print $1, $2 }')
    [ "$rle_bits $rle_comp" = "8 1" ] || die "$big_rle8 is not RLE8 ($rle_bits bits, compression $rle_comp)"
    [ "$bf_bits $bf_comp" = "32 3" ] || die "$big_bf32 is not 32-bit bit fields ($bf_bits bits, compression $bf_comp)"
    # Pillow's peer: open, convert to RGB, save a 24-bit BMP.
    pil_bmp24='import sys; from PIL import Image; Image.open(sys.argv[1]).convert("RGB").save(sys.argv[2], "BMP")'
    for kind in rle8 bf32; do
        if [ $kind = rle8 ]; then input=$big_rle8 title="RLE8 BMP ($((($(stat -c %s "$big_rle8") + 500000) / 1000000)) MB)"
        else input=$big_bf32 title="32-bit bit-field BMP with alpha"; fi
        case_begin "bmp-read: $title read and written as 24-bit BMP"
        add "$ours" "$out/ours.bmp" "$converter" "$input" "$out/ours.bmp"
        [ $kind = bf32 ] && add "$ours 24-bit in" "$out/ours24.bmp" "$converter" "$big_bmp" "$out/ours24.bmp"
        /usr/bin/python3 -c 'import PIL' 2>/dev/null &&
            add pillow "$out/pil.bmp" /usr/bin/python3 -c "$pil_bmp24" "$input" "$out/pil.bmp"
        add imagemagick "$out/im.bmp" "$magick" "$input" -type TrueColor "BMP3:$out/im.bmp"
        case_run
        target "$ours" 1 pillow "ours faster than pillow"
        target "$ours" 1 imagemagick "ours faster than imagemagick"
        [ $kind = bf32 ] && target "$ours" 1.5 "$ours 24-bit in" "bit fields <= 1.5 x plain 24-bit"
    done
fi

if wanted quant; then
    limit=$(( (big_w * big_h * 4 + 32 * 1024 * 1024) / 1024 ))
    for depth in "8 256" "4 16"; do
        read -r bits colors <<<"$depth"
        case_begin "quant: 24-bit BMP to $bits-bit BMP, $colors colours, dithered"
        add "$ours" "$out/ours.bmp" "$converter" --bits "$bits" --colors "$colors" "$big_bmp" "$out/ours.bmp"
        [ $have_pil -eq 1 ] && add pillow "$out/pil.bmp" /usr/bin/python3 "$pil_ops" octree-fs "$big_bmp" "$out/pil.bmp" "$colors"
        [ $have_magick -eq 1 ] && add imagemagick "$out/im.bmp" "$magick" "$big_bmp" -dither FloydSteinberg \
            -colors "$colors" -type palette -compress none "BMP3:$out/im.bmp"
        case_run
        target "$ours" 0.6 pillow "ours <= 0.6 x pillow"
        target "$ours" 0.2 imagemagick "ours <= 0.2 x imagemagick"
        memory_target "$ours" "$limit" "peak <= width x height x 4 + 32 MB"
    done
fi

if wanted palette; then
    # Fixed palettes for displays, against ImageMagick's -remap with the same dithering.
    [ $have_magick -eq 1 ] || die "the palette section needs ImageMagick"
    quality=$repo/bench/palette_quality.py
    for name in epaper7 web216 bw; do
        derive "$work/in/$name.png" /usr/bin/python3 "$quality" palette "$name" "$work/in/$name.png"
    done
    for pal in "epaper7 0.15" "web216 0.3"; do
        read -r name factor <<<"$pal"
        case_begin "palette: 24-bit BMP to $name, Floyd-Steinberg"
        add "$ours" "$out/ours.bmp" "$converter" --palette "$name" "$big_bmp" "$out/ours.bmp"
        add imagemagick "$out/im.bmp" "$magick" "$big_bmp" -dither FloydSteinberg \
            -remap "$work/in/$name.png" "BMP3:$out/im.bmp"
        case_run
        target "$ours" "$factor" imagemagick "ours <= $factor x imagemagick"
        memory_target "$ours" $((24 * 1024)) "peak <= 24 MB"
    done

    # Quality: the second photograph reduced to 800x500, and a black-to-white ramp.
    if [ -f "$images/mid-src.jpg" ] && [ $have_ours -eq 1 ]; then
        mid=$work/in/mid-800x500.bmp
        derive "$mid" "$magick" "$images/mid-src.jpg" -resize '800x500!' -type TrueColor "BMP3:$mid"
        "$converter" --overwrite --palette epaper7 "$mid" "$out/mid-ours.bmp" ||
            die "could not map $mid"
        "$magick" "$mid" -dither FloydSteinberg -remap "$work/in/epaper7.png" "BMP3:$out/mid-im.bmp"
        read -r ours_db ours_red < <(/usr/bin/python3 "$quality" psnr "$mid" "$out/mid-ours.bmp")
        read -r im_db im_red < <(/usr/bin/python3 "$quality" psnr "$mid" "$out/mid-im.bmp")
        printf '\n== palette: 800x500 photo to epaper7, blurred PSNR (Gaussian 1.5 px)\n'
        printf '%-26s %8s dB %8s pure red pixels\n' "$ours" "$ours_db" "$ours_red"
        printf '%-26s %8s dB %8s pure red pixels\n' imagemagick "$im_db" "$im_red"
        awk -v a="$ours_db" -v b="$im_db" -v r="$ours_red" 'BEGIN {
            printf "  target within 1.5 dB of imagemagick: %+.2f dB %s\n", a - b, (a >= b - 1.5) ? "met" : "MISSED"
            printf "  target the red of the ladybird kept: %d pixels %s\n", r, (r > 0) ? "met" : "MISSED" }'
        ramp=$work/in/ramp.bmp
        derive "$ramp" /usr/bin/python3 "$quality" make-ramp "$ramp"
        printf '\n== palette: 256-step grey ramp, worst 8x8 block mean against the ramp\n'
        for pal in bw gray4; do
            for dither in fs atkinson none; do
                "$converter" --overwrite --palette "$pal" --dither "$dither" "$ramp" "$out/ramp-$pal.bmp" ||
                    die "could not map the ramp"
                printf '%-26s %8s levels\n' "$pal --dither $dither" \
                    "$(/usr/bin/python3 "$quality" ramp-blocks "$ramp" "$out/ramp-$pal.bmp")"
            done
        done
        "$magick" "$ramp" -dither FloydSteinberg -remap "$work/in/bw.png" "BMP3:$out/ramp-im.bmp" &&
            printf '%-26s %8s levels\n' "imagemagick bw" \
                "$(/usr/bin/python3 "$quality" ramp-blocks "$ramp" "$out/ramp-im.bmp")"
        "$converter" --overwrite --palette bw "$ramp" "$out/ramp-bw.bmp" ||
            die "could not map the ramp"
        worst=$(/usr/bin/python3 "$quality" ramp-blocks "$ramp" "$out/ramp-bw.bmp")
        awk -v w="$worst" 'BEGIN { printf "  target bw within 16 levels in every block: %.2f %s\n", w, (w <= 16) ? "met" : "MISSED" }'
    else
        note "palette quality: needs $images/mid-src.jpg (make-images.sh writes it) and the converter"
    fi
fi

if wanted jpeg-read; then
    case_begin "jpeg-read: JPEG (quality 90) to 24-bit BMP"
    add "$ours" "$out/ours.bmp" "$converter" "$big_q90" "$out/ours.bmp"
    add djpeg "$out/djpeg.bmp" djpeg -bmp -outfile "$out/djpeg.bmp" "$big_q90"
    [ $have_pil -eq 1 ] && add pillow "$out/pil.bmp" /usr/bin/python3 "$pil_ops" bmp "$big_q90" "$out/pil.bmp"
    [ $have_magick -eq 1 ] && add imagemagick "$out/im.bmp" "$magick" "$big_q90" "BMP3:$out/im.bmp"
    case_run
    target "$ours" 1.15 djpeg "ours <= 1.15 x djpeg"
    memory_target "$ours" $(( ${mem_of[djpeg]:-0} * 11 / 10 )) "peak <= djpeg's + 10%"
fi

if wanted jpeg-write; then
    for mode in baseline progressive; do
        flag=() pflag=() mflag=()
        [ $mode = progressive ] && flag=(--progressive) pflag=(prog) mflag=(-interlace Plane)
        cflag=(); [ $mode = progressive ] && cflag=(-progressive)
        case_begin "jpeg-write: 24-bit BMP to JPEG quality 70, $mode"
        add "$ours" "$out/ours.jpg" "$converter" --quality 70 "${flag[@]}" "$big_bmp" "$out/ours.jpg"
        add cjpeg "$out/cjpeg.jpg" cjpeg -quality 70 "${cflag[@]}" -outfile "$out/cjpeg.jpg" "$big_bmp"
        [ $have_pil -eq 1 ] && add pillow "$out/pil.jpg" /usr/bin/python3 "$pil_ops" jpeg "$big_bmp" "$out/pil.jpg" 70 "${pflag[@]}"
        [ $have_magick -eq 1 ] && add imagemagick "$out/im.jpg" "$magick" "$big_bmp" -quality 70 "${mflag[@]}" "$out/im.jpg"
        case_run
        target "$ours" 1.15 cjpeg "ours <= 1.15 x cjpeg"
        memory_target "$ours" $(( ${mem_of[cjpeg]:-0} * 11 / 10 )) "peak <= cjpeg's + 10%"
    done
fi

# Conversions that pass rows from the reader to the writer a band at a time: memory that does
# not grow with the picture, at the speed of the JPEG library. The peers read and write the same
# pixels row by row too: djpeg writing a PPM, cjpeg reading one.
stream_limit=$(( 24 * 1024 ))
if wanted stream || wanted panorama || wanted resize; then
    big_ppm=$work/in/big.ppm
    derive "$big_ppm" djpeg -ppm -outfile "$big_ppm" "$images/big-src.jpg"
fi
if wanted stream; then
    case_begin "stream: the photo (JPEG) to a 24-bit BMP"
    add "$ours" "$out/ours.bmp" "$converter" "$images/big-src.jpg" "$out/ours.bmp"
    add "djpeg -ppm" "$out/djpeg.ppm" djpeg -ppm -outfile "$out/djpeg.ppm" "$images/big-src.jpg"
    case_run
    target "$ours" 1.3 "djpeg -ppm" "ours <= 1.3 x djpeg -ppm"
    memory_target "$ours" $stream_limit "peak <= 24 MB"

    case_begin "stream: 24-bit BMP to JPEG quality 70"
    add "$ours" "$out/ours.jpg" "$converter" --quality 70 "$big_bmp" "$out/ours.jpg"
    add "cjpeg from PPM" "$out/cjpeg.jpg" cjpeg -quality 70 -outfile "$out/cjpeg.jpg" "$big_ppm"
    case_run
    target "$ours" 1.15 "cjpeg from PPM" "ours <= 1.15 x cjpeg reading a PPM"
    memory_target "$ours" $stream_limit "peak <= 24 MB"

    case_begin "stream: 24-bit BMP to 8-bit BMP, 256 colours, dithered"
    add "$ours" "$out/ours.bmp" "$converter" --bits 8 --colors 256 "$big_bmp" "$out/ours.bmp"
    [ -n "$baseline" ] && add "baseline" "$out/base.bmp" "$baseline" --bits 8 --colors 256 \
        "$big_bmp" "$out/base.bmp"
    case_run
    if [ -n "$baseline" ]; then
        target "$ours" 1.0 baseline "no slower than the baseline converter"
    else
        echo "  target no slower than before: not measured (give --baseline FILE)"
    fi
    memory_target "$ours" $stream_limit "peak <= 24 MB"
fi

if wanted panorama; then
    # 5 x 6 copies of the photo: 30140x20346, 613 megapixels, 1.8 GB as a 24-bit BMP.
    pano_bmp=$work/in/panorama.bmp
    pano_jpg=$work/in/panorama.jpg
    derive "$pano_bmp" /usr/bin/python3 "$repo/bench/make-panorama.py" "$big_bmp" "$pano_bmp" 5 6
    derive "$pano_jpg" cjpeg -quality 90 -outfile "$pano_jpg" "$pano_bmp"
    read -r pano_w pano_h < <(head -c 26 "$pano_bmp" | od -An -tu4 -j18 -w8)
    for way in to-jpeg to-bmp; do
        if [ $way = to-jpeg ]; then
            case_begin "panorama: ${pano_w}x${pano_h} BMP to JPEG quality 70, beside the photo"
            add "$ours panorama" "$out/pano.jpg" "$converter" --quality 70 "$pano_bmp" "$out/pano.jpg"
            add "$ours photo" "$out/photo.jpg" "$converter" --quality 70 "$big_bmp" "$out/photo.jpg"
            add "cjpeg panorama" "$out/cjpeg.jpg" cjpeg -quality 70 -outfile "$out/cjpeg.jpg" "$pano_bmp"
        else
            case_begin "panorama: ${pano_w}x${pano_h} JPEG to a 24-bit BMP, beside the photo"
            add "$ours panorama" "$out/pano.bmp" "$converter" "$pano_jpg" "$out/pano.bmp"
            add "$ours photo" "$out/photo.bmp" "$converter" "$big_q90" "$out/photo.bmp"
            add "djpeg panorama" "$out/djpeg.ppm" djpeg -ppm -outfile "$out/djpeg.ppm" "$pano_jpg"
        fi
        case_run
        photo_kb=${mem_of[$ours photo]:-0}
        memory_target "$ours panorama" $(( photo_kb + (photo_kb / 10 > 2048 ? photo_kb / 10 : 2048) )) \
            "peak <= the photo's peak + max(10%, 2 MB)"
    done
    rm -f "$out/pano.jpg" "$out/pano.bmp" "$out/djpeg.ppm" "$out/cjpeg.jpg"
fi

if wanted batch; then
    mkdir -p "$out/batch-j1" "$out/batch-j2" "$out/batch-mogrify"
    inputs=("$photos"/photo*.jpg)
    case_begin "batch: ${#inputs[@]} JPEG photos of 2560x1600 to JPEG quality 70"
    add "$ours -j 2" "$out/batch-j2" "$converter" --quiet -j 2 --to jpeg --quality 70 \
        --out-dir "$out/batch-j2" "${inputs[@]}"
    add "$ours -j 1" "$out/batch-j1" "$converter" --quiet -j 1 --to jpeg --quality 70 \
        --out-dir "$out/batch-j1" "${inputs[@]}"
    [ $have_magick -eq 1 ] && add "mogrify" "$out/batch-mogrify" "$mogrify" -path "$out/batch-mogrify" \
        -quality 70 "${inputs[@]}"
    case_run
    target "$ours -j 2" 0.541 "$ours -j 1" "-j 2 at least 1.85x faster than -j 1 (<= 0.541)"
    target "$ours -j 2" 1 mogrify "-j 2 faster than mogrify"
fi
if wanted photo; then
    # The photo with an Adobe RGB (1998) profile (Debian's libgs-common) and, separately, tagged
    # EXIF Orientation 6; the pixels are the photo's own, copied losslessly.
    adobe_icc=/usr/share/color/icc/ghostscript/a98.icc
    srgb_icc=/usr/share/color/icc/ghostscript/srgb.icc
    big_adobe=$work/in/big-adobe.jpg
    big_turned=$work/in/big-orientation-6.jpg
    if [ -f "$adobe_icc" ] && [ -f "$srgb_icc" ]; then
        derive "$big_adobe" jpegtran -copy none -icc "$adobe_icc" -outfile "$big_adobe" "$images/big-src.jpg"
    fi
    # An APP1 EXIF block whose IFD0 holds Orientation = 6, put right after the SOI marker.
    derive "$big_turned" /usr/bin/python3 -c '
import struct, sys
tiff = b"II*\0" + struct.pack("<I", 8) + struct.pack("<HHHIHH", 1, 0x112, 3, 1, 6, 0) + struct.pack("<I", 0)
block = b"Exif\0\0" + tiff
data = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(data[:2] + b"\xff\xe1" + struct.pack(">H", len(block) + 2) + block + data[2:])
' "$images/big-src.jpg" "$big_turned"
    if [ -s "$big_adobe" ]; then
        case_begin "photo: JPEG with an Adobe RGB profile to a 24-bit BMP in sRGB"
        add "$ours" "$out/adobe.bmp" "$converter" --quiet --overwrite "$big_adobe" "$out/adobe.bmp"
        add "$ours --ignore-profile" "$out/adobe-kept.bmp" "$converter" --quiet --overwrite \
            --ignore-profile "$big_adobe" "$out/adobe-kept.bmp"
        command -v vips >/dev/null && add "vips icc_transform" "$out/adobe.v" vips icc_transform \
            "$big_adobe" "$out/adobe.v" "$srgb_icc" --intent relative
        [ $have_magick -eq 1 ] && add "imagemagick -profile" "$out/adobe-im.bmp" "$magick" \
            "$big_adobe" -profile "$srgb_icc" "$out/adobe-im.bmp"
        case_run
        target "$ours" 1.0 "vips icc_transform" "ours <= 1.0 x vips icc_transform"
        memory_target "$ours" $(( 24 * 1024 )) "peak <= 24 MB"
        rm -f "$out/adobe.bmp" "$out/adobe-kept.bmp" "$out/adobe.v" "$out/adobe-im.bmp"
    else
        echo "  photo: the profiles of libgs-common are missing; the profile case is left out"
    fi
    case_begin "photo: JPEG tagged Orientation 6 to a 24-bit BMP, turned upright"
    add "$ours" "$out/turned.bmp" "$converter" --quiet --overwrite "$big_turned" "$out/turned.bmp"
    add "$ours --no-auto-orient" "$out/stored.bmp" "$converter" --quiet --overwrite \
        --no-auto-orient "$big_turned" "$out/stored.bmp"
    [ $have_magick -eq 1 ] && add "imagemagick -auto-orient" "$out/turned-im.bmp" "$magick" \
        "$big_turned" -auto-orient "$out/turned-im.bmp"
    case_run
    target "$ours" 2.0 "$ours --no-auto-orient" "ours <= 2.0 x --no-auto-orient"
    memory_target "$ours" $(( big_bytes / 1024 + 24 * 1024 )) "peak <= the picture + 24 MB"
    rm -f "$out/turned.bmp" "$out/stored.bmp" "$out/turned-im.bmp"
fi
if wanted resize; then
    # The photo to an 800x480 panel (inside: 800x450), beside vipsthumbnail, which also
    # shrinks a JPEG in its DCT and streams. The floor is the library's own reduced decode.
    # Quality: PSNR against Pillow's LANCZOS of the full-size decode, by Pillow.
    psnr() { # OURS REFERENCE_SOURCE: PSNR of OURS against Pillow's LANCZOS of the source
        /usr/bin/python3 - "$1" "$2" <<'PY'
import math, sys
from PIL import Image, ImageChops, ImageStat
ours = Image.open(sys.argv[1]).convert("RGB")
ref = Image.open(sys.argv[2]).convert("RGB").resize(ours.size, Image.LANCZOS)
mse = sum(v * v for v in ImageStat.Stat(ImageChops.difference(ours, ref)).rms) / 3
print("%.1f dB" % (10 * math.log10(255 * 255 / mse) if mse else 99))
PY
    }
    if ! command -v vipsthumbnail >/dev/null; then
        echo "  resize: vipsthumbnail is missing (apt-get install libvips-tools); left out"
    else
        case_begin "resize: the photo, JPEG q90, to an 800x480 24-bit BMP (inside)"
        add "$ours" "$out/resized.bmp" "$converter" --quiet --overwrite --resize 800x480 \
            "$big_q90" "$out/resized.bmp"
        add "vipsthumbnail" "$out/vips.ppm" vipsthumbnail "$big_q90" -s 800x480 -o "$out/vips.ppm"
        add "djpeg -scale 1/4" "$out/djpeg.bmp" djpeg -scale 1/4 -bmp -outfile "$out/djpeg.bmp" \
            "$big_q90"
        case_run
        target "$ours" 0.5 vipsthumbnail "ours <= 0.5 x vipsthumbnail"
        memory_target "$ours" $(( 24 * 1024 )) "peak <= 24 MB"
        if [ $have_pil -eq 1 ] || /usr/bin/python3 -c 'import PIL' 2>/dev/null; then
            echo "  PSNR against Pillow's LANCZOS: ours $(psnr "$out/resized.bmp" "$big_q90")," \
                "vipsthumbnail $(psnr "$out/vips.ppm" "$big_q90") (target: ours >= 45 dB)"
        fi

        case_begin "resize: the photo, 24-bit BMP, to an 800x480 24-bit BMP (inside)"
        add "$ours" "$out/resized.bmp" "$converter" --quiet --overwrite --resize 800x480 \
            "$big_bmp" "$out/resized.bmp"
        add "vipsthumbnail from PPM" "$out/vips.ppm" vipsthumbnail "$big_ppm" -s 800x480 \
            -o "$out/vips.ppm"
        case_run
        target "$ours" 0.5 "vipsthumbnail from PPM" "ours <= 0.5 x vipsthumbnail reading a PPM"
        memory_target "$ours" $(( 24 * 1024 )) "peak <= 24 MB"
        if [ $have_pil -eq 1 ] || /usr/bin/python3 -c 'import PIL' 2>/dev/null; then
            echo "  PSNR against Pillow's LANCZOS: ours $(psnr "$out/resized.bmp" "$big_bmp")," \
                "vipsthumbnail $(psnr "$out/vips.ppm" "$big_ppm") (target: ours >= 45 dB)"
        fi
        rm -f "$out/resized.bmp" "$out/vips.ppm" "$out/djpeg.bmp"
    fi
fi
if wanted png; then
    # PNG in and out beside libvips (through libspng), which streams too. The PNG read is the
    # photo as ImageMagick writes it by default (RGB 8-bit); the PNG written must be no larger.
    if [ $have_magick -eq 0 ] || ! command -v vips >/dev/null; then
        echo "  png: needs ImageMagick and vips (apt-get install imagemagick libvips-tools); left out"
    else
        big_png=$work/in/big.png
        big_ppm=$work/in/big.ppm
        derive "$big_png" "$magick" "$big_bmp" "$big_png"
        derive "$big_ppm" djpeg -ppm -outfile "$big_ppm" "$images/big-src.jpg"
        case_begin "png-read: the photo as ImageMagick's PNG to a 24-bit BMP"
        add "$ours" "$out/png.bmp" "$converter" --quiet --overwrite "$big_png" "$out/png.bmp"
        add "vips copy" "$out/vips.ppm" vips copy "$big_png" "$out/vips.ppm"
        case_run
        target "$ours" 0.8 "vips copy" "ours <= 0.8 x vips copy IN.png out.ppm"
        memory_target "$ours" $(( 24 * 1024 )) "peak <= 24 MB"

        for cpus in all 2; do
            pin=()
            [ "$cpus" = 2 ] && pin=(taskset -c 0,1)
            case_begin "png-write: the photo, 24-bit BMP, to PNG ($cpus processors)"
            add "$ours" "$out/big.png" "${pin[@]}" "$converter" --quiet --overwrite "$big_bmp" \
                "$out/big.png"
            add "vips copy from PPM" "$out/vips.png" "${pin[@]}" vips copy "$big_ppm" "$out/vips.png"
            case_run
            target "$ours" 0.5 "vips copy from PPM" "ours <= 0.5 x vips copy IN.ppm out.png"
            awk -v o="$(stat -c %s "$out/big.png")" -v m="$(stat -c %s "$big_png")" \
                -v v="$(stat -c %s "$out/vips.png")" 'BEGIN {
                printf "  target size <= ImageMagick'"'"'s: ours %.1f MB, ImageMagick %.1f MB, vips %.1f MB %s\n",
                    o / 1e6, m / 1e6, v / 1e6, (o <= m) ? "met" : "MISSED" }'
        done
        rm -f "$out/png.bmp" "$out/vips.ppm" "$out/big.png" "$out/vips.png"
    fi
fi
rm -f "$work/time.out" "$work/stderr.out"
