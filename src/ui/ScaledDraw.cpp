#include "ui/ScaledDraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/Picture.h"

namespace pixelbay {
namespace {

// Reduction weights are fixed-point: a scaled pixel's weights add up to exactly this. With
// 8-bit samples a sum of weight × weight × sample stays below 2^32.
constexpr std::uint32_t WeightOne = 4096;

std::uint32_t ScreenPixel(const std::uint8_t* bgr) {
    return 0xff000000u | (std::uint32_t{bgr[2]} << 16) | (std::uint32_t{bgr[1]} << 8) | bgr[0];
}

// The source pixels behind each scaled pixel of a run, with their weights.
struct Taps {
    std::vector<std::int32_t> first;  // per scaled pixel: its first source pixel
    std::vector<std::int32_t> count;  // how many source pixels it takes
    std::vector<std::int32_t> offset;  // where its weights start in `weights`
    std::vector<std::uint16_t> weights;
};

// Scaled pixel x of `scaled` covers [x × length, (x + 1) × length) in units of 1/scaled source
// pixel. Each source pixel's weight is its covered share, rounded so that the weights of one
// scaled pixel add up to WeightOne exactly.
Taps MakeTaps(std::int64_t length, std::int64_t scaled, std::int32_t from, std::int32_t count) {
    Taps taps;
    taps.first.reserve(static_cast<std::size_t>(count));
    taps.count.reserve(static_cast<std::size_t>(count));
    taps.offset.reserve(static_cast<std::size_t>(count));
    for (std::int64_t x = from; x < from + count; ++x) {
        const std::int64_t start = x * length;
        const std::int64_t end = start + length;
        const std::int64_t s0 = start / scaled;
        const std::int64_t s1 = (end + scaled - 1) / scaled;
        taps.first.push_back(static_cast<std::int32_t>(s0));
        taps.count.push_back(static_cast<std::int32_t>(s1 - s0));
        taps.offset.push_back(static_cast<std::int32_t>(taps.weights.size()));
        std::int64_t before = 0;
        for (std::int64_t s = s0; s < s1; ++s) {
            const std::int64_t covered = std::min(end, (s + 1) * scaled) - start;
            const std::int64_t upTo = (covered * WeightOne + length / 2) / length;
            taps.weights.push_back(static_cast<std::uint16_t>(upTo - before));
            before = upTo;
        }
    }
    return taps;
}

}  // namespace

BgrRows PictureRows(const Picture& picture) {
    if (!picture.pixels || picture.width <= 0 || picture.height <= 0) return {};
    const auto rowBytes = static_cast<std::ptrdiff_t>(picture.width) * 3;
    return {picture.pixels.get() + (picture.height - 1) * rowBytes, -rowBytes, picture.width,
            picture.height};
}

std::int32_t ScaledLength(std::int32_t length, double zoom) {
    // The small allowance keeps 3 × (1/3) at 1 where floating point gives 0.999...
    const double scaled = std::floor(static_cast<double>(length) * zoom + 1e-9);
    if (scaled < 1) return 1;
    if (scaled > INT32_MAX) return INT32_MAX;
    return static_cast<std::int32_t>(scaled);
}

void DrawNearest(const BgrRows& source, std::int32_t scaledWidth, std::int32_t scaledHeight,
                 const ScaledPart& part, ScreenPixels out) {
    if (part.width <= 0 || part.height <= 0) return;
    std::vector<std::ptrdiff_t> columns(static_cast<std::size_t>(part.width));
    for (std::int32_t i = 0; i < part.width; ++i) {
        const std::int64_t x = part.x + i;
        columns[static_cast<std::size_t>(i)] =
            static_cast<std::ptrdiff_t>((2 * x + 1) * source.width / (2 * std::int64_t{scaledWidth})) * 3;
    }
    const auto rowBytes = static_cast<std::size_t>(part.width) * sizeof(std::uint32_t);
    std::int64_t previous = -1;
    for (std::int32_t j = 0; j < part.height; ++j) {
        const std::int64_t y = part.y + j;
        const std::int64_t sourceRow = (2 * y + 1) * source.height / (2 * std::int64_t{scaledHeight});
        std::uint32_t* row = out.pixels + j * out.stride;
        if (sourceRow == previous) {  // an enlarged row repeats the one above it
            std::memcpy(row, row - out.stride, rowBytes);
            continue;
        }
        previous = sourceRow;
        const std::uint8_t* from = source.Row(static_cast<std::int32_t>(sourceRow));
        for (std::int32_t i = 0; i < part.width; ++i) {
            row[i] = ScreenPixel(from + columns[static_cast<std::size_t>(i)]);
        }
    }
}

bool DrawAreaAverage(const BgrRows& source, std::int32_t scaledWidth, std::int32_t scaledHeight,
                     const ScaledPart& part, ScreenPixels out) {
    if (part.width <= 0 || part.height <= 0) return true;
    const Taps columns = MakeTaps(source.width, scaledWidth, part.x, part.width);
    const Taps rows = MakeTaps(source.height, scaledHeight, part.y, part.height);
    const std::int32_t firstColumn = columns.first.front();
    const std::int32_t endColumn = columns.first.back() + columns.count.back();
    const auto span = static_cast<std::size_t>(endColumn - firstColumn) * 3;

    // Rows first: the weighted sum of the source rows behind one scaled row, over the source
    // columns the part needs; then each scaled pixel from its columns of that sum.
    std::vector<std::uint32_t> sums(span);
    for (std::int32_t j = 0; j < part.height; ++j) {
        std::fill(sums.begin(), sums.end(), 0u);
        const auto jj = static_cast<std::size_t>(j);
        for (std::int32_t k = 0; k < rows.count[jj]; ++k) {
            const std::uint32_t weight = rows.weights[static_cast<std::size_t>(rows.offset[jj] + k)];
            if (weight == 0) continue;
            const std::uint8_t* from = source.Row(rows.first[jj] + k) + firstColumn * 3;
            std::uint32_t* sum = sums.data();
            for (std::size_t i = 0; i < span; ++i) sum[i] += weight * from[i];
        }
        std::uint32_t* row = out.pixels + j * out.stride;
        for (std::int32_t i = 0; i < part.width; ++i) {
            const auto ii = static_cast<std::size_t>(i);
            const std::uint32_t* sum = sums.data() + (columns.first[ii] - firstColumn) * 3;
            const std::uint16_t* weight = columns.weights.data() + columns.offset[ii];
            std::uint32_t b = 1u << 23, g = 1u << 23, r = 1u << 23;  // rounds the >> 24 below
            for (std::int32_t k = 0; k < columns.count[ii]; ++k, sum += 3) {
                b += weight[k] * sum[0];
                g += weight[k] * sum[1];
                r += weight[k] * sum[2];
            }
            row[i] = 0xff000000u | ((r >> 24) << 16) | ((g >> 24) << 8) | (b >> 24);
        }
    }
    return true;
}

Block MakeHalfSize(const BgrRows& source, std::int32_t& width, std::int32_t& height) {
    width = 0;
    height = 0;
    if (source.top == nullptr || source.width < 2 || source.height < 2) return nullptr;
    const std::int32_t halfWidth = source.width / 2;
    const std::int32_t halfHeight = source.height / 2;
    const auto rowBytes = CheckedMul(static_cast<std::size_t>(halfWidth), 3);
    const auto bytes = rowBytes ? CheckedMul(*rowBytes, static_cast<std::size_t>(halfHeight))
                                : std::nullopt;
    if (!bytes) return nullptr;
    Block half = AllocateBlock(*bytes);
    if (!half) return nullptr;

    const auto sourceBytes = static_cast<std::size_t>(source.width) * 3;
    std::vector<std::uint16_t> sums(sourceBytes);  // up to 3 rows of 255
    const std::int32_t last = halfWidth - 1;
    const std::int32_t lastColumns = source.width - 2 * last;  // 2, or 3 for an odd width
    for (std::int32_t j = 0; j < halfHeight; ++j) {
        const std::int32_t rows = j == halfHeight - 1 ? source.height - 2 * j : 2;
        const std::uint8_t* first = source.Row(2 * j);
        const std::uint8_t* second = source.Row(2 * j + 1);
        for (std::size_t i = 0; i < sourceBytes; ++i) {
            sums[i] = static_cast<std::uint16_t>(first[i] + second[i]);
        }
        if (rows == 3) {
            const std::uint8_t* third = source.Row(2 * j + 2);
            for (std::size_t i = 0; i < sourceBytes; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] + third[i]);
        }
        std::uint8_t* to = half.get() + static_cast<std::size_t>(j) * *rowBytes;
        const std::uint16_t* sum = sums.data();
        if (rows == 2) {
            for (std::int32_t i = 0; i < last; ++i, sum += 6, to += 3) {
                for (int c = 0; c < 3; ++c) to[c] = static_cast<std::uint8_t>((sum[c] + sum[c + 3] + 2) >> 2);
            }
        } else {
            for (std::int32_t i = 0; i < last; ++i, sum += 6, to += 3) {
                for (int c = 0; c < 3; ++c) to[c] = static_cast<std::uint8_t>((sum[c] + sum[c + 3] + 3) / 6);
            }
        }
        const int n = rows * lastColumns;
        for (int c = 0; c < 3; ++c) {
            int total = 0;
            for (int k = 0; k < lastColumns; ++k) total += sum[3 * k + c];
            to[c] = static_cast<std::uint8_t>((total + n / 2) / n);
        }
    }
    width = halfWidth;
    height = halfHeight;
    return half;
}

}  // namespace pixelbay
