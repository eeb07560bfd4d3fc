#pragma once

#include <QByteArray>
#include <QColor>
#include <QIconEngine>
#include <QString>

// Paints one glyph of an icon font, so every requested size is drawn from the outlines. The
// glyph comes from the font file's own bytes (a raw font), never from a font looked up by
// family name, which a system copy of the same icon set could shadow.
class GlyphIconEngine final : public QIconEngine {
public:
    // `font_data` must stay where it is for as long as the program runs (the fonts in the
    // resources do): its address keys the raw fonts kept between drawings.
    GlyphIconEngine(QByteArray font_data, char32_t codepoint, QColor colour, double scale);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    [[nodiscard]] QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    [[nodiscard]] QIconEngine* clone() const override;
    [[nodiscard]] QString key() const override;
    [[nodiscard]] bool isNull() override { return font_data_.isEmpty(); }

private:
    QByteArray font_data_;  // implicitly shared, so copies of the icon cost nothing
    char32_t codepoint_;
    QColor colour_;
    double scale_;
};
