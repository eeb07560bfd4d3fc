/*
 * Picks the light or dark variant of a themed glyph by theme name, and lists the glyphs the
 * console views draw. Compile-time checks prove that the three glyph tables are sorted by name and
 * that every listed glyph is found in the table of its set.
 */
#include "TarvexWidgets/DefaultIcons.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "GlyphTables.h"

namespace default_icons {

// Only "light" and "dark" are accepted, the same names apply_theme takes; any other name throws
// invalid_argument.
Glyph ThemedGlyph::forTheme(QStringView theme) const {
    if (theme == u"light") {
        return light;
    }
    if (theme == u"dark") {
        return dark;
    }
    throw std::invalid_argument(("Invalid theme: " + theme.toString()).toStdString());
}

}  // namespace default_icons

namespace {

using namespace default_icons;

// Glyphs the views draw besides the named icons above.
constexpr std::array console_glyph_list{
    SEARCH_ICON,
    EXIT_ICON,
    SAVE_ICON,
    SAVE_SETTINGS_ICON,
    LOAD_ICON,
    THEME_ICON,
    SOFTWARE_UPDATE_ICON,
    FIRMWARE_UPDATE_ICON,
    MANUAL_ICON.dark,
    MANUAL_ICON.light,
    LICENSE_ICON.dark,
    LICENSE_ICON.light,
    THIRD_PARTY_ICON.dark,
    THIRD_PARTY_ICON.light,
    ABOUT_ICON.dark,
    ABOUT_ICON.light,
    mdi("arrow-right-thick"),
    mdi("square-rounded"),
    mdi("square-rounded-outline"),
    mdi("chevron-double-right"),
    mdi("chevron-double-down"),
    mdi("minus-thick"),
    mdi("play"),
    mdi("stop"),
    mdi("delete"),
    mdi("delete-forever"),
    mdi("table-remove"),
    mdi("step-backward-2"),
    mdi("step-backward"),
    mdi("numeric-0-circle-outline"),
    mdi("step-forward"),
    mdi("step-forward-2"),
};

// binary_search projects each entry onto its name, which gives the right answer only for a table
// sorted by name, as the static_asserts below check.
template <std::size_t N>
constexpr bool table_has(const std::array<glyph_tables::Entry, N>& table, std::string_view name) {
    return std::ranges::binary_search(table, name, {}, &glyph_tables::Entry::name);
}

// A Material Design name is looked up whole. Any other glyph must end in "-bold" or "-fill", which
// picks the Phosphor table; the suffix is cut off before the lookup, so "x-bold" is looked up as
// "x" in phosphor_bold. A name with neither suffix fails.
constexpr bool exists(Glyph glyph) {
    if (glyph.set == GlyphSet::MaterialDesign) {
        return table_has(glyph_tables::material_design, glyph.name);
    }
    constexpr std::string_view bold = "-bold";
    constexpr std::string_view fill = "-fill";
    // stem is called only after ends_with has matched, thanks to short-circuiting, so the
    // substring length never underflows.
    const auto stem = [&](std::string_view suffix) {
        return glyph.name.substr(0, glyph.name.size() - suffix.size());
    };
    return (glyph.name.ends_with(bold) && table_has(glyph_tables::phosphor_bold, stem(bold))) ||
           (glyph.name.ends_with(fill) && table_has(glyph_tables::phosphor_fill, stem(fill)));
}

// A misspelt or retired glyph name stops the build here rather than drawing a blank icon.
static_assert(std::ranges::is_sorted(glyph_tables::material_design, {},
                                     &glyph_tables::Entry::name));
static_assert(std::ranges::is_sorted(glyph_tables::phosphor_bold, {}, &glyph_tables::Entry::name));
static_assert(std::ranges::is_sorted(glyph_tables::phosphor_fill, {}, &glyph_tables::Entry::name));
// all_of runs exists on each listed glyph while compiling, so one unknown name fails the build.
static_assert(std::ranges::all_of(console_glyph_list, exists));

}  // namespace

// The span views a static array, so it stays valid for the whole run.
std::span<const Glyph> console_glyphs() {
    return console_glyph_list;
}
