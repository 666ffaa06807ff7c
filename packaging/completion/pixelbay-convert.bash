# bash completion for pixelbay-convert                                  -*- shell-script -*-
# SPDX-License-Identifier: MIT

_pixelbay_convert()
{
    local cur prev words cword
    _init_completion || return

    case $prev in
        --to)
            COMPREPLY=($(compgen -W 'jpeg bmp' -- "$cur"))
            return
            ;;
        --bits)
            COMPREPLY=($(compgen -W '24 16 8 4 1' -- "$cur"))
            return
            ;;
        --palette)
            # a built-in name, or a palette file
            COMPREPLY=($(compgen -W 'bw gray4 gray16 vga16 web216 epaper7' -- "$cur"))
            _filedir '@(gpl|txt|GPL|TXT)'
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
        --background)
            COMPREPLY=($(compgen -W 'white black gray grey silver red maroon
                orange yellow olive lime green teal cyan blue navy magenta
                purple' -- "$cur"))
            return
            ;;
        --resize | --quality | --colors | -j | --jobs | --dither-strength | --saturation | \
            --contrast | --brightness)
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
            --skip-existing --resize --fit --background --quality --progressive --grayscale --bits --colors
            --palette --dither --dither-strength --linear --no-linear --match --refine
            --saturation --contrast --brightness --files-from --null --strict --no-auto-orient
            --ignore-profile --jobs --report --quiet --help
            --version' -- "$cur"))
        return
    fi

    _filedir '@(jpg|jpeg|bmp|JPG|JPEG|BMP|Jpg|Jpeg|Bmp)'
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
    _filedir '@(jpg|jpeg|bmp|JPG|JPEG|BMP|Jpg|Jpeg|Bmp)'
} &&
    complete -F _pixelbay pixelbay

# ex: filetype=sh
