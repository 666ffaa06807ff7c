// SPDX-License-Identifier: MIT
#include "ui/ScaledDraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "image/HugePages.h"
#include "image/Picture.h"
#include "io/Processors.h"

namespace pixelbay {
namespace {

// Parts from this many pixels on are drawn in two stripes at once.
constexpr std::int64_t StripesFrom = std::int64_t{1} << 17;

// Runs `work` over rows [0, rows) in two halves at once when `split`, else in one go.
void InTwo(std::int32_t rows, bool split,
           const std::function<void(std::int32_t, std::int32_t)>& work) {
    if (!split || rows < 2 || ProcessorCount() < 2) {
        work(0, rows);
        return;
    }
    const std::int32_t middle = rows / 2;
    std::thread upper([&work, middle] { work(0, middle); });
    work(middle, rows);
    upper.join();
}

// Reduction weights are fixed-point: a scaled pixel's weights add up to exactly this. With
// 8-bit samples a sum of weight × weight × sample stays below 2^32.
constexpr std::uint32_t WeightOne = 4096;

std::uint32_t ScreenPixel(const std::uint8_t* bgr) {
    return 0xff000000u | (std::uint32_t{bgr[2]} << 16) | (std::uint32_t{bgr[1]} << 8) | bgr[0];
}

// The source pixels behind each scaled pixel of a run, with their weights: scaled pixel i takes
// `span` source pixels from first[i] on, with weights[i × span ...]; those beyond its own are
// weighted 0, so that every scaled pixel of the run takes the same number.
struct Taps {
    std::vector<std::int32_t> first;
    std::vector<std::uint16_t> weights;
    std::int32_t span = 0;
};

// Scaled pixel x of `scaled` covers [x × length, (x + 1) × length) in units of 1/scaled source
// pixel. Each source pixel's weight is its covered share, rounded so that the weights of one
// scaled pixel add up to WeightOne exactly.
Taps MakeTaps(std::int64_t length, std::int64_t scaled, std::int32_t from, std::int32_t count) {
    Taps taps;
    const auto Range = [&](std::int64_t x) {
        return std::pair{x * length / scaled, ((x + 1) * length + scaled - 1) / scaled};
    };
    for (std::int64_t x = from; x < from + count; ++x) {
        const auto [s0, s1] = Range(x);
        taps.span = std::max(taps.span, static_cast<std::int32_t>(s1 - s0));
    }
    taps.first.reserve(static_cast<std::size_t>(count));
    taps.weights.assign(static_cast<std::size_t>(count) * static_cast<std::size_t>(taps.span), 0);
    std::uint16_t* weight = taps.weights.data();
    for (std::int64_t x = from; x < from + count; ++x, weight += taps.span) {
        const auto [s0, s1] = Range(x);
        const std::int64_t start = x * length;
        const std::int64_t end = start + length;
        taps.first.push_back(static_cast<std::int32_t>(s0));
        std::int64_t before = 0;
        for (std::int64_t s = s0; s < s1; ++s) {
            const std::int64_t covered = std::min(end, (s + 1) * scaled) - start;
            const std::int64_t upTo = (covered * WeightOne + length / 2) / length;
            weight[s - s0] = static_cast<std::uint16_t>(upTo - before);
            before = upTo;
        }
    }
    return taps;
}

// The two inner loops of the reduction, where it spends its time, are also built for AVX2 and
// picked when the processor runs it.
#if defined(__x86_64__) && defined(__GNUC__)
#define PIXELBAY_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PIXELBAY_VECTOR_CLONES
#endif

// sum[i] += weight × from[i] for n values.
PIXELBAY_VECTOR_CLONES
void AddWeightedRow(std::uint32_t* __restrict sum, const std::uint8_t* __restrict from,
                    std::size_t n, std::uint32_t weight) {
    for (std::size_t i = 0; i < n; ++i) sum[i] += weight * from[i];
}

// Four sums at once: blue, green, red and the next pixel's blue, which goes unused.
using Sums4 = std::uint32_t __attribute__((vector_size(16)));

// One scaled row from the weighted sums of its source rows: each scaled pixel is the weighted
// sum of its columns, its three channels together. `Span` is the taps' span when it is small
// and known, else 0. Each column's sums are read four at a time: `sums` holds one value more
// than the last column needs.
template <int Span>
PIXELBAY_VECTOR_CLONES void ReduceColumns(const std::uint32_t* sums, const Taps& taps,
                                          std::int32_t firstColumn, std::int32_t count,
                                          std::uint32_t* row) {
    const int span = Span > 0 ? Span : taps.span;
    const std::uint16_t* weight = taps.weights.data();
    for (std::int32_t i = 0; i < count; ++i, weight += span) {
        const std::uint32_t* sum =
            sums + (taps.first[static_cast<std::size_t>(i)] - firstColumn) * 3;
        Sums4 total = {1u << 23, 1u << 23, 1u << 23, 0};  // rounds the >> 24 below
        for (int k = 0; k < span; ++k, sum += 3) {
            Sums4 column;
            std::memcpy(&column, sum, sizeof column);
            total += column * static_cast<std::uint32_t>(weight[k]);
        }
        total >>= 24;
        row[i] = 0xff000000u | (total[2] << 16) | (total[1] << 8) | total[0];
    }
}

}  // namespace

BgrRows TopDownRows(const Picture& picture) {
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
            static_cast<std::ptrdiff_t>((2 * x + 1) * source.width /
                                        (2 * std::int64_t{scaledWidth})) *
            3;
    }
    const auto rowBytes = static_cast<std::size_t>(part.width) * sizeof(std::uint32_t);
    std::int64_t previous = -1;
    for (std::int32_t j = 0; j < part.height; ++j) {
        const std::int64_t y = part.y + j;
        const std::int64_t sourceRow =
            (2 * y + 1) * source.height / (2 * std::int64_t{scaledHeight});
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

void DrawAreaAverage(const BgrRows& source, std::int32_t scaledWidth, std::int32_t scaledHeight,
                     const ScaledPart& part, ScreenPixels out) {
    if (part.width <= 0 || part.height <= 0) return;
    if (scaledWidth == source.width && scaledHeight == source.height) {
        DrawNearest(source, scaledWidth, scaledHeight, part, out);  // one pixel each: a copy
        return;
    }
    const Taps columns = MakeTaps(source.width, scaledWidth, part.x, part.width);
    const Taps rows = MakeTaps(source.height, scaledHeight, part.y, part.height);
    const std::int32_t firstColumn = columns.first.front();
    const std::int32_t endColumn = std::min(columns.first.back() + columns.span, source.width);
    const auto width = static_cast<std::size_t>(endColumn - firstColumn) * 3;

    // Rows first: the weighted sum of the source rows behind one scaled row, over the source
    // columns the part needs; then each scaled pixel from its columns of that sum. The sums
    // go on past the last column by a span of zeros, which the zero weights there take, and
    // one more, read beside the last column's.
    std::vector<std::uint32_t> sums(width + static_cast<std::size_t>(columns.span) * 3 + 1);
    for (std::int32_t j = 0; j < part.height; ++j) {
        std::fill(sums.begin(), sums.end(), 0u);
        const std::uint16_t* weight = rows.weights.data() + static_cast<std::size_t>(j) * rows.span;
        const std::int32_t firstRow = rows.first[static_cast<std::size_t>(j)];
        for (std::int32_t k = 0; k < rows.span; ++k) {
            if (weight[k] == 0) continue;  // also every row past its own, maybe past the last
            AddWeightedRow(sums.data(), source.Row(firstRow + k) + firstColumn * 3, width,
                           weight[k]);
        }
        std::uint32_t* row = out.pixels + j * out.stride;
        switch (columns.span) {
            case 1:
                ReduceColumns<1>(sums.data(), columns, firstColumn, part.width, row);
                break;
            case 2:
                ReduceColumns<2>(sums.data(), columns, firstColumn, part.width, row);
                break;
            case 3:
                ReduceColumns<3>(sums.data(), columns, firstColumn, part.width, row);
                break;
            case 4:
                ReduceColumns<4>(sums.data(), columns, firstColumn, part.width, row);
                break;
            default:
                ReduceColumns<0>(sums.data(), columns, firstColumn, part.width, row);
                break;
        }
    }
}

void DrawInStripes(const ScaledPart& part, ScreenPixels out,
                   const std::function<void(const ScaledPart&, ScreenPixels)>& draw) {
    const bool large = std::int64_t{part.width} * part.height >= StripesFrom;
    InTwo(part.height, large, [&](std::int32_t from, std::int32_t to) {
        draw({part.x, part.y + from, part.width, to - from},
             {out.pixels + from * out.stride, out.stride});
    });
}

Block MakeHalfSize(const BgrRows& source, std::int32_t& width, std::int32_t& height) {
    width = 0;
    height = 0;
    if (source.top == nullptr || source.width < 2 || source.height < 2) return nullptr;
    const std::int32_t halfWidth = source.width / 2;
    const std::int32_t halfHeight = source.height / 2;
    const auto rowBytes = CheckedMul(static_cast<std::size_t>(halfWidth), 3);
    const auto bytes =
        rowBytes ? CheckedMul(*rowBytes, static_cast<std::size_t>(halfHeight)) : std::nullopt;
    if (!bytes) return nullptr;
    Block half = AllocateBlock(*bytes);
    if (!half) return nullptr;
    AdviseHugePages(half.get(), *bytes);  // written once from start to end

    const auto sourceBytes = static_cast<std::size_t>(source.width) * 3;
    const std::int32_t last = halfWidth - 1;
    const std::int32_t lastColumns = source.width - 2 * last;  // 2, or 3 for an odd width
    const auto HalveRows = [&](std::int32_t from, std::int32_t to) {
        std::vector<std::uint16_t> sums(sourceBytes);  // up to 3 rows of 255
        for (std::int32_t j = from; j < to; ++j) {
            const std::int32_t rows = j == halfHeight - 1 ? source.height - 2 * j : 2;
            const std::uint8_t* first = source.Row(2 * j);
            const std::uint8_t* second = source.Row(2 * j + 1);
            for (std::size_t i = 0; i < sourceBytes; ++i) {
                sums[i] = static_cast<std::uint16_t>(first[i] + second[i]);
            }
            if (rows == 3) {
                const std::uint8_t* third = source.Row(2 * j + 2);
                for (std::size_t i = 0; i < sourceBytes; ++i) {
                    sums[i] = static_cast<std::uint16_t>(sums[i] + third[i]);
                }
            }
            std::uint8_t* to8 = half.get() + static_cast<std::size_t>(j) * *rowBytes;
            const std::uint16_t* sum = sums.data();
            if (rows == 2) {
                for (std::int32_t i = 0; i < last; ++i, sum += 6, to8 += 3) {
                    for (int c = 0; c < 3; ++c) {
                        to8[c] = static_cast<std::uint8_t>((sum[c] + sum[c + 3] + 2) >> 2);
                    }
                }
            } else {
                for (std::int32_t i = 0; i < last; ++i, sum += 6, to8 += 3) {
                    for (int c = 0; c < 3; ++c) {
                        to8[c] = static_cast<std::uint8_t>((sum[c] + sum[c + 3] + 3) / 6);
                    }
                }
            }
            const int n = rows * lastColumns;
            for (int c = 0; c < 3; ++c) {
                int total = 0;
                for (int k = 0; k < lastColumns; ++k) total += sum[3 * k + c];
                to8[c] = static_cast<std::uint8_t>((total + n / 2) / n);
            }
        }
    };
    InTwo(halfHeight, std::int64_t{halfWidth} * halfHeight >= StripesFrom, HalveRows);
    width = halfWidth;
    height = halfHeight;
    return half;
}

}  // namespace pixelbay
