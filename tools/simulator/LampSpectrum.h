#pragma once

#include <cstdint>
#include <span>

namespace sim {

// One emission line of the lamp: where it is and how strong it reads at its top, in the same
// arbitrary units as the signal (the strongest line reads about 1).
struct LampLine {
    double wavelength_nm;
    double strength;
};

// What a detector behind the monochromator reads when a mercury–argon calibration lamp shines
// into it: each line widened to the instrument's band pass (a Gaussian of 2 nm full width at
// half maximum), on a weak smooth continuum, plus a little detector noise. Pure arithmetic, no
// state beyond the settings, so it is cheap enough to run once per scan step in a fresh process.
class LampSpectrum {
public:
    static constexpr double kBandPassFwhmNm = 2.0;
    // Noise a reading carries unless told otherwise: the standard deviation, in signal units.
    static constexpr double kDefaultNoise = 0.002;
    // Readings are given in steps of 1/kCountsPerUnit, as a meter shows a fixed number of digits.
    static constexpr double kCountsPerUnit = 1e5;

    static std::span<const LampLine> lines();

    // The signal without noise at `wavelength_nm`; 0 nm is the zeroth order, where the grating
    // acts as a mirror and every line passes at once.
    static double signal(double wavelength_nm);

    // One reading: the signal plus Gaussian noise of standard deviation `noise`, never below 0,
    // rounded to the resolution. The noise is drawn from `seed` and the wavelength together, so
    // the same wavelength and seed always read the same, and a scan's points differ.
    static double reading(double wavelength_nm, double noise, std::uint64_t seed);
};

}  // namespace sim
