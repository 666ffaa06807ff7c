// SPDX-License-Identifier: MIT
// The firmware outputs of the real pixelbay-convert (C header, XBM, raw framebuffers, LVGL
// images), each layout's bits and bytes read back by a reader that is not ours: the web tool's
// golden files for its draw modes, Pillow's raw unpackers, ImageMagick's XBM reader, gcc and g++
// compiling the header into a program that prints the array, and the LVGL v9 format written
// again from the pixels by a script that follows the format's description.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/BmpBytes.h"
#include "support/TestFiles.h"

namespace pixelbay {
namespace {

using test::Bytes;
using test::ReadBytes;
using test::ScratchDir;
using test::ShellQuote;
using test::WriteBytes;
using ::testing::HasSubstr;

// Runs the converter in `dir` with `args`; its exit status, and what it said in `said`.
int Convert(const ScratchDir& dir, const std::vector<std::string>& args,
            std::string* said = nullptr) {
    std::string command = "cd " + ShellQuote(dir.path().string()) + " && " +
                          ShellQuote(PIXELBAY_CONVERT_PROGRAM) + " --overwrite";
    for (const std::string& a : args) {
        command += ' ';
        command += ShellQuote(a);
    }
    command += " 2>" + ShellQuote(dir.File("said.txt"));
    const int status = test::RunCommand(command);
    if (said != nullptr) {
        const Bytes text = ReadBytes(dir.File("said.txt"));
        said->assign(text.begin(), text.end());
    }
    return status;
}

std::string Sha256(const std::string& path) {
    const std::string out = test::CommandOutput("/usr/bin/sha256sum " + ShellQuote(path));
    return out.substr(0, out.find(' '));
}

// Runs a Python script with Debian's Pillow in `dir`; what it printed.
std::string Python(const ScratchDir& dir, const std::string& script) {
    WriteBytes(dir.File("check.py"), Bytes(script.begin(), script.end()));
    return test::CommandOutput("cd " + ShellQuote(dir.path().string()) +
                               " && /usr/bin/python3 check.py 2>&1");
}

// The web tool's test pattern, 32 x 24, red-green-blue top row first: a checkerboard top left,
// a grey ramp top right, colour bars bottom left, a diagonal bottom right, a red pixel in the
// top-left corner and a blue one in the bottom-right corner.
Bytes WebToolPattern() {
    constexpr int W = 32;
    constexpr int H = 24;
    Bytes rgb(W * H * 3, 255);
    const auto set = [&](int x, int y, int r, int g, int b) {
        std::uint8_t* p = &rgb[static_cast<std::size_t>((y * W + x) * 3)];
        p[0] = static_cast<std::uint8_t>(r);
        p[1] = static_cast<std::uint8_t>(g);
        p[2] = static_cast<std::uint8_t>(b);
    };
    const int hw = W / 2;
    const int hh = H / 2;
    for (int y = 0; y < hh; ++y) {
        for (int x = 0; x < hw; ++x) {
            const int v = (x / 2 + y / 2) % 2 == 0 ? 0 : 255;
            set(x, y, v, v, v);
            const int ramp = static_cast<int>(x / static_cast<double>(hw - 1) * 255);
            set(hw + x, y, ramp, ramp, ramp);
            const int bars[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
            const int* bar = bars[std::min(x / (hw / 4), 3)];
            set(x, hh + y, bar[0], bar[1], bar[2]);
        }
    }
    for (int i = 0; i < std::min(hw, hh); ++i) set(hw + i, hh + i, 0, 0, 0);
    set(0, 0, 255, 0, 0);
    set(W - 1, H - 1, 0, 0, 255);
    return rgb;
}

// A small colourful picture whose width fills no byte at 1, 2 or 4 bits a pixel and whose
// height no page of 8 rows.
constexpr int PicWidth = 13;
constexpr int PicHeight = 11;
Bytes ColourPicture() {
    Bytes rgb(PicWidth * PicHeight * 3);
    for (int y = 0; y < PicHeight; ++y) {
        for (int x = 0; x < PicWidth; ++x) {
            std::uint8_t* p = &rgb[static_cast<std::size_t>((y * PicWidth + x) * 3)];
            p[0] = static_cast<std::uint8_t>(x * 19 + y * 3);
            p[1] = static_cast<std::uint8_t>(y * 23 + 8);
            p[2] = static_cast<std::uint8_t>((x * y * 11 + 50) % 256);
        }
    }
    return rgb;
}

TEST(FirmwareOutput, BytesOfTheWebToolsGoldenFiles) {
    // The SHA-256 of each golden file's values (its hex numbers after the first line, each
    // value's bytes most significant first: 4-byte 0x00RRGGBB values as R, G, B), from the web
    // tool's test suite, which renders the same pattern in a browser with the tool itself. Its
    // 1-bit modes take white above the threshold (128 by default) by the pixel's grey.
    const struct {
        const char* golden;
        std::vector<std::string> args;
        const char* sha256;
    } Cases[] = {
        {"default",
         {"--layout", "mono-h", "--threshold", "128"},
         "b46d4f3e7509712246de23206ff023269d11a1b66a49997fab9e98e83d28f45a"},
        {"draw_mode_vertical1bit",
         {"--layout", "mono-v", "--threshold", "128"},
         "766b7ebc82133194ed76bd8aede3286b75c550f435a5f332bcdd91e97f48d0ec"},
        {"bitswap",
         {"--layout", "mono-h-lsb", "--threshold", "128"},
         "c7535adaab4e87ab6ece48bc040e31742e0b712310986267dd2155f2a82c42ef"},
        {"bitswap_vertical",
         {"--layout", "mono-v-msb", "--threshold", "128"},
         "522c4e4337d330c433a0ecd203b2cca4dc36fb0e817ca177d10f4a9dcdac2474"},
        {"draw_mode_horizontal565",
         {"--layout", "rgb565-be"},
         "253abfa71b274d3ca8681474fd989fbdecc71b663b484392d962b720566b0198"},
        {"draw_mode_horizontal888",
         {"--layout", "rgb888"},
         "e1005762dba0cd81bcde1b7b229d462ac1ab6b987a2d42b8771714ebd9b25c16"},
        {"invert_colors",
         {"--layout", "mono-h", "--threshold", "128", "--invert"},
         "1ceaef42adb4ba6c28099870b6cea29972fe0b260366dbf3b7f2227737b3623b"},
        {"dithering_threshold_low",
         {"--layout", "mono-h", "--threshold", "64"},
         "b4dd09a1ec0a48c4e8d3fa97a68ce858185e2927d40aee903af03efcc1721571"},
        {"dithering_threshold_high",
         {"--layout", "mono-h", "--threshold", "200"},
         "1d2a6f7e086f5ba27d503cb33baf5cd89bbf1c92610e05446d32bf2143ecdc14"},
        {"flip_horizontal",
         {"--layout", "mono-h", "--threshold", "128", "--flip", "horizontal"},
         "4eb668a941dfaa2164247e540ad84f1f4f6e06c2b960a471d79245fed7bfb36f"},
        {"flip_vertical",
         {"--layout", "mono-h", "--threshold", "128", "--flip", "vertical"},
         "d48a09cfd8848ef4b26f8d1891f10b9db90c53d6a753da7ed624d2ce690a2a84"},
        {"flip_both",
         {"--layout", "mono-h", "--threshold", "128", "--flip", "both"},
         "fb87f4ddc08cb86234a2c8e538fac936c022687b4bbc74c0e4bbe3d251252900"},
        {"rotate_90",
         {"--layout", "mono-h", "--threshold", "128", "--rotate", "90"},
         "3e79e15ce7095c81729ed739147b8888766f7412618f58e9d6bbb70fed2f424d"},
        {"rotate_180",
         {"--layout", "mono-h", "--threshold", "128", "--rotate", "180"},
         "fb87f4ddc08cb86234a2c8e538fac936c022687b4bbc74c0e4bbe3d251252900"},
        {"rotate_270",
         {"--layout", "mono-h", "--threshold", "128", "--rotate", "270"},
         "b79aa80212c2a3e44e5e8066c530e8edf60855175988e8cd9f1615f1fe8eb3b9"},
        {"rotate_90_flip_both",
         {"--layout", "mono-h", "--threshold", "128", "--rotate", "90", "--flip", "both"},
         "b79aa80212c2a3e44e5e8066c530e8edf60855175988e8cd9f1615f1fe8eb3b9"},
        {"rotate_270_flip_horizontal",
         {"--layout", "mono-h", "--threshold", "128", "--rotate", "270", "--flip", "horizontal"},
         "0859b77a349826c2f7b63129c899b288b041d601cbd20ec64a9543903a6f99b6"},
        {"rotate_90_vertical",
         {"--layout", "mono-v", "--threshold", "128", "--rotate", "90"},
         "e1b2798b2a38450a2941bb6711d458a8449e6c20f63de2be6b1a92b52c9387b3"},
        {"rotate_180_vertical",
         {"--layout", "mono-v", "--threshold", "128", "--rotate", "180"},
         "48f43f1d492b2fab895faaf5b55e1a9a039e0ec116bb6ca41fc19abfc53d47ff"},
        {"rotate_270_vertical",
         {"--layout", "mono-v", "--threshold", "128", "--rotate", "270"},
         "8d9c7910216fe67750f20de0e5feeaaeabea5158e7fa7567e4abd8b8d5c68a60"},
        {"rotate_90_horizontal565",
         {"--layout", "rgb565-be", "--rotate", "90"},
         "fd87e13461844849f12ce5a16f8640e0f0792fe2d5aa35424606a65b083f2548"},
        {"rotate_90_horizontal888",
         {"--layout", "rgb888", "--rotate", "90"},
         "013817e719ea4dda656895a3c2f80a4e46b31a87f4d684ce2b8b18d4c88f7114"},
    };
    PIXELBAY_NEEDS(test::HaveProgram("/usr/bin/sha256sum"), "sha256sum");
    ScratchDir dir;
    WriteBytes(dir.File("pattern.bmp"), test::Plain24(32, 24, WebToolPattern()));
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.golden);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"pattern.bmp", "out.raw"});
        ASSERT_EQ(Convert(dir, args), 0);
        EXPECT_EQ(Sha256(dir.File("out.raw")), c.sha256);
    }
}

// Pillow reads every layout back: the raw unpackers for rows of 1, 2, 4 and 8 bits and for
// 5-6-5 pixels; the pages of mono-v as Pillow's rows of 8 pixels, one a column. The indices
// expected are those of the BMP file written with the same palette, as Pillow reads it.
TEST(FirmwareOutput, EveryLayoutReadBackByPillow) {
    PIXELBAY_NEEDS(test::HavePillow(), "Pillow");
    ScratchDir dir;
    WriteBytes(dir.File("pic.bmp"), test::Plain24(PicWidth, PicHeight, ColourPicture()));
    const struct {
        std::vector<std::string> args;  // the raw file's options, then the BMP's
        std::string check;              // Python: is `got` (the raw file) what `want` says?
    } Cases[] = {
        {{"--layout", "8", "--palette", "vga16", "--dither", "none"},
         "ok = got == bytes(want_index)"},
        {{"--layout", "4", "--palette", "vga16", "--dither", "none"},
         "ok = list(Image.frombytes('P', (W, H), got, 'raw', 'P;4').getdata()) == want_index"},
        {{"--layout", "4", "--lsb", "--palette", "vga16", "--dither", "none"},
         "swapped = bytes((b >> 4) | (b & 15) << 4 for b in got)\n"
         "ok = list(Image.frombytes('P', (W, H), swapped, 'raw', 'P;4').getdata()) == want_index"},
        {{"--layout", "2", "--palette", "gray4", "--dither", "none"},
         "ok = list(Image.frombytes('P', (W, H), got, 'raw', 'P;2').getdata()) == want_index"},
        {{"--layout", "2", "--lsb", "--palette", "gray4", "--dither", "none"},
         "rev = bytes(sum(((b >> (2 * i)) & 3) << (6 - 2 * i) for i in range(4)) for b in got)\n"
         "ok = list(Image.frombytes('P', (W, H), rev, 'raw', 'P;2').getdata()) == want_index"},
        {{"--layout", "mono-h", "--palette", "bw"},
         "ok = [v // 255 for v in Image.frombytes('1', (W, H), got).getdata()] == want_index"},
        {{"--layout", "mono-h-lsb", "--palette", "bw"},
         "ok = [v // 255 for v in Image.frombytes('1', (W, H), got, 'raw', '1;R').getdata()] == "
         "want_index"},
        {{"--layout", "mono-v", "--palette", "bw"},
         "pages = (H + 7) // 8\n"
         "cols = Image.frombytes('1', (8, W * pages), got, 'raw', '1;R').load()\n"
         "ok = all(cols[y % 8, (y // 8) * W + x] // 255 == want_index[y * W + x]\n"
         "         for y in range(H) for x in range(W))\n"
         "ok = ok and all(cols[r, (pages - 1) * W + x] == 0 for r in range(H % 8, 8) for x in "
         "range(W))"},
        {{"--layout", "mono-v-msb", "--palette", "bw"},
         "pages = (H + 7) // 8\n"
         "cols = Image.frombytes('1', (8, W * pages), got).load()\n"
         "ok = all(cols[y % 8, (y // 8) * W + x] // 255 == want_index[y * W + x]\n"
         "         for y in range(H) for x in range(W))"},
        {{"--layout", "planes", "--palette", "bwr", "--dither", "none"},
         "half = len(got) // 2\n"
         "black = list(Image.frombytes('1', (W, H), got[:half]).getdata())\n"
         "colour = list(Image.frombytes('1', (W, H), got[half:]).getdata())\n"
         "ok = [v == 0 for v in black] == [i == 0 for i in want_index] and \\\n"
         "     [v == 0 for v in colour] == [i == 2 for i in want_index] and 2 in want_index"},
        {{"--layout", "rgb565"},
         "px = list(Image.frombytes('RGB', (W, H), got, 'raw', 'BGR;16').getdata())\n"
         "ok = [(r >> 3, g >> 2, b >> 3) for r, g, b in px] == \\\n"
         "     [(r >> 3, g >> 2, b >> 3) for r, g, b in want_rgb]"},
        {{"--layout", "rgb565-be"},
         "le = bytes(got[i ^ 1] for i in range(len(got)))\n"
         "px = list(Image.frombytes('RGB', (W, H), le, 'raw', 'BGR;16').getdata())\n"
         "ok = [(r >> 3, g >> 2, b >> 3) for r, g, b in px] == \\\n"
         "     [(r >> 3, g >> 2, b >> 3) for r, g, b in want_rgb]"},
        {{"--layout", "rgb888"},
         "ok = list(Image.frombytes('RGB', (W, H), got).getdata()) == want_rgb"},
    };
    for (const auto& c : Cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> raw = c.args;
        raw.insert(raw.end(), {"pic.bmp", "out.raw"});
        ASSERT_EQ(Convert(dir, raw), 0);
        // The BMP file of the same palette, when there is one: at 1 bit for black and white,
        // else at 4 (Pillow reads both as indices).
        std::vector<std::string> bmp;
        bool bw = false;
        for (std::size_t i = 0; i < c.args.size(); ++i) {
            if (c.args[i] == "--layout" || c.args[i] == "--lsb") {
                i += c.args[i] == "--layout" ? 1 : 0;
                continue;
            }
            bw = bw || c.args[i] == "bw";
            bmp.push_back(c.args[i]);
        }
        const bool indexed = !bmp.empty();
        if (indexed) {
            bmp.insert(bmp.end(), {"--bits", bw ? "1" : "4", "pic.bmp", "index.bmp"});
            ASSERT_EQ(Convert(dir, bmp), 0);
        }
        const std::string script =
            "from PIL import Image\n"
            "W, H = " +
            std::to_string(PicWidth) + ", " + std::to_string(PicHeight) + "\n" +
            "got = open('out.raw', 'rb').read()\n"
            "want_rgb = list(Image.open('pic.bmp').convert('RGB').getdata())\n" +
            (indexed ? "index = Image.open('index.bmp')\n"
                       "want_index = [v // 255 if index.mode == '1' else v for v in "
                       "index.getdata()]\n"
                     : "") +
            c.check + "\nprint('ok' if ok else 'wrong')\n";
        EXPECT_EQ(Python(dir, script), "ok\n");
    }
}

TEST(FirmwareOutput, XbmAsImageMagickReadsIt) {
    PIXELBAY_NEEDS(test::HaveProgram("/usr/bin/convert"), "ImageMagick");
    ScratchDir dir;
    WriteBytes(dir.File("pic.bmp"), test::Plain24(PicWidth, PicHeight, ColourPicture()));
    // The picture mapped onto black and white, as a BMP file, then as XBM (plain and inverted).
    ASSERT_EQ(Convert(dir, {"--palette", "bw", "--bits", "1", "pic.bmp", "bw.bmp"}), 0);
    ASSERT_EQ(Convert(dir, {"pic.bmp", "logo.xbm"}), 0);
    ASSERT_EQ(Convert(dir, {"--invert", "pic.bmp", "inverted.xbm"}), 0);
    const Bytes text = ReadBytes(dir.File("logo.xbm"));
    EXPECT_THAT(std::string(text.begin(), text.end()),
                HasSubstr("#define logo_width 13\n#define logo_height 11\n"
                          "static unsigned char logo_bits[] = {\n   0x"));
    for (const char* name : {"bw.bmp", "logo.xbm", "inverted.xbm"}) {
        ASSERT_EQ(test::RunCommand("cd " + ShellQuote(dir.path().string()) +
                                   " && /usr/bin/convert " + name + " -depth 8 " + name + ".ppm"),
                  0)
            << name;
    }
    const auto bw = test::ReadPnm(dir.File("bw.bmp.ppm"));
    const auto xbm = test::ReadPnm(dir.File("logo.xbm.ppm"));
    const auto inverted = test::ReadPnm(dir.File("inverted.xbm.ppm"));
    ASSERT_TRUE(bw && xbm && inverted);
    ASSERT_EQ(xbm->width, PicWidth);
    ASSERT_EQ(xbm->height, PicHeight);
    EXPECT_EQ(xbm->rgb, bw->rgb);
    Bytes flipped = bw->rgb;
    for (std::uint8_t& v : flipped) v = static_cast<std::uint8_t>(255 - v);
    EXPECT_EQ(inverted->rgb, flipped);
    // Both colours are there, so inverting changed something.
    EXPECT_NE(std::count(bw->rgb.begin(), bw->rgb.end(), 0), 0);
    EXPECT_NE(std::count(bw->rgb.begin(), bw->rgb.end(), 255), 0);
}

// The header compiles as C99 and as C++17, warnings as errors, into a program that prints the
// array's bytes as they lie in memory (little-endian) and its constants: those are the raw
// file's bytes and the picture's size.
TEST(FirmwareOutput, HeaderCompilesAsCAndCppAndHoldsTheRawBytes) {
    PIXELBAY_NEEDS(test::HaveProgram("/usr/bin/gcc") && test::HaveProgram("/usr/bin/g++"),
                   "gcc and g++");
    ScratchDir dir;
    WriteBytes(dir.File("pic.bmp"), test::Plain24(PicWidth, PicHeight, ColourPicture()));
    const struct {
        std::vector<std::string> args;
        const char* file;   // the header's name
        const char* name;   // the array's C name
        const char* extra;  // what the printing program adds: the planes' constant
    } Cases[] = {
        {{"--layout", "mono-v"}, "logo.h", "logo", ""},
        {{"--layout", "rgb565", "--c-attribute", "__attribute__((aligned(4)))"},
         "3d-logo.h",
         "image_3d_logo",
         ""},
        {{"--layout", "rgb565-be", "--c-attribute", "PROGMEM"}, "int.h", "int_", ""},
        {{"--layout", "4", "--lsb", "--palette", "epaper7"}, "e paper.h", "e_paper", ""},
        {{"--layout", "planes"},
         "panel.h",
         "panel",
         "printf(\"plane %d\\n\", (int)PANEL_PLANE_BYTES);"},
        {{"--layout", "rgb888", "--rotate", "90"}, "turned.h", "turned", ""},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"pic.bmp", c.file});
        ASSERT_EQ(Convert(dir, args), 0);
        // The raw file of the same layout (an attribute is the header's alone).
        std::vector<std::string> raw;
        for (std::size_t i = 0; i < c.args.size(); ++i) {
            if (c.args[i] == "--c-attribute") {
                ++i;
                continue;
            }
            raw.push_back(c.args[i]);
        }
        raw.insert(raw.end(), {"pic.bmp", "out.raw"});
        ASSERT_EQ(Convert(dir, raw), 0);
        std::string upper = c.name;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        const std::string program = "#include <stdio.h>\n#include \"" + std::string(c.file) +
                                    "\"\n"
                                    "int main(void) {\n"
                                    "    const unsigned char* bytes = (const unsigned char*)" +
                                    c.name +
                                    ";\n"
                                    "    size_t i;\n"
                                    "    printf(\"%d x %d\\n\", (int)" +
                                    upper + "_WIDTH, (int)" + upper +
                                    "_HEIGHT);\n"
                                    "    " +
                                    c.extra +
                                    "\n"
                                    "    for (i = 0; i < sizeof " +
                                    c.name +
                                    "; ++i) printf(\"%02x\", bytes[i]);\n"
                                    "    printf(\"\\n\");\n"
                                    "    return 0;\n"
                                    "}\n";
        WriteBytes(dir.File("print.c"), Bytes(program.begin(), program.end()));
        WriteBytes(dir.File("print.cpp"), Bytes(program.begin(), program.end()));
        const Bytes bytes = ReadBytes(dir.File("out.raw"));
        std::string hex;
        for (const std::uint8_t b : bytes) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", b);
            hex += two;
        }
        const bool turned = std::string(c.file) == "turned.h";
        std::string expected = std::to_string(turned ? PicHeight : PicWidth) + " x " +
                               std::to_string(turned ? PicWidth : PicHeight) + "\n";
        if (*c.extra) expected += "plane " + std::to_string(bytes.size() / 2) + "\n";
        expected += hex + "\n";
        for (const char* compile :
             {"/usr/bin/gcc -std=c99 -x c print.c", "/usr/bin/g++ -std=c++17 -x c++ print.cpp"}) {
            SCOPED_TRACE(compile);
            const std::string build = "cd " + ShellQuote(dir.path().string()) + " && " + compile +
                                      " -Wall -Wextra -pedantic -Werror -DPROGMEM= -o print 2>&1";
            EXPECT_EQ(test::CommandOutput(build), "");
            EXPECT_EQ(test::CommandOutput(ShellQuote(dir.File("print"))), expected);
        }
    }
}

// LVGL's version 9 image, written again from the pixels by a script that follows the format:
// the 12-byte header (magic 0x19, colour format, flags, width, height, stride, all
// little-endian), then for the indexed formats a palette of 2^bits entries (blue, green, red,
// alpha; white and transparent past the palette's own) and rows packed most significant bits
// first; RGB565 and RGB888 from each channel blended over black as LVGL's converter blends an
// opaque pixel, v * 255 >> 8; L8 the luminance of linear light back in sRGB. The C form holds
// the same bytes, a row a line, in an lv_image_dsc_t.
TEST(FirmwareOutput, LvglImagesAsTheFormatSays) {
    PIXELBAY_NEEDS(test::HavePillow(), "Pillow");
    ScratchDir dir;
    WriteBytes(dir.File("pic.bmp"), test::Plain24(PicWidth, PicHeight, ColourPicture()));
    const struct {
        std::vector<std::string> args;
        const char* format;  // LV_COLOR_FORMAT_...
        int code;
        int bits;
        std::vector<std::string> bmp;  // the BMP file whose indices and palette are the image's
    } Cases[] = {
        {{"--layout", "rgb565"}, "RGB565", 0x12, 16, {}},
        {{"--layout", "rgb565-be"}, "RGB565_SWAPPED", 0x1B, 16, {}},
        {{"--layout", "rgb888"}, "RGB888", 0x0F, 24, {}},
        {{"--layout", "8", "--grayscale"}, "L8", 0x06, 8, {}},
        {{"--layout", "mono-h"}, "I1", 0x07, 1, {"--palette", "bw", "--bits", "1"}},
        {{"--layout", "2", "--palette", "bwr", "--dither", "none"},
         "I2",
         0x08,
         2,
         {"--palette", "bwr", "--dither", "none", "--bits", "4"}},
        {{"--layout", "4", "--palette", "vga16"},
         "I4",
         0x09,
         4,
         {"--palette", "vga16", "--bits", "4"}},
        {{"--layout", "8", "--palette", "web216", "--dither", "atkinson"},
         "I8",
         0x0A,
         8,
         {"--palette", "web216", "--dither", "atkinson", "--bits", "8"}},
    };
    const std::string writer = R"(
from PIL import Image
import struct
im = Image.open('pic.bmp').convert('RGB')
W, H = im.size
def blend(v): return v * 255 >> 8
def lin(x): return x / 12.92 if x < 0.04045 else ((x + 0.055) / 1.055) ** 2.4
def srgb(y): return 12.92 * y if y <= 0.0031308 else 1.055 * y ** (1 / 2.4) - 0.055
stride = (W * BITS + 7) // 8
palette = b''
if INDEXED:
    index = Image.open('index.bmp')
    indices = [v // 255 if index.mode == '1' else v for v in index.getdata()]
    colours = index.getpalette() or [0, 0, 0, 255, 255, 255]
    given = min(len(colours) // 3, COUNT)
    for i in range(2 ** BITS):
        if i < given:
            r, g, b = colours[3 * i:3 * i + 3]
            palette += bytes([b, g, r, 255])
        else:
            palette += bytes([255, 255, 255, 0])
    rows = b''
    for y in range(H):
        row = indices[y * W:(y + 1) * W]
        packed = bytearray(stride)
        for x, v in enumerate(row):
            packed[x * BITS // 8] |= v << (8 - BITS - (x * BITS) % 8)
        rows += bytes(packed)
else:
    rows = b''
    for r, g, b in im.getdata():
        r, g, b = blend(r), blend(g), blend(b)
        if CODE == 0x06:
            luma = 0.2126 * lin(r / 255.0) + 0.7152 * lin(g / 255.0) + 0.0722 * lin(b / 255.0)
            rows += bytes([int(srgb(luma) * 255)])
        elif CODE == 0x0F:
            rows += bytes([b, g, r])
        else:
            v = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3
            rows += struct.pack('<H' if CODE == 0x12 else '>H', v)
data = palette + rows
ok = open('out.bin', 'rb').read() == bytes([0x19, CODE, 0, 0]) + struct.pack('<HHHH', W, H, stride, 0) + data
def lines(block, per):
    return ''.join(('\n    ' if i % per == 0 else '') + '0x%02x,' % v for i, v in enumerate(block)) + '\n'
text = ('\n#if defined(LV_LVGL_H_INCLUDE_SIMPLE)\n#include "lvgl.h"\n#elif defined(LV_LVGL_H_INCLUDE_SYSTEM)\n'
        '#include <lvgl.h>\n#elif defined(LV_BUILD_TEST)\n#include "../lvgl.h"\n#else\n#include "lvgl/lvgl.h"\n#endif\n\n'
        '#ifndef LV_ATTRIBUTE_MEM_ALIGN\n#define LV_ATTRIBUTE_MEM_ALIGN\n#endif\n\n'
        '#ifndef LV_ATTRIBUTE_MY_IMAGE\n#define LV_ATTRIBUTE_MY_IMAGE\n#endif\n\n'
        'static const\nLV_ATTRIBUTE_MEM_ALIGN LV_ATTRIBUTE_LARGE_CONST LV_ATTRIBUTE_MY_IMAGE\nuint8_t my_image_map[] = {\n')
if INDEXED: text += lines(palette, 16)
text += lines(rows, stride)
text += ('\n};\n\nconst lv_image_dsc_t my_image = {\n  .header = {\n    .magic = LV_IMAGE_HEADER_MAGIC,\n'
         '    .cf = LV_COLOR_FORMAT_FORMAT,\n    .flags = 0,\n    .w = %d,\n    .h = %d,\n    .stride = %d,\n'
         '    .reserved_2 = 0,\n  },\n  .data_size = sizeof(my_image_map),\n  .data = my_image_map,\n'
         '  .reserved = NULL,\n};\n\n') % (W, H, stride)
ok = ok and open('my-image.c').read() == text
print('ok' if ok else 'wrong')
)";
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.format);
        for (const char* output : {"out.bin", "my-image.c"}) {
            std::vector<std::string> args = {"--to", "lvgl"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            args.insert(args.end(), {"pic.bmp", output});
            ASSERT_EQ(Convert(dir, args), 0) << output;
        }
        if (!c.bmp.empty()) {
            std::vector<std::string> args = c.bmp;
            args.insert(args.end(), {"pic.bmp", "index.bmp"});
            ASSERT_EQ(Convert(dir, args), 0);
        }
        std::string script = writer;
        const auto set = [&script](const std::string& name, const std::string& value) {
            for (std::size_t at; (at = script.find(name)) != std::string::npos;) {
                script.replace(at, name.size(), value);
            }
        };
        set("BITS", std::to_string(c.bits));
        set("CODE", std::to_string(c.code));
        set("INDEXED", c.bmp.empty() ? "False" : "True");
        set("COUNT", c.bmp.empty() ? "0" : (c.bmp[1] == "bwr" ? "3" : "256"));
        set("_FORMAT,", std::string("_") + c.format + ",");
        EXPECT_EQ(Python(dir, script), "ok\n");
    }
}

// The panels' palettes are written as their codes: black 0, white 1, then their colours; the
// code Spectra 6 does not use is never written, also where dithering would reach for it.
TEST(FirmwareOutput, PanelPalettesWriteTheirCodes) {
    ScratchDir dir;
    // One pixel of each colour of Spectra 6, in its code order, and a black one more.
    const Bytes swatches = {0, 0, 0, 255, 255, 255, 255, 255, 0, 255, 0,
                            0, 0, 0, 255, 0,   255, 0,   0,   0, 0};
    WriteBytes(dir.File("swatches.bmp"), test::Plain24(7, 1, swatches));
    WriteBytes(dir.File("pic.bmp"), test::Plain24(PicWidth, PicHeight, ColourPicture()));
    const struct {
        const char* palette;
        Bytes codes;  // of the swatches, mapped without dithering
    } Cases[] = {
        {"spectra6", {0, 1, 2, 3, 5, 6, 0}},
        {"bwry", {0, 1, 2, 3, 0, 0, 0}},  // blue and green are nearest black
        {"bwr", {0, 1, 1, 2, 0, 0, 0}},   // yellow is nearest white
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.palette);
        ASSERT_EQ(Convert(dir, {"--layout", "8", "--palette", c.palette, "--dither", "none",
                                "swatches.bmp", "codes.raw"}),
                  0);
        EXPECT_EQ(ReadBytes(dir.File("codes.raw")), c.codes);
    }
    for (const char* dither : {"fs", "atkinson"}) {
        SCOPED_TRACE(dither);
        ASSERT_EQ(Convert(dir, {"--layout", "4", "--palette", "spectra6", "--dither", dither,
                                "--resize", "64x48", "pic.bmp", "dithered.raw"}),
                  0);
        for (const std::uint8_t byte : ReadBytes(dir.File("dithered.raw"))) {
            EXPECT_NE(byte >> 4, 4);
            EXPECT_NE(byte & 15, 4);
        }
    }
}

// A turn and a flip are the same in every output: the BMP file as ImageMagick turns the picture
// (-rotate, then -flop or -flip), and the C header's bytes those of the raw file.
TEST(FirmwareOutput, TurnsAndFlipsAsImageMagickDoesThem) {
    PIXELBAY_NEEDS(test::HaveProgram("/usr/bin/convert"), "ImageMagick");
    ScratchDir dir;
    WriteBytes(dir.File("pic.bmp"), test::Plain24(PicWidth, PicHeight, ColourPicture()));
    const struct {
        const char* rotate;
        const char* flip;
        const char* magick;
    } Cases[] = {
        {"90", nullptr, "-rotate 90"},
        {"180", nullptr, "-rotate 180"},
        {"270", nullptr, "-rotate 270"},
        {nullptr, "horizontal", "-flop"},
        {nullptr, "vertical", "-flip"},
        {nullptr, "both", "-flop -flip"},
        {"90", "horizontal", "-rotate 90 -flop"},
        {"270", "vertical", "-rotate 270 -flip"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.magick);
        std::vector<std::string> args;
        if (c.rotate) args.insert(args.end(), {"--rotate", c.rotate});
        if (c.flip) args.insert(args.end(), {"--flip", c.flip});
        args.insert(args.end(), {"pic.bmp", "ours.bmp"});
        ASSERT_EQ(Convert(dir, args), 0);
        ASSERT_EQ(test::RunCommand("cd " + ShellQuote(dir.path().string()) +
                                   " && /usr/bin/convert pic.bmp " + c.magick +
                                   " -depth 8 magick.ppm && /usr/bin/convert ours.bmp -depth 8 "
                                   "ours.ppm"),
                  0);
        const auto ours = test::ReadPnm(dir.File("ours.ppm"));
        const auto magick = test::ReadPnm(dir.File("magick.ppm"));
        ASSERT_TRUE(ours && magick);
        EXPECT_EQ(ours->width, magick->width);
        EXPECT_EQ(ours->rgb, magick->rgb);
    }
}

// A picture as a palette: its distinct colours in reading order, from the top row, left to
// right, written as the BMP file's colour table.
TEST(FirmwareOutput, PaletteFromAPicture) {
    PIXELBAY_NEEDS(test::HavePillow(), "Pillow");
    ScratchDir dir;
    // Two rows: blue, red, blue / green, red, white.
    const Bytes swatch = {0, 0, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
    WriteBytes(dir.File("swatch.bmp"), test::Plain24(3, 2, swatch));
    WriteBytes(dir.File("pic.bmp"), test::Plain24(PicWidth, PicHeight, ColourPicture()));
    ASSERT_EQ(Convert(dir, {"--palette", "swatch.bmp", "pic.bmp", "out.bmp"}), 0);
    EXPECT_EQ(Python(dir,
                     "from PIL import Image\n"
                     "print(Image.open('out.bmp').getpalette()[:12])\n"),
              "[0, 0, 255, 255, 0, 0, 0, 255, 0, 255, 255, 255]\n");
    // Too many colours for a palette, and a picture that is no picture.
    Bytes many;
    for (int i = 0; i < 300; ++i) {
        many.insert(many.end(),
                    {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i / 256), 9});
    }
    WriteBytes(dir.File("many.bmp"), test::Plain24(300, 1, many));
    WriteBytes(dir.File("cut.bmp"), {'B', 'M', 1, 2, 3});
    std::string said;
    EXPECT_EQ(Convert(dir, {"--palette", "many.bmp", "pic.bmp", "out.bmp"}, &said), 2);
    EXPECT_THAT(said, HasSubstr("--palette 'many.bmp': more than 256 colours"));
    EXPECT_EQ(Convert(dir, {"--palette", "cut.bmp", "pic.bmp", "out.bmp"}, &said), 2);
    EXPECT_THAT(said, HasSubstr("--palette 'cut.bmp': "));
}

}  // namespace
}  // namespace pixelbay
