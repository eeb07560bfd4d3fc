#pragma once

#include <QColor>
#include <QFont>
#include <QIconEngine>
#include <QString>

// Paints one glyph of an icon font, so every requested size is drawn from the outlines.
class GlyphIconEngine final : public QIconEngine {
public:
    GlyphIconEngine(QFont font, QString text, QColor colour, double scale);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    [[nodiscard]] QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    [[nodiscard]] QIconEngine* clone() const override;
    [[nodiscard]] QString key() const override;
    [[nodiscard]] bool isNull() override { return text_.isEmpty(); }

private:
    QFont font_;
    QString text_;
    QColor colour_;
    double scale_;
};
