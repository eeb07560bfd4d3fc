#include "TarvexWidgets/IconWidget.h"

#include <QPainter>
#include <QPixmap>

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

void IconWidget::render() {
    icon_ = glyph_icon(glyph_, colour_, scale_);
    QPixmap pixmap = icon_.pixmap(icon_size_, devicePixelRatioF());
    if (overlay_colour_.isValid()) {
        const QPixmap over =
            glyph_icon(overlay_, overlay_colour_, scale_).pixmap(icon_size_, devicePixelRatioF());
        QPainter painter(&pixmap);
        painter.drawPixmap(0, 0, over);
    }
    setPixmap(pixmap);
}
