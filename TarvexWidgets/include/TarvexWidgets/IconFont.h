#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QRawFont>
#include <QString>
#include <optional>
#include <span>
#include <string_view>

// The icon-font layer: a glyph of one of the two embedded icon fonts, named as the font's own
// map names it, turned into a QIcon that is painted from the font at whatever size and device
// pixel ratio it is asked for, so it never blurs.

enum class GlyphSet {
    MaterialDesign,  // Material Design Icons 7.4 ("mdi6")
    Phosphor,        // Phosphor 2.1; names carry their weight: "download-fill", "x-bold"
};

struct Glyph {
    GlyphSet set;
    std::string_view name;

    friend constexpr bool operator==(const Glyph&, const Glyph&) = default;
};

[[nodiscard]] constexpr Glyph mdi(std::string_view name) {
    return {GlyphSet::MaterialDesign, name};
}
[[nodiscard]] constexpr Glyph phosphor(std::string_view name) {
    return {GlyphSet::Phosphor, name};
}

// "mdi6.refresh", "ph.download-fill": the form used in error messages and the gallery.
[[nodiscard]] QString glyph_display_name(Glyph glyph);

// The glyph's codepoint, or nothing when the font's map has no such name.
[[nodiscard]] std::optional<char32_t> glyph_codepoint(Glyph glyph);

// The glyph as text (two UTF-16 units for codepoints above U+FFFF). Throws
// std::invalid_argument for a name the font does not have: a misspelt glyph is a programming
// error, and a blank icon would hide it.
[[nodiscard]] QString glyph_text(Glyph glyph);

// The font that draws the glyph, at the given pixel size, made straight from the font file we
// ship. Icons never look the font up by family name: an older copy of an icon set installed on
// the system carries the same family name with other codepoints, and would blank our icons.
[[nodiscard]] QRawFont glyph_font(Glyph glyph, int pixel_size);

// The colour a glyph has when nobody asks for one.
[[nodiscard]] QColor default_glyph_colour();

// An icon painting the glyph in the colour. Scale 1 makes the glyph's em box as large as the
// icon's shorter side; larger scales let it reach past the edges. Throws like glyph_text.
[[nodiscard]] QIcon glyph_icon(Glyph glyph, const QColor& colour = default_glyph_colour(),
                               double scale = 1.0);

// Every glyph the console draws, for the gallery and for the check that each one exists.
[[nodiscard]] std::span<const Glyph> console_glyphs();
