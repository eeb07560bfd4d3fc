#include "GlyphIconEngine.h"

#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// Disabled icons fade rather than change colour, so any glyph colour still reads as disabled.
constexpr double disabled_opacity = 0.4;
}  // namespace

GlyphIconEngine::GlyphIconEngine(QFont font, QString text, QColor colour, double scale)
    : font_(std::move(font)), text_(std::move(text)), colour_(colour), scale_(scale) {}

void GlyphIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
                            QIcon::State /*state*/) {
    const int side = std::min(rect.width(), rect.height());
    if (side <= 0) {
        return;
    }
    QFont font = font_;
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(side * scale_))));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->setFont(font);
    painter->setPen(colour_);
    if (mode == QIcon::Disabled) {
        painter->setOpacity(painter->opacity() * disabled_opacity);
    }
    painter->drawText(rect, Qt::AlignCenter, text_);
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
    return new GlyphIconEngine(font_, text_, colour_, scale_);
}

QString GlyphIconEngine::key() const {
    return QStringLiteral("TarvexGlyph");
}
