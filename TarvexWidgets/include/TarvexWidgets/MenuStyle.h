#pragma once

#include <QColor>
#include <QPalette>
#include <QProxyStyle>

// The application's style for menus, with the two things Fusion draws too faintly on a dark
// window made firm: the frame of a check box (unchecked, an entry such as "Use User Calibration"
// would otherwise look like a command) and the separator line; and a disabled entry's text drawn
// once, in the disabled colour. Both take `separatorColour`,
// which stands out from the window by at least 3:1 in either theme. Everything else is the
// application style's, followed through theme changes.
//
// Usage: menu->setStyle(new MenuStyle) for each menu; the menu does not own it, so keep one per
// menu bar as a child of it (see MenuBar).
//
// Threads: user-interface thread only.
class MenuStyle : public QProxyStyle {
    Q_OBJECT

public:
    MenuStyle();

    // The palette's text colour mixed 55 : 45 with its window colour.
    [[nodiscard]] static QColor separatorColour(const QPalette& palette);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    // No etched disabled text: Fusion draws a ghost of it in the palette's light colour, which
    // in the dark theme is nearly white and makes a disabled entry look enabled.
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* return_data = nullptr) const override;
};
