#pragma once

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QSize>

#include "TarvexWidgets/IconFont.h"

// A label that shows one icon-font glyph at a fixed icon size, re-drawn whenever its glyph,
// colour or scale changes.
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

    Glyph glyph_;
    QColor colour_;
    double scale_;
    QSize icon_size_;
    QIcon icon_;
    Glyph overlay_{};
    QColor overlay_colour_;
};
