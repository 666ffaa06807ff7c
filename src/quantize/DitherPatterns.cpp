// SPDX-License-Identifier: MIT
#include "quantize/DitherPatterns.h"

#include <array>
#include <cmath>
#include <vector>

namespace pixelbay {
namespace {

constexpr std::array<std::uint16_t, BayerSide * BayerSide> MakeBayer() {
    std::array<std::uint16_t, BayerSide * BayerSide> m{};
    for (std::size_t side = 1; side < BayerSide; side *= 2) {
        // Each quarter of the doubled matrix from the one before, read from the top-left
        // corner of the same array before it is overwritten (the corner is done last).
        for (std::size_t q = 4; q-- > 0;) {
            const std::size_t qx = q % 2, qy = q / 2;
            const std::uint16_t add = q == 0 ? 0 : (q == 1 ? 2 : (q == 2 ? 3 : 1));
            for (std::size_t y = 0; y < side; ++y) {
                for (std::size_t x = 0; x < side; ++x) {
                    const std::uint16_t was = m[y * BayerSide + x];
                    m[(qy * side + y) * BayerSide + qx * side + x] =
                        static_cast<std::uint16_t>(4 * was + add);
                }
            }
        }
    }
    return m;
}

constexpr auto Bayer = MakeBayer();

// The energies of a binary pattern on the torus and their upkeep as cells are set or cleared.
class Energy {
public:
    Energy() : kernel_(Cells), energy_(Cells, 0.0), on_(Cells, false) {
        constexpr double Sigma = 1.5;
        constexpr int S = static_cast<int>(BlueNoiseSide);
        for (int dy = 0; dy < S; ++dy) {
            for (int dx = 0; dx < S; ++dx) {
                const int wx = std::min(dx, S - dx), wy = std::min(dy, S - dy);
                kernel_[static_cast<std::size_t>(dy * S + dx)] =
                    std::exp(-(wx * wx + wy * wy) / (2 * Sigma * Sigma));
            }
        }
    }
    void Set(std::size_t cell, bool on) {
        on_[cell] = on;
        const double sign = on ? 1.0 : -1.0;
        const std::size_t cx = cell % BlueNoiseSide, cy = cell / BlueNoiseSide;
        for (std::size_t y = 0; y < BlueNoiseSide; ++y) {
            const std::size_t dy = (y + BlueNoiseSide - cy) % BlueNoiseSide;
            for (std::size_t x = 0; x < BlueNoiseSide; ++x) {
                const std::size_t dx = (x + BlueNoiseSide - cx) % BlueNoiseSide;
                energy_[y * BlueNoiseSide + x] += sign * kernel_[dy * BlueNoiseSide + dx];
            }
        }
    }
    bool On(std::size_t cell) const { return on_[cell]; }
    // The set cell of most energy (the tightest cluster), or the clear cell of least (the
    // largest void); the first such cell on a tie.
    std::size_t Extreme(bool on) const {
        std::size_t best = Cells;
        for (std::size_t c = 0; c < Cells; ++c) {
            if (on_[c] != on) continue;
            if (best == Cells || (on ? energy_[c] > energy_[best] : energy_[c] < energy_[best])) {
                best = c;
            }
        }
        return best;
    }

    static constexpr std::size_t Cells = BlueNoiseSide * BlueNoiseSide;

private:
    std::vector<double> kernel_;
    std::vector<double> energy_;
    std::vector<bool> on_;
};

std::vector<std::uint16_t> MakeBlueNoise() {
    constexpr std::size_t Cells = Energy::Cells;
    Energy energy;
    // The initial pattern: a tenth of the cells from a fixed linear congruential sequence
    // (the same numbers everywhere, unlike the library's distributions).
    std::uint32_t state = 12345;
    std::size_t placed = 0;
    const std::size_t initial = Cells / 10;
    while (placed < initial) {
        state = state * 1664525u + 1013904223u;
        const std::size_t cell = (state >> 8) % Cells;
        if (energy.On(cell)) continue;
        energy.Set(cell, true);
        ++placed;
    }
    // Relax: move the tightest cluster into the largest void until the void is where the
    // cluster was.
    for (std::size_t round = 0; round < Cells; ++round) {
        const std::size_t cluster = energy.Extreme(true);
        energy.Set(cluster, false);
        const std::size_t voidCell = energy.Extreme(false);
        energy.Set(voidCell, true);
        if (voidCell == cluster) break;
    }
    std::vector<std::uint16_t> ranks(Cells, 0);
    // The initial cells ranked from the last down, each taken out where they crowd most.
    {
        Energy copy = energy;
        for (std::size_t rank = initial; rank-- > 0;) {
            const std::size_t cluster = copy.Extreme(true);
            copy.Set(cluster, false);
            ranks[cluster] = static_cast<std::uint16_t>(rank);
        }
    }
    // Every other cell ranked upwards, each put where the pattern is emptiest.
    for (std::size_t rank = initial; rank < Cells; ++rank) {
        const std::size_t voidCell = energy.Extreme(false);
        energy.Set(voidCell, true);
        ranks[voidCell] = static_cast<std::uint16_t>(rank);
    }
    return ranks;
}

}  // namespace

std::span<const std::uint16_t> BayerRanks() { return Bayer; }

std::span<const std::uint16_t> BlueNoiseRanks() {
    static const std::vector<std::uint16_t> ranks = MakeBlueNoise();
    return ranks;
}

}  // namespace pixelbay
