#include "GlyphIconEngine.h"

#include <QGlyphRun>
#include <QPainter>
#include <QPixmap>
#include <QRawFont>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// Disabled icons fade rather than change colour, so any glyph colour still reads as disabled.
constexpr double disabled_opacity = 0.4;
}  // namespace

GlyphIconEngine::GlyphIconEngine(QByteArray font_data, char32_t codepoint, QColor colour,
                                 double scale)
    : font_data_(std::move(font_data)), codepoint_(codepoint), colour_(colour), scale_(scale) {}

void GlyphIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
                            QIcon::State /*state*/) {
    const int side = std::min(rect.width(), rect.height());
    if (side <= 0) {
        return;
    }
    const QRawFont font(font_data_, std::max(1, static_cast<int>(std::lround(side * scale_))),
                        QFont::PreferNoHinting);
    const QString text = QString::fromUcs4(&codepoint_, 1);
    const QList<quint32> glyphs = font.glyphIndexesForString(text);
    if (!font.isValid() || glyphs.isEmpty() || glyphs.front() == 0) {
        return;
    }
    // Centred as text is: the advance across, the line (ascent and descent) down.
    const qreal advance = font.advancesForGlyphIndexes(glyphs).value(0).x();
    const QPointF baseline(
        rect.center().x() + 0.5 - advance / 2,
        rect.center().y() + 0.5 - (font.ascent() + font.descent()) / 2 + font.ascent());
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes(glyphs.mid(0, 1));
    run.setPositions({QPointF(0, 0)});
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->setPen(colour_);
    if (mode == QIcon::Disabled) {
        painter->setOpacity(painter->opacity() * disabled_opacity);
    }
    painter->drawGlyphRun(baseline, run);
    painter->restore();
}

// Qt asks for the pixmap in device pixels, so painting at the requested size is sharp at any
// device pixel ratio.
QPixmap GlyphIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    if (!size.isEmpty()) {
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    }
    return pixmap;
}

QIconEngine* GlyphIconEngine::clone() const {
    return new GlyphIconEngine(font_data_, codepoint_, colour_, scale_);
}

QString GlyphIconEngine::key() const {
    return QStringLiteral("TarvexGlyph");
}
