# bash completion for pixelbay-convert                                  -*- shell-script -*-
# SPDX-License-Identifier: MIT

_pixelbay_convert()
{
    local cur prev words cword
    _init_completion || return

    case $prev in
        --to)
            COMPREPLY=($(compgen -W 'jpeg bmp png c xbm raw lvgl' -- "$cur"))
            return
            ;;
        --bits)
            COMPREPLY=($(compgen -W '24 16 8 4 1' -- "$cur"))
            return
            ;;
        --palette)
            # a built-in name, or a palette file
            COMPREPLY=($(compgen -W 'bw gray4 gray16 vga16 web216 epaper7 bwr bwry spectra6' -- "$cur"))
            _filedir '@(gpl|txt|hex|bmp|png|GPL|TXT|HEX|BMP|PNG)'
            return
            ;;
        --dither)
            COMPREPLY=($(compgen -W 'fs atkinson jjn stucki burkes sierra sierra-lite
                bayer blue-noise none' -- "$cur"))
            return
            ;;
        --match)
            COMPREPLY=($(compgen -W 'appearance written' -- "$cur"))
            return
            ;;
        --fit)
            COMPREPLY=($(compgen -W 'inside cover pad stretch' -- "$cur"))
            return
            ;;
        --layout)
            COMPREPLY=($(compgen -W 'mono-h mono-h-lsb mono-v mono-v-msb 2 4 8 rgb565
                rgb565-be rgb888 planes' -- "$cur"))
            return
            ;;
        --rotate)
            COMPREPLY=($(compgen -W '90 180 270' -- "$cur"))
            return
            ;;
        --flip)
            COMPREPLY=($(compgen -W 'horizontal vertical both' -- "$cur"))
            return
            ;;
        --background)
            COMPREPLY=($(compgen -W 'white black gray grey silver red maroon
                orange yellow olive lime green teal cyan blue navy magenta
                purple' -- "$cur"))
            return
            ;;
        --resize | --quality | --colors | --threshold | --c-attribute | -j | --jobs | \
            --dither-strength | --saturation | --contrast | --brightness)
            return
            ;;
        --out-dir | --keep-tree)
            _filedir -d
            return
            ;;
        --files-from | --report)
            _filedir
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--to --out-dir --keep-tree --overwrite
            --skip-existing --resize --fit --background --rotate --flip --quality --progressive --grayscale --bits --colors
            --palette --dither --dither-strength --linear --no-linear --match --refine --threshold
            --saturation --contrast --brightness --layout --lsb --invert --c-attribute
            --files-from --null --strict --no-auto-orient
            --ignore-profile --jobs --report --quiet --help
            --version' -- "$cur"))
        return
    fi

    _filedir '@(jpg|jpeg|bmp|png|JPG|JPEG|BMP|PNG|Jpg|Jpeg|Bmp|Png)'
} &&
    complete -F _pixelbay_convert pixelbay-convert

_pixelbay()
{
    local cur prev words cword
    _init_completion || return
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
        return
    fi
    _filedir '@(jpg|jpeg|bmp|png|JPG|JPEG|BMP|PNG|Jpg|Jpeg|Bmp|Png)'
} &&
    complete -F _pixelbay pixelbay

# ex: filetype=sh
