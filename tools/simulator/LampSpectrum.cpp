#include "LampSpectrum.h"

#include <array>
#include <bit>
#include <cmath>
#include <numbers>

namespace sim {

namespace {

// Strengths as a lamp of this kind shows them through a grating and a silicon photodiode:
// mercury's green and blue lines lead, argon's near-infrared lines follow.
constexpr std::array kLines{
    LampLine{404.66, 0.32}, LampLine{435.83, 0.78}, LampLine{546.07, 1.00}, LampLine{576.96, 0.21},
    LampLine{579.07, 0.24}, LampLine{696.54, 0.17}, LampLine{706.72, 0.12}, LampLine{738.40, 0.09},
    LampLine{750.39, 0.28}, LampLine{763.51, 0.62}, LampLine{772.38, 0.16}, LampLine{794.82, 0.13},
    LampLine{800.62, 0.11}, LampLine{811.53, 0.48}, LampLine{842.46, 0.19}, LampLine{912.30, 0.26},
};

// A Gaussian's full width at half maximum is 2·√(2 ln 2) standard deviations.
constexpr double kSqrtTwoLnTwo = 1.1774100225154747;
constexpr double kSigmaNm = LampSpectrum::kBandPassFwhmNm / (2.0 * kSqrtTwoLnTwo);

// The lamp's glow between the lines: a broad, faint hump, two orders below the strong lines.
double continuum(double wavelength_nm) {
    const double offset = (wavelength_nm - 560.0) / 260.0;
    return 0.002 + 0.004 * std::exp(-offset * offset);
}

// SplitMix64: a small generator whose output is the same on every platform and library, which
// the standard distributions do not promise.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27U)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31U);
}

// A uniform number in (0, 1], never 0 so that its logarithm is finite.
double unit(std::uint64_t bits) {
    return (static_cast<double>(bits >> 11U) + 1.0) * 0x1.0p-53;
}

double standardNormal(std::uint64_t seed, double wavelength_nm) {
    // +0.0 and -0.0 are one wavelength.
    const std::uint64_t first = mix(seed ^ mix(std::bit_cast<std::uint64_t>(wavelength_nm + 0.0)));
    const std::uint64_t second = mix(first);
    return std::sqrt(-2.0 * std::log(unit(first))) *
           std::cos(2.0 * std::numbers::pi * unit(second));
}

}  // namespace

std::span<const LampLine> LampSpectrum::lines() {
    return kLines;
}

double LampSpectrum::signal(double wavelength_nm) {
    if (wavelength_nm == 0.0) {
        double total = 0.0;
        for (const LampLine& line : kLines) {
            total += line.strength;
        }
        return total;
    }
    double total = continuum(wavelength_nm);
    for (const LampLine& line : kLines) {
        const double offset = (wavelength_nm - line.wavelength_nm) / kSigmaNm;
        total += line.strength * std::exp(-0.5 * offset * offset);
    }
    return total;
}

double LampSpectrum::reading(double wavelength_nm, double noise, std::uint64_t seed) {
    double value = signal(wavelength_nm);
    if (noise > 0.0) {
        value += noise * standardNormal(seed, wavelength_nm);
    }
    // Dividing the whole count gives the double nearest the decimal, so it prints short.
    value = std::round(value * kCountsPerUnit) / kCountsPerUnit;
    return value > 0.0 ? value : 0.0;
}

}  // namespace sim
