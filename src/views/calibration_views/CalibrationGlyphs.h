#pragma once

#include "TarvexWidgets/IconFont.h"

// The buttons both calibration windows share look the same in each.
namespace calibration_glyphs {

inline constexpr Glyph reset = mdi("delete");
inline constexpr Glyph save = mdi("content-save");
inline constexpr Glyph close = mdi("close-thick");

}  // namespace calibration_glyphs
