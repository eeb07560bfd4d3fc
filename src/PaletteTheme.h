#pragma once

#include <QPalette>
#include <QString>

// "light" when the palette draws dark text on a lighter window, else "dark": how the console
// tells which theme the desktop (or the theme in force) looks like.
[[nodiscard]] inline QString theme_from_palette(const QPalette& palette) {
    return palette.color(QPalette::WindowText).lightness() <
                   palette.color(QPalette::Window).lightness()
               ? QStringLiteral("light")
               : QStringLiteral("dark");
}
