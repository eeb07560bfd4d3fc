#include "TarvexWidgets/MenuStyle.h"

#include <QMenu>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

namespace {

constexpr double textShare = 0.55;

QColor mixed(const QColor& a, const QColor& b, double share_of_a) {
    const auto mix = [&](double x, double y) { return share_of_a * x + (1.0 - share_of_a) * y; };
    return QColor::fromRgbF(static_cast<float>(mix(a.redF(), b.redF())),
                            static_cast<float>(mix(a.greenF(), b.greenF())),
                            static_cast<float>(mix(a.blueF(), b.blueF())));
}

}  // namespace

// On Fusion, as the themes are; a base of its own, so the application may replace its style
// (each theme sets Fusion anew) without pulling it from under the menus.
MenuStyle::MenuStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QColor MenuStyle::separatorColour(const QPalette& palette) {
    return mixed(palette.color(QPalette::Active, QPalette::WindowText),
                 palette.color(QPalette::Active, QPalette::Window), textShare);
}

void MenuStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                              QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element != PE_IndicatorCheckBox || qobject_cast<const QMenu*>(widget) == nullptr) {
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    QColor frame = separatorColour(option->palette);
    if ((option->state & State_Enabled) == 0) {
        frame.setAlphaF(0.5f);
    }
    painter->setPen(QPen(frame, 1.0));
    painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2.0, 2.0);
    painter->restore();
}

void MenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || item == nullptr ||
        item->menuItemType != QStyleOptionMenuItem::Separator || !item->text.isEmpty()) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // The line as Fusion places it, across the item with a small margin, in a firm colour; the
    // menu's panel below it is already drawn.
    painter->save();
    const int y = option->rect.center().y();
    painter->setPen(QPen(separatorColour(option->palette), 1.0));
    painter->drawLine(option->rect.left() + 4, y, option->rect.right() - 4, y);
    painter->restore();
}

int MenuStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* return_data) const {
    if (hint == SH_EtchDisabledText) {
        return 0;
    }
    return QProxyStyle::styleHint(hint, option, widget, return_data);
}
