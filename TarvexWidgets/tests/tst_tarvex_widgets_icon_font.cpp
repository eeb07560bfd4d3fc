// The icon-font layer: glyph names to codepoints, and icons that paint the glyph sharply.
#include <QFontMetrics>
#include <QImage>
#include <QTest>

#include "TarvexWidgets/DefaultIcons.h"
#include "TarvexWidgets/IconFont.h"
#include "TarvexWidgets/IconWidget.h"

namespace {

// How many pixels are drawn in roughly the given colour, and how opaque the most opaque is.
struct Ink {
    // Counts only pixels within 7 of the colour in each of red, green and blue, with any alpha
    // above zero.
    int pixels = 0;
    // Taken over every pixel, whatever its colour.
    int max_alpha = 0;
};

Ink ink_of(const QImage& image, const QColor& colour) {
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The tolerance of 8 per channel allows for antialiasing; one channel off by 8 or more
            // leaves the pixel out.
            if (pixel.alpha() > 0 && qAbs(pixel.red() - colour.red()) < 8 &&
                qAbs(pixel.green() - colour.green()) < 8 &&
                qAbs(pixel.blue() - colour.blue()) < 8) {
                ++ink.pixels;
            }
            ink.max_alpha = std::max(ink.max_alpha, pixel.alpha());
        }
    }
    return ink;
}

}  // namespace

class IconFontTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyConsoleGlyphIsInItsFont();
    void codepoints_data();
    void codepoints();
    void unknownNamesAreRefused_data();
    void unknownNamesAreRefused();
    void iconPaintsGlyphInColourAtAnySize_data();
    void iconPaintsGlyphInColourAtAnySize();
    void disabledIconIsFainter();
    void iconWidgetShowsItsSize();
};

// For every glyph the console uses, there must be a codepoint, and the font returned for it at
// size 24 must contain that character; the glyph's name is printed on failure.
void IconFontTest::everyConsoleGlyphIsInItsFont() {
    QVERIFY(!console_glyphs().empty());
    for (const Glyph glyph : console_glyphs()) {
        const auto code = glyph_codepoint(glyph);
        QVERIFY2(code.has_value(), qPrintable(glyph_display_name(glyph)));
        const QRawFont font = glyph_font(glyph, 24);
        QVERIFY2(font.supportsCharacter(*code), qPrintable(glyph_display_name(glyph)));
    }
}

void IconFontTest::codepoints_data() {
    QTest::addColumn<int>("set");
    QTest::addColumn<QString>("name");
    QTest::addColumn<uint>("codepoint");
    QTest::addColumn<int>("utf16_units");
    // Codepoints above 0xFFFF take two UTF-16 units, a surrogate pair, and those at or below take
    // one.
    QTest::newRow("mdi refresh") << int(GlyphSet::MaterialDesign) << "refresh" << 0xF0450u << 2;
    QTest::newRow("mdi note-text-outline")
        << int(GlyphSet::MaterialDesign) << "note-text-outline" << 0xF11D7u << 2;
    QTest::newRow("phosphor bold")
        << int(GlyphSet::Phosphor) << "arrows-clockwise-bold" << 0xE094u << 1;
    QTest::newRow("phosphor fill") << int(GlyphSet::Phosphor) << "download-fill" << 0xE20Au << 1;
}

void IconFontTest::codepoints() {
    QFETCH(int, set);
    QFETCH(QString, name);
    QFETCH(uint, codepoint);
    QFETCH(int, utf16_units);
    const QByteArray utf8 = name.toUtf8();
    // The string_view points into utf8, which must stay alive as long as the glyph.
    const Glyph glyph{GlyphSet(set), std::string_view(utf8.constData(), utf8.size())};
    QCOMPARE(glyph_codepoint(glyph), std::optional<char32_t>(codepoint));
    const QString text = glyph_text(glyph);
    QCOMPARE(text.size(), utf16_units);
    // toUcs4 folds a surrogate pair back into one codepoint, so a single element proves the two
    // units belong together.
    QCOMPARE(text.toUcs4(), QList<uint>{codepoint});
}

void IconFontTest::unknownNamesAreRefused_data() {
    QTest::addColumn<int>("set");
    QTest::addColumn<QString>("name");
    QTest::newRow("misspelt") << int(GlyphSet::MaterialDesign) << "refersh";
    QTest::newRow("wrong case") << int(GlyphSet::MaterialDesign) << "Refresh";
    QTest::newRow("empty") << int(GlyphSet::MaterialDesign) << "";
    // Phosphor names are accepted only with a weight suffix that is shipped, and each set knows
    // only its own names.
    QTest::newRow("phosphor without weight") << int(GlyphSet::Phosphor) << "download";
    QTest::newRow("phosphor weight we do not ship")
        << int(GlyphSet::Phosphor) << "download-regular";
    QTest::newRow("mdi name in phosphor") << int(GlyphSet::Phosphor) << "refresh";
    QTest::newRow("phosphor name in mdi") << int(GlyphSet::MaterialDesign) << "download-fill";
}

void IconFontTest::unknownNamesAreRefused() {
    QFETCH(int, set);
    QFETCH(QString, name);
    const QByteArray utf8 = name.toUtf8();
    const Glyph glyph{GlyphSet(set), std::string_view(utf8.constData(), utf8.size())};
    QVERIFY(!glyph_codepoint(glyph).has_value());
    // The result is discarded on purpose; only the exception matters, and glyph_text must refuse
    // the same names.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, (void)glyph_icon(glyph));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, (void)glyph_text(glyph));
}

void IconFontTest::iconPaintsGlyphInColourAtAnySize_data() {
    QTest::addColumn<int>("side");
    QTest::addColumn<qreal>("ratio");
    // The ratio is the device pixel ratio requested for the pixmap.
    QTest::newRow("16 px") << 16 << 1.0;
    QTest::newRow("16 px at ratio 2") << 16 << 2.0;
    QTest::newRow("75 px") << 75 << 1.0;
    QTest::newRow("20 px at ratio 1.5") << 20 << 1.5;
}

void IconFontTest::iconPaintsGlyphInColourAtAnySize() {
    QFETCH(int, side);
    QFETCH(qreal, ratio);
    const QColor colour("#418FDE");
    for (const Glyph glyph : {default_icons::SEARCH_ICON, default_icons::FIRMWARE_UPDATE_ICON}) {
        const QIcon icon = glyph_icon(glyph, colour);
        const QPixmap pixmap = icon.pixmap(QSize(side, side), ratio);
        // Drawn at device resolution, not scaled up from a small bitmap.
        QCOMPARE(pixmap.size(), QSize(side, side) * ratio);
        QCOMPARE(pixmap.devicePixelRatio(), ratio);
        const Ink ink = ink_of(pixmap.toImage(), colour);
        // At least a twentieth of the device pixels must be in the colour: 16 px at ratio 2 gives
        // 32 × 32 = 1024 pixels, so more than 51.
        QVERIFY2(ink.pixels > side * side * ratio * ratio / 20,
                 qPrintable(glyph_display_name(glyph)));
        // At least one pixel must be fully opaque, so the glyph is not drawn only as partial edge
        // pixels.
        QCOMPARE(ink.max_alpha, 255);
    }
}

void IconFontTest::disabledIconIsFainter() {
    const QIcon icon = glyph_icon(mdi("play"), Qt::black);
    const Ink normal = ink_of(icon.pixmap(QSize(32, 32), 1.0, QIcon::Normal).toImage(), Qt::black);
    const Ink disabled =
        ink_of(icon.pixmap(QSize(32, 32), 1.0, QIcon::Disabled).toImage(), Qt::black);
    QCOMPARE(normal.max_alpha, 255);
    // max_alpha looks at every pixel, so no pixel of the disabled icon may reach half opacity,
    // while the normal icon must reach 255.
    QVERIFY(disabled.max_alpha < 128);
}

void IconFontTest::iconWidgetShowsItsSize() {
    IconWidget square(mdi("square-rounded"), Qt::white, 1.1, QSize(75, 75));
    // deviceIndependentSize divides out the device pixel ratio, so the check holds on any screen
    // scale.
    QCOMPARE(square.pixmap().deviceIndependentSize(), QSizeF(75, 75));
    QCOMPARE(square.colour(), QColor(Qt::white));
    square.setColour(QColor("#00ff00"));
    // After setColour the pixmap must be painted again in the new colour, covering more than a
    // quarter of 75 × 75, that is more than 1406 pixels.
    QVERIFY(ink_of(square.pixmap().toImage(), QColor("#00ff00")).pixels > 75 * 75 / 4);
    // An unknown glyph is refused when the widget is constructed.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, IconWidget(mdi("no-such-glyph")));
}

QTEST_MAIN(IconFontTest)
#include "tst_tarvex_widgets_icon_font.moc"
