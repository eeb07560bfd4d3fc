#pragma once

#include <QColor>
#include <array>

// Display colour of monochromatic light: the CIE 1931 2° colour-matching functions, approximated
// by the multi-lobe piecewise Gaussian fit of Wyman, Sloan and Shirley, converted to sRGB. The
// brightness is not normalised, so the ends of the visible range fade to black. Pure functions.

// X, Y, Z of the colour-matching functions at `wavelength` nm.
[[nodiscard]] std::array<double, 3> cie_1931_wavelength_to_xyz(double wavelength);

// sRGB channels in [0, 1] (IEC 61966-2-1), each clamped and gamma-encoded.
[[nodiscard]] std::array<double, 3> srgb_xyz_to_rgb(double x, double y, double z);

// Clamps one linear channel to [0, 1] and applies the sRGB transfer curve.
[[nodiscard]] double srgb_xyz_to_rgb_post_process(double c);

// The opaque display colour of `wavelength` nm.
[[nodiscard]] QColor wavelength_to_rgb(double wavelength);
