// SPDX-License-Identifier: MIT
// PanelLayout.h: how the pixels of a picture become the bits that a display's firmware takes,
// and what the writers of firmware files (C header, XBM, raw framebuffer, LVGL image) are told.
// Values and pure functions only.
//
//   layout      bits                                                 taken by
//   mono-h      1 bit a pixel, rows left to right, most significant  Adafruit GFX drawBitmap,
//               bit first, each row padded to a byte; bit = palette  GxEPD2, LVGL I1
//               index (black 0, white 1)
//   mono-h-lsb  the same, least significant bit first                XBM, u8g2 drawXBM
//   mono-v      pages of 8 rows, one byte a column, bit 0 the page's SSD1306, SH1106 (GDDRAM
//               top row; the last page padded with 0 bits           order), u8g2 tiles
//   mono-v-msb  the same, bit 7 the top row                          ST7565-style panels
//   2, 4, 8     palette indices (or grey levels), most significant   LVGL I2/I4/I8, 4-grey
//               first, rows padded to a byte; lsb: the other order   e-paper
//   rgb565      16-bit values red 5, green 6, blue 5 bits; a raw     LVGL RGB565, TFT_eSPI
//               file little-endian                                   pushImage
//   rgb565-be   the same values big-endian ("RGB565 swapped")        SPI panels (ST7789,
//                                                                    ILI9341) written as bytes
//   rgb888      3 bytes a pixel, red first                           LVGL RGB888 (in its order)
//   planes      a black plane, then a colour plane, each mono-h,     3-colour e-paper panels
//               0 = ink there                                        (GxEPD2 writeImage)
//
// Colours become 5-6-5 by dropping their low bits (red >> 3, green >> 2, blue >> 3), as the
// usual converters do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pixelbay {

enum class PanelLayout {
    MonoH,
    MonoHLsb,
    MonoV,
    MonoVMsb,
    Bits2,
    Bits4,
    Bits8,
    Rgb565,
    Rgb565Be,
    Rgb888,
    Planes,
};

// The name as --layout takes it ("mono-h", "2", "rgb565-be"), and back, any case.
std::string_view PanelLayoutName(PanelLayout layout);
std::optional<PanelLayout> PanelLayoutFromName(std::string_view name);
// "mono-h, mono-h-lsb, mono-v, mono-v-msb, 2, 4, 8, rgb565, rgb565-be, rgb888, planes"
std::string PanelLayoutList();

// Bits of a palette index a pixel of the layout holds: 1, 2, 4 or 8; 0 for the colour layouts,
// which take colour rows.
int IndexBits(PanelLayout layout);
// The 1-bit layouts with one plane (ink and paper: --invert and --threshold apply).
bool IsMono(PanelLayout layout);
// The palette entries a layout's indices need at least and hold at most: a black and white
// layout up to 2, planes exactly 3 (black, white, the colour), the others 2^bits.
std::int32_t LayoutEntries(PanelLayout layout);

// The bytes of a picture of that size in the layout (both planes), or nothing when they do not
// fit in 64 bits.
std::optional<std::uint64_t> LayoutBytes(PanelLayout layout, std::size_t width, std::size_t height);

// What a firmware writer is told.
struct PanelWriteOptions {
    PanelLayout layout = PanelLayout::Rgb565;
    // 2 and 4 bits: the leftmost pixel in the least significant bits.
    bool lsb = false;
    // The C name of the arrays (see CIdentifier).
    std::string name = "image";
    // Written after the C header's array declarator (PROGMEM); already checked as
    // IsSafeCAttribute.
    std::string attribute{};
    // LVGL at 8 bits: LVGL's own L8 grey, from colour rows, instead of palette indices.
    bool luma = false;
    // The palette of index rows: 4 bytes an entry (red, green, blue, 0), `entries` of them.
    // The road fills both from the stage that made the indices; in ConvertSettings they stay
    // empty (the settings' own palette is ConvertSettings::palette).
    std::int32_t entries = 0;
    std::span<const std::uint8_t> palette{};
};

// A C identifier from a file name: its name without the directory and the last extension,
// every character that cannot be in an identifier as '_'; "image_" before a leading digit, '_'
// after a C or C++ keyword; "image" for nothing.
std::string CIdentifier(std::string_view path);

// Whether `text` can stand after an array's declarator without changing what the header says:
// letters, digits, '_', spaces, parentheses (balanced), commas, dots and whole double-quoted
// strings of those (__attribute__((section(".rodata")))), at most 200 characters. Nothing that
// ends a declaration, opens a comment or a preprocessor line.
bool IsSafeCAttribute(std::string_view text);

}  // namespace pixelbay
