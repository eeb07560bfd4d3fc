#include "GlyphIconEngine.h"

#include <QCoreApplication>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QRawFont>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// Disabled icons fade rather than change colour, so any glyph colour still reads as disabled.
constexpr double disabled_opacity = 0.4;

// A raw font made from a file's bytes is matched through fontconfig each time it is made, which
// the start paid for at every icon drawn; so the user-interface thread keeps one font per font
// file and size. The font file's bytes never move (they stay in the program's resources), which
// makes their address a key. The cache is never destroyed: fonts must not outlive the font
// database that the application takes down on its way out.
QRawFont glyph_raw_font(const QByteArray& font_data, int pixel_size) {
    const QCoreApplication* const application = QCoreApplication::instance();
    if (application == nullptr || QThread::currentThread() != application->thread()) {
        return QRawFont(font_data, pixel_size, QFont::PreferNoHinting);
    }
    using Key = std::pair<quintptr, int>;
    static auto* const fonts = new QHash<Key, QRawFont>;
    const Key key{reinterpret_cast<quintptr>(font_data.constData()), pixel_size};
    if (const auto it = fonts->constFind(key); it != fonts->constEnd()) {
        return *it;
    }
    return *fonts->insert(key, QRawFont(font_data, pixel_size, QFont::PreferNoHinting));
}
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
    const QRawFont font =
        glyph_raw_font(font_data_, std::max(1, static_cast<int>(std::lround(side * scale_))));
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
