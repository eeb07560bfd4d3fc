#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QSize>

#include "TarvexWidgets/IconFont.h"

// A label that shows one icon-font glyph at a fixed icon size, re-drawn whenever its glyph,
// colour or scale changes. A change of colour alone (a scan's colour square, every frame) tints
// the glyph's shape kept from the last drawing instead of drawing the glyph again.
class IconWidget : public QLabel {
    Q_OBJECT

public:
    explicit IconWidget(Glyph glyph, const QColor& colour = default_glyph_colour(),
                        double scale = 1.0, QSize icon_size = QSize(16, 16),
                        QWidget* parent = nullptr);

    void setGlyph(Glyph glyph, const QColor& colour = default_glyph_colour(), double scale = 1.0);
    void setColour(const QColor& colour);
    void setIconSize(QSize icon_size);
    // A second glyph drawn over the first at the same scale, such as an outline that keeps a
    // dark fill visible on a dark window; an invalid colour removes it.
    void setOverlay(Glyph glyph, const QColor& colour);

    [[nodiscard]] Glyph glyph() const { return glyph_; }
    [[nodiscard]] QColor colour() const { return colour_; }
    [[nodiscard]] double scale() const { return scale_; }
    [[nodiscard]] QSize iconSize() const { return icon_size_; }
    [[nodiscard]] QIcon icon() const { return icon_; }
    [[nodiscard]] QColor overlayColour() const { return overlay_colour_; }

private:
    void render();
    // The glyph's coverage (opaque black where it inks) at the current glyph, scale, size and
    // pixel ratio; drawn again only when one of those changes.
    [[nodiscard]] const QImage& glyphShape();
    [[nodiscard]] const QPixmap& overlayPixmap();

    struct Drawn {
        Glyph glyph{};
        QColor colour;
        double scale = 0.0;
        QSize size;
        qreal ratio = 0.0;
        bool operator==(const Drawn&) const = default;
    };

    Glyph glyph_;
    QColor colour_;
    double scale_;
    QSize icon_size_;
    QIcon icon_;
    Glyph overlay_{};
    QColor overlay_colour_;
    Drawn shape_drawn_;  // what shape_ shows (its colour unused)
    QImage shape_;
    Drawn overlay_drawn_;  // what overlay_pixmap_ shows
    QPixmap overlay_pixmap_;
};
