#pragma once

#include <QString>
#include <QStringView>

// Values shared by the whole console. The web addresses are ours to choose; nothing depends on
// their exact text apart from the menus and the update check that open them.
namespace Defaults {

inline constexpr int MAX_SPEED = 500;             // steps per second, default speed of a move
inline constexpr int OFF_POSITION = 20000;        // grating parking position that blanks the output
inline constexpr double MIN_WAVELENGTH = 260.0;   // nm
inline constexpr double MAX_WAVELENGTH = 1100.0;  // nm

inline constexpr const char* REMOTE_UPDATE_URL =
    "https://www.tarvex.example/halvorin/latest-version.txt";
inline constexpr const char* DOWNLOAD_PAGE = "https://www.tarvex.example/halvorin/download";
inline constexpr const char* MANUAL_PAGE = "https://www.tarvex.example/halvorin/manual";
inline constexpr const char* ORGANISATION_DOMAIN = "tarvex.example";

// Plot colour of the calibration points for a theme name ("light" or "dark").
[[nodiscard]] inline QString CALIBRATION_PLOT_COLOURS(QStringView theme) {
    return theme == u"dark" ? QStringLiteral("#418FDE") : QStringLiteral("#39499C");
}

}  // namespace Defaults
