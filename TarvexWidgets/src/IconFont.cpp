#include "TarvexWidgets/IconFont.h"

#include <QHash>
#include <QResource>
#include <algorithm>
#include <array>
#include <stdexcept>

#include "GlyphIconEngine.h"
#include "GlyphTables.h"

namespace {

enum class FontFile { MaterialDesign, PhosphorBold, PhosphorFill };

struct Resolved {
    FontFile file;
    char32_t codepoint;
};

constexpr std::string_view bold_suffix = "-bold";
constexpr std::string_view fill_suffix = "-fill";

template <std::size_t N>
constexpr std::optional<char32_t> find_in(const std::array<glyph_tables::Entry, N>& table,
                                          std::string_view name) {
    const auto it = std::ranges::lower_bound(table, name, {}, &glyph_tables::Entry::name);
    if (it == table.end() || it->name != name) {
        return std::nullopt;
    }
    return it->codepoint;
}

std::optional<Resolved> resolve(Glyph glyph) {
    if (glyph.set == GlyphSet::MaterialDesign) {
        if (const auto code = find_in(glyph_tables::material_design, glyph.name)) {
            return Resolved{FontFile::MaterialDesign, *code};
        }
        return std::nullopt;
    }
    // A Phosphor name ends in its weight; the weight picks the font file.
    const auto strip = [&](std::string_view suffix) {
        return glyph.name.substr(0, glyph.name.size() - suffix.size());
    };
    if (glyph.name.ends_with(bold_suffix)) {
        if (const auto code = find_in(glyph_tables::phosphor_bold, strip(bold_suffix))) {
            return Resolved{FontFile::PhosphorBold, *code};
        }
    } else if (glyph.name.ends_with(fill_suffix)) {
        if (const auto code = find_in(glyph_tables::phosphor_fill, strip(fill_suffix))) {
            return Resolved{FontFile::PhosphorFill, *code};
        }
    }
    return std::nullopt;
}

Resolved resolve_or_throw(Glyph glyph) {
    if (const auto resolved = resolve(glyph)) {
        return *resolved;
    }
    throw std::invalid_argument(("Unknown glyph: " + glyph_display_name(glyph)).toStdString());
}

QString resource_path(FontFile file) {
    switch (file) {
        case FontFile::MaterialDesign:
            return QStringLiteral(
                ":/tarvex-icon-fonts/materialdesignicons/materialdesignicons-webfont.ttf");
        case FontFile::PhosphorBold:
            return QStringLiteral(":/tarvex-icon-fonts/phosphor/Phosphor-Bold.ttf");
        case FontFile::PhosphorFill:
            return QStringLiteral(":/tarvex-icon-fonts/phosphor/Phosphor-Fill.ttf");
    }
    return {};
}

// The font file's bytes; every glyph font is made from them. The fonts are stored uncompressed,
// so that they are used where the resource lies in the program's memory instead of being
// copied (and inflated) out of it, which took a noticeable part of the start. A compressed one
// still works, inflated once.
const QByteArray& font_data(FontFile file) {
    static QHash<int, QByteArray> data;
    const int key = static_cast<int>(file);
    if (const auto it = data.constFind(key); it != data.constEnd()) {
        return *it;
    }
    const QResource font(resource_path(file));
    QByteArray bytes;
    if (font.isValid() && font.compressionAlgorithm() == QResource::NoCompression) {
        bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(font.data()),
                                        static_cast<qsizetype>(font.size()));
    } else if (font.isValid()) {
        bytes = font.uncompressedData();
    }
    return *data.insert(key, bytes);
}

}  // namespace

QString glyph_display_name(Glyph glyph) {
    const QString set =
        glyph.set == GlyphSet::MaterialDesign ? QStringLiteral("mdi6") : QStringLiteral("ph");
    return set + u'.' + QString::fromUtf8(glyph.name.data(), glyph.name.size());
}

std::optional<char32_t> glyph_codepoint(Glyph glyph) {
    if (const auto resolved = resolve(glyph)) {
        return resolved->codepoint;
    }
    return std::nullopt;
}

QString glyph_text(Glyph glyph) {
    const char32_t code = resolve_or_throw(glyph).codepoint;
    return QString::fromUcs4(&code, 1);
}

QRawFont glyph_font(Glyph glyph, int pixel_size) {
    return QRawFont(font_data(resolve_or_throw(glyph).file), std::max(1, pixel_size),
                    QFont::PreferNoHinting);
}

// A mid grey: the glyphs that keep this colour are not redrawn on a theme change (the scan bar's
// dash, the blank wavelength square), so it has to read on the light and the dark window alike.
QColor default_glyph_colour() {
    return QColor(138, 138, 138);
}

QIcon glyph_icon(Glyph glyph, const QColor& colour, double scale) {
    const Resolved resolved = resolve_or_throw(glyph);
    return QIcon(new GlyphIconEngine(font_data(resolved.file), resolved.codepoint, colour, scale));
}
