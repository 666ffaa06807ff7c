// SPDX-License-Identifier: MIT
// panel_sim.cpp: how close a picture made for a colour e-paper panel comes to its photo, as the
// panel shows it.
//
//   pixelbay-panel-sim PHOTO.bmp PANEL.bmp PALETTE.txt
//
// PHOTO and PANEL are 24-bit BMP files of one size (any tool's output turned into one, for
// example by ImageMagick's `convert OUT BMP3:PANEL.bmp`); PALETTE holds "#written #looks"
// lines. Each pixel of PANEL is taken as the look of the palette entry written nearest to it
// (the panel's simulation); the photo is mapped into the panel's range (in linear light, each
// channel from black..white onto the darkest..lightest look). Both are blurred by a Gaussian of
// 1.5 pixels in linear light (the eye at a distance), then compared in CIELAB (D65): prints the
// mean CIEDE2000 and the mean lightness difference.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<std::array<double, 3>> rgb;  // linear light, red, green, blue, top row first
};

double Linear(double v) {
    const double c = v / 255;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

std::uint32_t Le(const std::vector<unsigned char>& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
    return v;
}

// A 24-bit uncompressed BMP as 0xRRGGBB per pixel; exits on anything else.
std::vector<std::uint32_t> ReadBmp24(const char* path, int& width, int& height) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || Le(b, 28, 2) != 24 || Le(b, 30, 4) != 0) {
        std::fprintf(stderr, "%s: not a 24-bit BMP file\n", path);
        std::exit(2);
    }
    const auto offset = Le(b, 10, 4);
    width = static_cast<int>(Le(b, 18, 4));
    const auto rawHeight = static_cast<std::int32_t>(Le(b, 22, 4));
    height = std::abs(rawHeight);
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    if (width <= 0 || height <= 0 || width > 100000 || height > 100000 ||
        offset + stride * static_cast<std::size_t>(height) > b.size()) {
        std::fprintf(stderr, "%s: cut or too large\n", path);
        std::exit(2);
    }
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const int fileRow = rawHeight > 0 ? height - 1 - y : y;
        const unsigned char* row = &b[offset + stride * static_cast<std::size_t>(fileRow)];
        for (int x = 0; x < width; ++x) {
            pixels[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::uint32_t>(row[3 * x + 2]) << 16 | row[3 * x + 1] << 8 | row[3 * x];
        }
    }
    return pixels;
}

std::array<double, 3> Channels(std::uint32_t c) {
    return {Linear(c >> 16 & 0xFF), Linear(c >> 8 & 0xFF), Linear(c & 0xFF)};
}

void Blur(Image& image) {
    constexpr double Sigma = 1.5;
    constexpr int Reach = 5;
    std::array<double, 2 * Reach + 1> kernel{};
    double total = 0;
    for (int d = -Reach; d <= Reach; ++d) {
        kernel[static_cast<std::size_t>(d + Reach)] = std::exp(-d * d / (2 * Sigma * Sigma));
        total += kernel[static_cast<std::size_t>(d + Reach)];
    }
    for (double& k : kernel) k /= total;
    const int w = image.width, h = image.height;
    std::vector<std::array<double, 3>> tmp(image.rgb.size());
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                std::array<double, 3> s{};
                for (int d = -Reach; d <= Reach; ++d) {
                    // Edges repeat the edge pixel.
                    const int xx = pass == 0 ? std::clamp(x + d, 0, w - 1) : x;
                    const int yy = pass == 1 ? std::clamp(y + d, 0, h - 1) : y;
                    const auto& p = image.rgb[static_cast<std::size_t>(yy) * w + xx];
                    const double k = kernel[static_cast<std::size_t>(d + Reach)];
                    for (int c = 0; c < 3; ++c) s[c] += k * p[c];
                }
                tmp[static_cast<std::size_t>(y) * w + x] = s;
            }
        }
        image.rgb.swap(tmp);
    }
}

std::array<double, 3> Lab(const std::array<double, 3>& l) {
    const double X = 0.4124564 * l[0] + 0.3575761 * l[1] + 0.1804375 * l[2];
    const double Y = 0.2126729 * l[0] + 0.7151522 * l[1] + 0.0721750 * l[2];
    const double Z = 0.0193339 * l[0] + 0.1191920 * l[1] + 0.9503041 * l[2];
    const auto f = [](double t) {
        return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
    };
    const double fx = f(X / 0.95047), fy = f(Y), fz = f(Z / 1.08883);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// CIEDE2000 (Sharma, Wu and Dalal, 2005).
double Ciede2000(const std::array<double, 3>& p, const std::array<double, 3>& q) {
    constexpr double Pi = 3.14159265358979323846;
    const auto deg = [](double r) { return r * 180 / Pi; };
    const auto rad = [](double d) { return d * Pi / 180; };
    const double c1 = std::hypot(p[1], p[2]), c2 = std::hypot(q[1], q[2]);
    const double cm = (c1 + c2) / 2;
    const double g = 0.5 * (1 - std::sqrt(std::pow(cm, 7) / (std::pow(cm, 7) + std::pow(25.0, 7))));
    const double a1 = (1 + g) * p[1], a2 = (1 + g) * q[1];
    const double cp1 = std::hypot(a1, p[2]), cp2 = std::hypot(a2, q[2]);
    const auto hue = [&](double b, double a) {
        if (a == 0 && b == 0) return 0.0;
        double h = deg(std::atan2(b, a));
        return h < 0 ? h + 360 : h;
    };
    const double h1 = hue(p[2], a1), h2 = hue(q[2], a2);
    const double dL = q[0] - p[0], dC = cp2 - cp1;
    double dh = 0;
    if (cp1 * cp2 != 0) {
        dh = h2 - h1;
        if (dh > 180) dh -= 360;
        if (dh < -180) dh += 360;
    }
    const double dH = 2 * std::sqrt(cp1 * cp2) * std::sin(rad(dh / 2));
    const double lm = (p[0] + q[0]) / 2, cpm = (cp1 + cp2) / 2;
    double hm = h1 + h2;
    if (cp1 * cp2 != 0) {
        if (std::abs(h1 - h2) <= 180) {
            hm = (h1 + h2) / 2;
        } else {
            hm = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
        }
    }
    const double t = 1 - 0.17 * std::cos(rad(hm - 30)) + 0.24 * std::cos(rad(2 * hm)) +
                     0.32 * std::cos(rad(3 * hm + 6)) - 0.20 * std::cos(rad(4 * hm - 63));
    const double dTheta = 30 * std::exp(-std::pow((hm - 275) / 25, 2));
    const double rc = 2 * std::sqrt(std::pow(cpm, 7) / (std::pow(cpm, 7) + std::pow(25.0, 7)));
    const double sl = 1 + 0.015 * (lm - 50) * (lm - 50) / std::sqrt(20 + (lm - 50) * (lm - 50));
    const double sc = 1 + 0.045 * cpm, sh = 1 + 0.015 * cpm * t;
    const double rt = -std::sin(rad(2 * dTheta)) * rc;
    return std::sqrt((dL / sl) * (dL / sl) + (dC / sc) * (dC / sc) + (dH / sh) * (dH / sh) +
                     rt * (dC / sc) * (dH / sh));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: pixelbay-panel-sim PHOTO.bmp PANEL.bmp PALETTE.txt\n");
        return 2;
    }
    std::vector<std::uint32_t> written, looks;
    std::ifstream palette(argv[3]);
    for (std::string line; std::getline(palette, line);) {
        std::istringstream words(line);
        std::string a, b;
        if (!(words >> a >> b) || a[0] != '#' || b[0] != '#') continue;
        written.push_back(static_cast<std::uint32_t>(std::stoul(a.substr(1), nullptr, 16)));
        looks.push_back(static_cast<std::uint32_t>(std::stoul(b.substr(1), nullptr, 16)));
    }
    if (written.empty()) {
        std::fprintf(stderr, "%s: no '#written #looks' lines\n", argv[3]);
        return 2;
    }
    int w = 0, h = 0, pw = 0, ph = 0;
    const std::vector<std::uint32_t> photo = ReadBmp24(argv[1], w, h);
    const std::vector<std::uint32_t> panel = ReadBmp24(argv[2], pw, ph);
    if (w != pw || h != ph) {
        std::fprintf(stderr, "sizes differ: %dx%d and %dx%d\n", w, h, pw, ph);
        return 2;
    }
    // The panel's black and white: the darkest and lightest look.
    const auto luma = [](std::uint32_t c) {
        const auto l = Channels(c);
        return 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
    };
    std::uint32_t dark = looks[0], light = looks[0];
    for (const std::uint32_t c : looks) {
        if (luma(c) < luma(dark)) dark = c;
        if (luma(c) > luma(light)) light = c;
    }
    const auto black = Channels(dark), white = Channels(light);
    Image reference{w, h, {}}, shown{w, h, {}};
    for (std::size_t i = 0; i < photo.size(); ++i) {
        auto l = Channels(photo[i]);
        for (int c = 0; c < 3; ++c) l[c] = black[c] + (white[c] - black[c]) * l[c];
        reference.rgb.push_back(l);
        // The written colour nearest to the pixel (a tool that wrote its colours exactly finds
        // each at distance 0).
        std::size_t best = 0;
        long bestD = -1;
        for (std::size_t j = 0; j < written.size(); ++j) {
            const long dr = static_cast<long>(panel[i] >> 16 & 0xFF) - (written[j] >> 16 & 0xFF);
            const long dg = static_cast<long>(panel[i] >> 8 & 0xFF) - (written[j] >> 8 & 0xFF);
            const long db = static_cast<long>(panel[i] & 0xFF) - (written[j] & 0xFF);
            const long d = dr * dr + dg * dg + db * db;
            if (bestD < 0 || d < bestD) {
                bestD = d;
                best = j;
            }
        }
        shown.rgb.push_back(Channels(looks[best]));
    }
    Blur(reference);
    Blur(shown);
    double sum = 0, lightness = 0;
    for (std::size_t i = 0; i < reference.rgb.size(); ++i) {
        const auto a = Lab(reference.rgb[i]), b = Lab(shown.rgb[i]);
        sum += Ciede2000(a, b);
        lightness += std::abs(a[0] - b[0]);
    }
    const double n = static_cast<double>(reference.rgb.size());
    std::printf("%.3f %.3f\n", sum / n, lightness / n);
    return 0;
}
