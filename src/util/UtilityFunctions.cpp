/*
 * Maps a wavelength in nm to a display colour in three steps. Each of X, Y and Z is a sum of
 * lopsided Gaussian lobes. The XYZ triple goes through the linear sRGB matrix. Each channel is
 * then clamped and gamma-encoded before becoming an opaque QColor.
 */
#include "UtilityFunctions.h"

#include <cmath>

namespace {

struct Lobe {
    double amplitude;
    double centre;       // nm
    double below_width;  // inverse width used left of the centre
    double above_width;  // inverse width used at and right of the centre
};

// A Gaussian with a different width on each side of its centre; the centre itself belongs to
// the right-hand side.
double lobe(double wavelength, const Lobe& l) {
    // Only the inverse width changes at the centre, so both sides meet at the amplitude there. At
    // 600 nm, against the lobe at 599.8 with 0.0323, t is about 0.0065 and the value stays within
    // a hair of 1.056.
    const double t =
        (wavelength - l.centre) * (wavelength < l.centre ? l.below_width : l.above_width);
    return l.amplitude * std::exp(-(t * t) / 2.0);
}

constexpr std::array<Lobe, 3> kX{{{0.362, 442.0, 0.0624, 0.0374},
                                  {1.056, 599.8, 0.0264, 0.0323},
                                  {-0.065, 501.1, 0.049, 0.0382}}};
constexpr std::array<Lobe, 2> kY{{{0.821, 568.8, 0.0213, 0.0247}, {0.286, 530.9, 0.0613, 0.0322}}};
constexpr std::array<Lobe, 2> kZ{{{1.217, 437.0, 0.0845, 0.0278}, {0.681, 459.0, 0.0385, 0.0725}}};

template <std::size_t N>
double sum(double wavelength, const std::array<Lobe, N>& lobes) {
    double total = 0.0;
    for (const Lobe& l : lobes) {
        total += lobe(wavelength, l);
    }
    return total;
}

}  // namespace

std::array<double, 3> cie_1931_wavelength_to_xyz(double wavelength) {
    return {sum(wavelength, kX), sum(wavelength, kY), sum(wavelength, kZ)};
}

double srgb_xyz_to_rgb_post_process(double c) {
    if (c > 1.0) {
        c = 1.0;
    } else if (c < 0.0) {
        c = 0.0;
    }
    if (c <= 0.0031308) {
        return 12.92 * c;
    }
    return 1.055 * std::pow(c, 0.4166666666666667) - 0.055;
}

std::array<double, 3> srgb_xyz_to_rgb(double x, double y, double z) {
    // Spectral colours lie outside the sRGB gamut, so some of these sums come out negative; the
    // clamp in post-processing takes them to 0.
    const double r = 3.2406255 * x + -1.537208 * y + -0.4986286 * z;
    const double g = -0.9689307 * x + 1.8757561 * y + 0.0415175 * z;
    const double b = 0.0557101 * x + -0.2040211 * y + 1.0569959 * z;
    return {srgb_xyz_to_rgb_post_process(r), srgb_xyz_to_rgb_post_process(g),
            srgb_xyz_to_rgb_post_process(b)};
}

QColor wavelength_to_rgb(double wavelength) {
    const auto [x, y, z] = cie_1931_wavelength_to_xyz(wavelength);
    const auto [r, g, b] = srgb_xyz_to_rgb(x, y, z);
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
                            1.0F);
}
