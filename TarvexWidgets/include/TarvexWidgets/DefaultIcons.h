#pragma once

#include <QStringView>

#include "TarvexWidgets/IconFont.h"

// The named icons of the menus and tool bars. Four of them have a filled form for the dark
// theme and an outline form for the light theme.
namespace default_icons {

struct ThemedGlyph {
    Glyph dark;
    Glyph light;

    // "light" gives the outline form, "dark" the filled one; any other name is a programming
    // error (std::invalid_argument "Invalid theme: <name>").
    [[nodiscard]] Glyph forTheme(QStringView theme) const;
};

inline constexpr Glyph SEARCH_ICON = mdi("refresh");
inline constexpr Glyph EXIT_ICON = mdi("close-thick");
inline constexpr Glyph SAVE_ICON = mdi("content-save");
inline constexpr Glyph SAVE_SETTINGS_ICON = mdi("content-save-cog");
inline constexpr Glyph LOAD_ICON = mdi("folder-open");
inline constexpr Glyph THEME_ICON = mdi("theme-light-dark");
inline constexpr Glyph SOFTWARE_UPDATE_ICON = phosphor("arrows-clockwise-bold");
inline constexpr Glyph FIRMWARE_UPDATE_ICON = phosphor("download-fill");
inline constexpr ThemedGlyph MANUAL_ICON{mdi("help-circle"), mdi("help-circle-outline")};
inline constexpr ThemedGlyph LICENSE_ICON{mdi("note-text"), mdi("note-text-outline")};
inline constexpr ThemedGlyph THIRD_PARTY_ICON{mdi("file-send"), mdi("file-send-outline")};
inline constexpr ThemedGlyph ABOUT_ICON{mdi("information"), mdi("information-outline")};

}  // namespace default_icons
