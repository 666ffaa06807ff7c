// SPDX-License-Identifier: MIT
// DitherPatterns.h: the threshold patterns of ordered dithering, as ranks: cell (x, y) of a
// pattern of side S holds its rank, 0 .. S² - 1, at y × S + x; a pixel (x, y) of the picture
// takes the cell (x mod S, y mod S). Bayer's 8 × 8 matrix spreads ranks in a regular cross
// hatch; the blue-noise mask (64 × 64) spreads them with no pattern the eye picks out, and is
// made by the void-and-cluster method (Ulichney, 1993), once, on first use, the same on every
// run and machine. Both are immutable once made; any thread may read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pixelbay {

inline constexpr std::size_t BayerSide = 8;
inline constexpr std::size_t BlueNoiseSide = 64;

// Bayer's recursive matrix: M(1) = 0, M(2n) = [4M, 4M + 2; 4M + 3, 4M + 1].
std::span<const std::uint16_t> BayerRanks();

// The void-and-cluster mask: an initial pattern of a tenth of the cells, placed by a fixed
// sequence, is relaxed (its tightest cluster moved into its largest void until the two meet);
// its cells are ranked by taking out the tightest cluster again and again, then every other
// cell by filling the largest void. Clusters and voids are measured by a Gaussian of
// sigma 1.5 on the torus, so the mask tiles without seams.
std::span<const std::uint16_t> BlueNoiseRanks();

}  // namespace pixelbay
