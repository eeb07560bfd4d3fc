#include "TarvexWidgets/IconWidget.h"

#include <QPainter>
#include <QPixmap>

#include <utility>

IconWidget::IconWidget(Glyph glyph, const QColor& colour, double scale, QSize icon_size,
                       QWidget* parent)
    : QLabel(parent), glyph_(glyph), colour_(colour), scale_(scale), icon_size_(icon_size) {
    setAlignment(Qt::AlignCenter);
    render();
}

void IconWidget::setGlyph(Glyph glyph, const QColor& colour, double scale) {
    // Rendering the glyph is the costly part; a display that reports the same colour again
    // (a scan's steps) draws nothing new.
    if (glyph == glyph_ && colour == colour_ && scale == scale_) {
        return;
    }
    glyph_ = glyph;
    colour_ = colour;
    scale_ = scale;
    render();
}

void IconWidget::setColour(const QColor& colour) {
    colour_ = colour;
    render();
}

void IconWidget::setIconSize(QSize icon_size) {
    icon_size_ = icon_size;
    render();
}

void IconWidget::setOverlay(Glyph glyph, const QColor& colour) {
    if (glyph == overlay_ && colour == overlay_colour_) {
        return;
    }
    overlay_ = glyph;
    overlay_colour_ = colour;
    render();
}

const QImage& IconWidget::glyphShape() {
    const Drawn wanted{glyph_, QColor(), scale_, icon_size_, devicePixelRatioF()};
    if (shape_.isNull() || shape_drawn_ != wanted) {
        shape_ = glyph_icon(glyph_, Qt::black, scale_)
                     .pixmap(icon_size_, wanted.ratio)
                     .toImage()
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        shape_drawn_ = wanted;
    }
    return shape_;
}

const QPixmap& IconWidget::overlayPixmap() {
    const Drawn wanted{overlay_, overlay_colour_, scale_, icon_size_, devicePixelRatioF()};
    if (overlay_pixmap_.isNull() || overlay_drawn_ != wanted) {
        overlay_pixmap_ =
            glyph_icon(overlay_, overlay_colour_, scale_).pixmap(icon_size_, wanted.ratio);
        overlay_drawn_ = wanted;
    }
    return overlay_pixmap_;
}

// Drawing a large glyph fills its outline path, which costs far more than tinting its shape:
// the colour fills the shape's coverage (source-in), so the edges keep the glyph's
// anti-aliasing and a translucent colour stays as translucent as the glyph drawn in it.
void IconWidget::render() {
    icon_ = glyph_icon(glyph_, colour_, scale_);
    QImage image = glyphShape();
    {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRect(QPoint(0, 0), image.size()), colour_);
        if (overlay_colour_.isValid()) {
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.drawPixmap(0, 0, overlayPixmap());
        }
    }
    setPixmap(QPixmap::fromImage(std::move(image)));
}
