#pragma once

#include <QStringView>

class QApplication;

// Each call sets the whole application's palette, the Fusion style and the theme's style sheet;
// the last call wins. A call for the theme that stands, with its palette, style and sheet as the
// last call left them, changes nothing (no new style, no widget polished again). Nothing is
// notified: views that draw their own colours re-read the palette in their updateTheme.
void apply_light_theme(QApplication& application);
void apply_dark_theme(QApplication& application);

// The shared step behind the two above. Knows "light" and "dark" only; any other name throws
// std::invalid_argument "Invalid theme: <name>".
void apply_theme(QApplication& application, QStringView theme);

// Registers the embedded Open Sans regular and italic that the style sheets name.
void add_open_sans();

[[deprecated("applyLightTheme is deprecated, please use apply_light_theme instead.")]] void
applyLightTheme(QApplication& application);
[[deprecated("applyDarkTheme is deprecated, please use apply_dark_theme instead.")]] void
applyDarkTheme(QApplication& application);
[[deprecated("addOpenSans is deprecated, please use add_open_sans instead.")]] void addOpenSans();
