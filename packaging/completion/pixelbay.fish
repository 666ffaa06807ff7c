# SPDX-License-Identifier: MIT
# fish completion for pixelbay
complete -c pixelbay -f -a '(__fish_complete_suffix .jpg .jpeg .bmp .png .JPG .JPEG .BMP .PNG)'
complete -c pixelbay -s h -l help -d 'Show the help'
complete -c pixelbay -l version -d 'Show the version'
